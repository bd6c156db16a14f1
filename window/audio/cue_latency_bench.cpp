// Times a cue, open(path) then play(), on the output SDL_AUDIODRIVER names ("dummy" when
// unset), and, for comparison, a cue that closes and reopens the device each time.
//
//     cue_latency_bench [CUES [REOPENINGS]]
//     cue_latency_bench worst
//
// "worst" writes, for several encodings, the largest file that the player's limits let
// through, and prints the longest open() (the call that blocks the window) and the most
// memory one raised, as "worst_open_ms" and "worst_memory_mb" lines.

#include "window/audio/wave_player.h"
#include "window/audio/wave_writer.h"

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using audio::wave_writer::put16;

// A 16-bit mono 44.1 kHz wave of a 880 Hz tone.
std::string tone_wave(double seconds) {
    const audio::wave_writer::Format format;
    const int frames = int(seconds * format.rate);
    // The frame count is truncated to a whole number: at 44100 Hz the 0.12 s cue gets 5292 frames.
    std::string data;
    // The amplitude of 8000 stays well inside the 16-bit range, so the conversion can't overflow.
    // The second cast hands put16 the two's complement bits of a negative sample.
    for (int i = 0; i < frames; ++i)
        put16(data, std::uint16_t(std::int16_t(
                        8000 * std::sin(2 * std::numbers::pi * 880 * i / format.rate))));
    return audio::wave_writer::wave_file(format, data);
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

void print_figures(const char* what, std::vector<double> times) {
    // The vector is taken by value, so sorting leaves the caller's order alone. It must hold at
    // least one time, since front() and back() are read unchecked; main asks for at least one cue.
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    std::printf("%s, %zu cues, microseconds:\n", what, n);
    std::printf("  min    %10.1f\n", times.front());
    std::printf("  median %10.1f\n", times[n / 2]);
    // The index is rounded down: 500 cues give 500 * 99 / 100 = 495, the 496th smallest time.
    std::printf("  p99    %10.1f\n", times[std::min(n - 1, n * 99 / 100)]);
    std::printf("  max    %10.1f\n", times.back());
}

// The naive cue: close the device, open it again, load the file, queue it.
std::vector<double> time_reopening(const std::string& path, int count) {
    // Holds one time for each cue that got through. It stays empty when audio can't start or the
    // first device won't open, and main reports that case instead of printing a median.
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
    // SDL fills this with what the device really runs at. Rate and channels may differ from the
    // request, so the conversion below aims at `have`, not `want`.
    SDL_AudioSpec have{};
    const auto open_device = [&] {
        const SDL_AudioDeviceID device =
            SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        // SDL opens a device paused; without this call the queued sound would not play.
        if (device != 0) SDL_PauseAudioDevice(device, 0);
        return device;
    };
    // The first open is outside the timing, so that the first cue too has a device to close.
    SDL_AudioDeviceID device = open_device();
    for (int i = 0; i < count && device != 0; ++i) {
        const auto start = Clock::now();
        SDL_CloseAudioDevice(device);
        device = open_device();
        SDL_AudioSpec wav{};
        Uint8* samples = nullptr;
        Uint32 length = 0;
        // A failed open or load ends the run without recording that cue. After a failed load the
        // device is still open and is closed below the loop.
        if (device == 0 || SDL_LoadWAV(path.c_str(), &wav, &samples, &length) == nullptr) break;
        SDL_AudioCVT cvt;
        SDL_BuildAudioCVT(&cvt, wav.format, wav.channels, wav.freq, have.format, have.channels,
                          have.freq);
        // SDL converts in place, so the buffer must have room for the largest intermediate size,
        // len_mult times the input. The 10584 bytes of the mono cue become 21168 in stereo at the
        // same rate.
        std::vector<Uint8> converted(std::size_t(length) * std::size_t(std::max(cvt.len_mult, 1)));
        std::memcpy(converted.data(), samples, length);
        SDL_FreeWAV(samples);
        cvt.buf = converted.data();
        cvt.len = int(length);
        if (cvt.needed) SDL_ConvertAudio(&cvt);
        // len_cvt is the converted length and has a meaning only after a conversion; otherwise the
        // input length stands. SDL copies the queued bytes, so the buffer may go at the end of the
        // turn.
        SDL_QueueAudio(device, converted.data(), Uint32(cvt.needed ? cvt.len_cvt : cvt.len));
        times.push_back(micros(Clock::now() - start));
    }
    if (device != 0) SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return times;
}

// A wave file of silence: `tag` 1 PCM, 3 float, 7 mu-law, 0x11 IMA ADPCM.
struct Encoding {
    const char* name;
    std::uint16_t tag, bits, channels;
    std::uint32_t rate;
};

std::string silent_wave(const Encoding& e, std::size_t frames) {
    audio::wave_writer::Format format{.tag = e.tag, .channels = e.channels, .rate = e.rate,
                                      .bits = e.bits};
    // Silence is not zero in every encoding: 8-bit PCM is unsigned with its middle at 0x80, and
    // mu-law writes zero as 0xff.
    const char filler = e.tag == 1 && e.bits == 8 ? char(0x80) : e.tag == 7 ? char(0xff) : '\0';
    std::string data;
    if (e.tag == 0x11) { // blocks of 1024 bytes a channel: a 4-byte header, then 2 samples a byte
        format.block_align = std::uint16_t(1024 * e.channels);
        // The block header carries one sample itself, hence the added 1: 1020 * 2 + 1 = 2041
        // samples a channel.
        const std::uint16_t per_block = std::uint16_t((1024 - 4) * 2 + 1);
        put16(format.extension, per_block);
        // Frames are rounded down to whole blocks, with at least one: 5000 frames give 2 blocks,
        // which hold 4082.
        const std::size_t blocks = std::max<std::size_t>(1, frames / per_block);
        data.assign(blocks * *format.block_align, '\0');
    } else {
        data.assign(frames * format.block(), filler);
    }
    return audio::wave_writer::wave_file(format, data);
}

long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The colon keeps a field from matching a longer one that begins the same way. atol then skips
    // the blanks before the number and stops at the unit; a missing field or file gives -1.
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.starts_with(prefix)) return std::atol(line.c_str() + prefix.size());
    return -1;
}

// The largest number of frames for which `accepted` holds, found by halving.
std::size_t largest(std::size_t high, const std::function<bool(std::size_t)>& accepted) {
    // The answer stays between low and high throughout, provided that acceptance, once lost, does
    // not come back at larger counts. Zero is taken as accepted without a test.
    std::size_t low = 0;
    while (low < high) {
        // The middle is rounded up, or low = 3, high = 4 would try 3 for ever. With high = 10 and
        // a limit of 6 it tries 5, 8, 6 and 7, then returns 6.
        const std::size_t mid = low + (high - low + 1) / 2;
        if (accepted(mid))
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

int worst_within_limits(const fs::path& folder) {
    const Encoding encodings[] = {
        {"8-bit mono 8 kHz", 1, 8, 1, 8000},
        {"8-bit mono 48 kHz", 1, 8, 1, 48000},
        {"16-bit mono 44.1 kHz", 1, 16, 1, 44100},
        {"8-bit mono 22.05 kHz", 1, 8, 1, 22050},
        {"16-bit stereo 48 kHz", 1, 16, 2, 48000},
        {"16-bit mono 48 kHz", 1, 16, 1, 48000},
        {"24-bit stereo 48 kHz", 1, 24, 2, 48000},
        {"24-bit 8 channels 48 kHz", 1, 24, 8, 48000},
        {"32-bit float 8 channels 48 kHz", 3, 32, 8, 48000},
        {"32-bit float 8 channels 8 kHz", 3, 32, 8, 8000},
        {"mu-law mono 8 kHz", 7, 8, 1, 8000},
        {"mu-law mono 48 kHz", 7, 8, 1, 48000},
        {"IMA ADPCM mono 48 kHz", 0x11, 4, 1, 48000},
        {"IMA ADPCM 8 channels 48 kHz", 0x11, 4, 8, 48000},
    };
    audio::WavePlayer player;
    player.open_output();
    const std::string path = (folder / "worst.wav").string();
    // The temporary stream is closed at the end of the statement, so the whole file is on disk
    // before open() reads it.
    std::ofstream(path, std::ios::binary) << tone_wave(0.12);
    for (int i = 0; i < 20; ++i) // the allocator and the caches, as after some keys
        player.open(path);
    double worst_ms = 0, worst_mb = 0;
    const char* worst_time_file = "";
    const char* worst_memory_file = "";
    for (const Encoding& e : encodings) {
        const auto write = [&](std::size_t frames) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << silent_wave(e, frames);
        };
        // The search starts one second above the player's limit in seconds. Every probe writes a
        // real file and opens it, and a WaveError counts as a refusal.
        const std::size_t frames =
            largest(std::size_t(audio::WavePlayer::max_seconds + 1) * e.rate, [&](std::size_t n) {
                write(n);
                try {
                    player.open(path);
                    return true;
                } catch (const audio::WaveError&) {
                    return false;
                }
            });
        // The last probe may have been a refused size, so the accepted one has to be written again
        // before it is timed.
        write(frames);
        std::vector<double> times;
        double memory_mb = 0;
        for (int run = 0; run < 5; ++run) {
#ifdef __GLIBC__
            malloc_trim(0); // what earlier files freed would hide what this one costs
#endif
            { std::ofstream("/proc/self/clear_refs") << "5"; } // resets the peak
            // Resident memory is read just before open() and the peak just after, so a buffer that
            // open() frees before returning still counts.
            const long before = status_kb("VmRSS");
            const auto start = Clock::now();
            player.open(path);
            times.push_back(micros(Clock::now() - start) / 1000);
            memory_mb = std::max(memory_mb, (status_kb("VmHWM") - before) / 1024.0);
        }
        std::sort(times.begin(), times.end());
        // The median of the five runs keeps one slow run from deciding the time, whereas for
        // memory the largest run is kept.
        const double ms = times[times.size() / 2];
        std::printf("%-34s %9zu frames (%.2f s), %8ju bytes: open() %6.2f ms, memory +%.1f MB\n",
                    e.name, frames, double(frames) / e.rate, std::uintmax_t(fs::file_size(path)),
                    ms, memory_mb);
        if (ms > worst_ms) worst_ms = ms, worst_time_file = e.name;
        if (memory_mb > worst_mb) worst_mb = memory_mb, worst_memory_file = e.name;
    }
    std::printf("longest open(): %s\nmost memory: %s\n", worst_time_file, worst_memory_file);
    std::printf("worst_open_ms %.3f\nworst_memory_mb %.2f\n", worst_ms, worst_mb);
    std::printf("rss_after_mb %.1f\n", status_kb("VmRSS") / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool worst = argc > 1 && std::string(argv[1]) == "worst";
    // atoi gives 0 for text that isn't a number, which becomes 1 cue. In "worst" mode the value
    // goes unused.
    const int cues = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const int reopenings = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    // The last argument 0 keeps a value the caller has set. This must come before SDL audio
    // starts, which is when the driver is chosen.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The disk driver announces itself, as critical, at every device open.
    SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);

    // mkdtemp replaces the six X in place, so the name has to be a writable string.
    std::string folder_name = (fs::temp_directory_path() / "cue_latency_bench-XXXXXX").string();
    if (mkdtemp(folder_name.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = folder_name;
    // Should the disk driver be chosen, its output goes to the temporary folder and is removed
    // with it, unless the caller named another file.
    setenv("SDL_DISKAUDIOFILE", (folder / "output.raw").c_str(), 0);
    if (worst) {
        int status = 1;
        try {
            status = worst_within_limits(folder);
        } catch (const audio::WaveError& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        // With an error code remove_all reports a failure here instead of throwing, so a failed
        // cleanup doesn't change the exit status.
        std::error_code ec;
        fs::remove_all(folder, ec);
        return status;
    }
    const std::string path = (folder / "cue.wav").string();
    std::ofstream(path, std::ios::binary) << tone_wave(0.12);

    int status = 0;
    try {
        std::vector<double> times;
        {
            // The inner block destroys the player before time_reopening opens its own device, so
            // the two measurements don't overlap.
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
