// Writes RIFF/WAVE files byte by byte, for the tests, the benchmark and the
// fuzz target: sizes and fields may be anything, lies included, so that the
// reader's checks can be tried.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace audio::wave_writer {

// Little-endian, as RIFF has it.
inline void put16(std::string& out, std::uint32_t v) {
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// A chunk whose length field says `announced`, or the body's true size; an odd
// body gets its pad byte.
inline void chunk(std::string& out, std::string_view tag, std::string_view body,
                  std::optional<std::uint32_t> announced = {}) {
    out += tag;
    put32(out, announced.value_or(std::uint32_t(body.size())));
    out += body;
    if (body.size() % 2 != 0) out += '\0';
}

// The fields of a fmt chunk.
struct Format {
    std::uint16_t tag = 1; // 1 PCM, 3 float, 7 mu-law, 0x11 IMA ADPCM
    std::uint16_t channels = 1;
    std::uint32_t rate = 44100;
    std::uint16_t bits = 16;
    std::optional<std::uint16_t> block_align = {}; // channels * bits / 8 when unset
    std::string extension = {}; // after its own length field, when not empty

    std::uint16_t block() const {
        return block_align.value_or(std::uint16_t(channels * bits / 8));
    }
};

inline std::string fmt_body(const Format& f) {
    std::string fmt;
    put16(fmt, f.tag);
    put16(fmt, f.channels);
    put32(fmt, f.rate);
    put32(fmt, std::uint32_t(std::uint64_t(f.rate) * f.block()));
    put16(fmt, f.block());
    put16(fmt, f.bits);
    if (!f.extension.empty()) {
        put16(fmt, std::uint16_t(f.extension.size()));
        fmt += f.extension;
    }
    return fmt;
}

// "RIFF", its length, "WAVE", then the chunks as given.
inline std::string riff(std::string_view chunks) {
    std::string file = "RIFF";
    put32(file, std::uint32_t(4 + chunks.size()));
    file += "WAVE";
    file += chunks;
    return file;
}

// One fmt chunk and one data chunk; `announced` replaces the data chunk's length field.
inline std::string wave_file(const Format& f, std::string_view data,
                             std::optional<std::uint32_t> announced = {}) {
    std::string chunks;
    chunk(chunks, "fmt ", fmt_body(f));
    chunk(chunks, "data", data, announced);
    return riff(chunks);
}

} // namespace audio::wave_writer
