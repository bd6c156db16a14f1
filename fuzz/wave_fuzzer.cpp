// libFuzzer target: any bytes as a cue's wave file, read, checked and converted
// to the output's format. A bad file must give a WaveError, nothing worse.
//
// SDL is not instrumented, so raw bytes seldom get past its header checks: an
// input whose first byte is odd instead describes a RIFF/WAVE file field by
// field (encoding, channels, rate, sizes, extra chunks) and is built here.

#include "window/audio/wave_player.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <span>
#include <vector>

namespace {

audio::WavePlayer& player() {
    static audio::WavePlayer* p = [] {
        setenv("SDL_AUDIODRIVER", "dummy", 1); // no sound card needed, nothing heard
        auto* made = new audio::WavePlayer;
        made->open_output();
        return made;
    }();
    return *p;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

void chunk(std::vector<std::uint8_t>& out, const char* tag, std::span<const std::uint8_t> body,
           std::uint32_t announced) {
    out.insert(out.end(), tag, tag + 4);
    put32(out, announced);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
}

std::vector<std::uint8_t> wave_from_fields(FuzzedDataProvider& in) {
    // PCM, MS ADPCM, float, A-law, mu-law, IMA ADPCM, extensible, MPEG, unknown.
    constexpr std::uint16_t encodings[] = {1, 2, 3, 6, 7, 0x11, 0xFFFE, 0x55, 0};
    constexpr std::uint32_t rates[] = {0, 1, 8000, 22050, 44100, 48000, 96000, 384000, 0xFFFFFFFF};
    std::vector<std::uint8_t> fmt;
    put16(fmt, in.PickValueInArray(encodings));
    const auto channels = in.ConsumeIntegralInRange<std::uint16_t>(0, 10);
    put16(fmt, channels);
    const std::uint32_t rate =
        in.ConsumeBool() ? in.PickValueInArray(rates) : in.ConsumeIntegral<std::uint32_t>();
    put32(fmt, rate);
    // Bytes a second (SDL ignores it), block align, bits a sample.
    put32(fmt, in.ConsumeIntegral<std::uint32_t>());
    put16(fmt, in.ConsumeIntegral<std::uint16_t>());
    put16(fmt, in.ConsumeIntegralInRange<std::uint16_t>(0, 64));
    if (in.ConsumeBool()) { // extension: ADPCM coefficients, extensible sub-format
        const auto extra = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 64));
        put16(fmt, static_cast<std::uint16_t>(extra.size()));
        fmt.insert(fmt.end(), extra.begin(), extra.end());
    }
    const bool lie_about_fmt = in.ConsumeIntegralInRange(0, 7) == 0;
    const bool fact = in.ConsumeBool();
    const std::uint32_t fact_frames = in.ConsumeIntegral<std::uint32_t>();
    const bool junk_first = in.ConsumeBool();
    const std::uint32_t junk_announced = in.ConsumeIntegral<std::uint32_t>();
    const std::vector<std::uint8_t> data = in.ConsumeRemainingBytes<std::uint8_t>();

    std::vector<std::uint8_t> body = {'W', 'A', 'V', 'E'};
    const std::uint8_t junk[] = {1, 2, 3, 4};
    if (junk_first) chunk(body, "LIST", junk, junk_announced);
    chunk(body, "fmt ", fmt,
          lie_about_fmt ? junk_announced : static_cast<std::uint32_t>(fmt.size()));
    if (fact) {
        std::vector<std::uint8_t> frames;
        put32(frames, fact_frames);
        chunk(body, "fact", frames, 4);
    }
    chunk(body, "data", data, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F'};
    put32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> built;
    std::span<const std::uint8_t> file(data, size);
    if (size > 0 && data[0] % 2 == 1) {
        FuzzedDataProvider fields(data + 1, size - 1);
        built = wave_from_fields(fields);
        file = built;
    }
    try {
        player().open_bytes(file, "fuzz.wav");
        player().play();
    } catch (const audio::WaveError& e) {
        if (e.what()[0] == '\0') std::abort(); // a refusal must say why
    }
    return 0;
}
