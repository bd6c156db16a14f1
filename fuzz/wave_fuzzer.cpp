// libFuzzer target: any bytes as a cue's wave file, read, checked and converted
// to the output's format. A bad file must give a WaveError, nothing worse.
//
// SDL is not instrumented, so raw bytes seldom get past its header checks: an
// input whose first byte is odd instead describes a RIFF/WAVE file field by
// field (encoding, channels, rate, sizes, extra chunks) and is built here.

#include "window/audio/wave_player.h"
#include "window/audio/wave_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <span>
#include <string>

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

using audio::wave_writer::chunk;
using audio::wave_writer::put16;
using audio::wave_writer::put32;

std::string wave_from_fields(FuzzedDataProvider& in) {
    // PCM, MS ADPCM, float, A-law, mu-law, IMA ADPCM, extensible, MPEG, unknown.
    constexpr std::uint16_t encodings[] = {1, 2, 3, 6, 7, 0x11, 0xFFFE, 0x55, 0};
    constexpr std::uint32_t rates[] = {0, 1, 8000, 22050, 44100, 48000, 96000, 384000, 0xFFFFFFFF};
    std::string fmt;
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
        const std::string extra = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 64));
        put16(fmt, static_cast<std::uint16_t>(extra.size()));
        fmt += extra;
    }
    const bool lie_about_fmt = in.ConsumeIntegralInRange(0, 7) == 0;
    const bool fact = in.ConsumeBool();
    const std::uint32_t fact_frames = in.ConsumeIntegral<std::uint32_t>();
    const bool junk_first = in.ConsumeBool();
    const std::uint32_t junk_announced = in.ConsumeIntegral<std::uint32_t>();
    const std::string data = in.ConsumeRemainingBytesAsString();

    std::string chunks;
    if (junk_first) chunk(chunks, "LIST", "\x01\x02\x03\x04", junk_announced);
    chunk(chunks, "fmt ", fmt,
          lie_about_fmt ? junk_announced : static_cast<std::uint32_t>(fmt.size()));
    if (fact) {
        std::string frames;
        put32(frames, fact_frames);
        chunk(chunks, "fact", frames);
    }
    chunk(chunks, "data", data);
    return audio::wave_writer::riff(chunks);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string built;
    std::span<const std::uint8_t> file(data, size);
    if (size > 0 && data[0] % 2 == 1) {
        FuzzedDataProvider fields(data + 1, size - 1);
        built = wave_from_fields(fields);
        file = {reinterpret_cast<const std::uint8_t*>(built.data()), built.size()};
    }
    try {
        player().open_bytes(file, "fuzz.wav");
        player().play();
    } catch (const audio::WaveError& e) {
        if (e.what()[0] == '\0') std::abort(); // a refusal must say why
    }
    return 0;
}
