// Times a cue, open(path) then play(), on the output SDL_AUDIODRIVER names ("dummy" when
// unset), and, for comparison, a cue that closes and reopens the device each time.

#include "window/audio/wave_player.h"

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void put16(std::string& out, std::uint32_t v) {
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// A 16-bit mono 44.1 kHz wave of a 880 Hz tone.
std::string tone_wave(double seconds) {
    const int rate = 44100;
    const int frames = int(seconds * rate);
    std::string data;
    for (int i = 0; i < frames; ++i)
        put16(data,
              std::uint16_t(std::int16_t(8000 * std::sin(2 * std::numbers::pi * 880 * i / rate))));
    std::string file = "RIFF";
    put32(file, std::uint32_t(36 + data.size()));
    file += "WAVEfmt ";
    put32(file, 16);
    put16(file, 1);
    put16(file, 1);
    put32(file, rate);
    put32(file, rate * 2);
    put16(file, 2);
    put16(file, 16);
    file += "data";
    put32(file, std::uint32_t(data.size()));
    return file + data;
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

void print_figures(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    std::printf("%s, %zu cues, microseconds:\n", what, n);
    std::printf("  min    %10.1f\n", times.front());
    std::printf("  median %10.1f\n", times[n / 2]);
    std::printf("  p99    %10.1f\n", times[std::min(n - 1, n * 99 / 100)]);
    std::printf("  max    %10.1f\n", times.back());
}

// The naive cue: close the device, open it again, load the file, queue it.
std::vector<double> time_reopening(const std::string& path, int count) {
    std::vector<double> times;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "SDL audio: %s\n", SDL_GetError());
        return times;
    }
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    SDL_AudioSpec have{};
    const auto open_device = [&] {
        const SDL_AudioDeviceID device =
            SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (device != 0) SDL_PauseAudioDevice(device, 0);
        return device;
    };
    SDL_AudioDeviceID device = open_device();
    for (int i = 0; i < count && device != 0; ++i) {
        const auto start = Clock::now();
        SDL_CloseAudioDevice(device);
        device = open_device();
        SDL_AudioSpec wav{};
        Uint8* samples = nullptr;
        Uint32 length = 0;
        if (device == 0 || SDL_LoadWAV(path.c_str(), &wav, &samples, &length) == nullptr) break;
        SDL_AudioCVT cvt;
        SDL_BuildAudioCVT(&cvt, wav.format, wav.channels, wav.freq, have.format, have.channels,
                          have.freq);
        std::vector<Uint8> converted(std::size_t(length) * std::size_t(std::max(cvt.len_mult, 1)));
        std::memcpy(converted.data(), samples, length);
        SDL_FreeWAV(samples);
        cvt.buf = converted.data();
        cvt.len = int(length);
        if (cvt.needed) SDL_ConvertAudio(&cvt);
        SDL_QueueAudio(device, converted.data(), Uint32(cvt.needed ? cvt.len_cvt : cvt.len));
        times.push_back(micros(Clock::now() - start));
    }
    if (device != 0) SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return times;
}

} // namespace

int main(int argc, char** argv) {
    const int cues = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const int reopenings = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The disk driver announces itself, as critical, at every device open.
    SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);

    std::string folder_name = (fs::temp_directory_path() / "cue_latency_bench-XXXXXX").string();
    if (mkdtemp(folder_name.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = folder_name;
    setenv("SDL_DISKAUDIOFILE", (folder / "output.raw").c_str(), 0);
    const std::string path = (folder / "cue.wav").string();
    std::ofstream(path, std::ios::binary) << tone_wave(0.12);

    int status = 0;
    try {
        std::vector<double> times;
        {
            audio::WavePlayer player;
            player.open_output();
            const SDL_AudioSpec& output = player.output_spec();
            std::printf("driver %s, output %d Hz, %d channels, %d-bit%s, %d-sample buffer\n",
                        SDL_GetCurrentAudioDriver(), output.freq, output.channels,
                        SDL_AUDIO_BITSIZE(output.format),
                        SDL_AUDIO_ISFLOAT(output.format) ? " float" : "", output.samples);
            std::printf("cue: 0.12 s, 16-bit mono 44100 Hz, %ju bytes\n",
                        std::uintmax_t(fs::file_size(path)));
            for (int i = 0; i < 20; ++i) { // warm the caches and the allocator
                player.open(path);
                player.play();
            }
            for (int i = 0; i < cues; ++i) {
                const auto start = Clock::now();
                player.open(path);
                player.play();
                times.push_back(micros(Clock::now() - start));
            }
            std::printf("queued after the last cue: %u bytes\n", player.queued_bytes());
        }
        print_figures("open() + play(), device kept open", times);
        const std::vector<double> naive = time_reopening(path, reopenings);
        if (naive.empty()) {
            std::printf("close + reopen + load + queue: could not be timed\n");
        } else {
            std::vector<double> sorted = naive;
            std::sort(sorted.begin(), sorted.end());
            std::printf("close + reopen + load + queue, %zu cues, median %.1f microseconds (min "
                        "%.1f, max %.1f)\n",
                        sorted.size(), sorted[sorted.size() / 2], sorted.front(), sorted.back());
        }
    } catch (const audio::WaveError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return status;
}
