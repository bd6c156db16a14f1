#include "window/audio/wave_player.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

namespace audio {

namespace {

namespace fs = std::filesystem;

// The path as the user should find it: absolute, since the program's folder is not theirs.
std::string full_path(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.string();
}

std::string sdl_reason() {
    const char* text = SDL_GetError();
    return (text != nullptr && *text != '\0') ? std::string(text)
                                              : std::string("Code d'erreur inconnu");
}

std::string reason_of(int error_number) {
    const char* text = error_number != 0 ? std::strerror(error_number) : nullptr;
    return (text != nullptr && *text != '\0') ? std::string(text)
                                              : std::string("Code d'erreur inconnu");
}

WaveError missing(const std::string& path) {
    return WaveError("Le fichier son « " + full_path(path) + " » est introuvable");
}

WaveError unreadable(const std::string& path, const std::string& cause) {
    return WaveError("Le fichier son « " + full_path(path) + " » est illisible : " + cause);
}

WaveError invalid(const std::string& path, const std::string& cause) {
    return WaveError("Le fichier « " + full_path(path) + " » n'est pas un son WAVE valide (" +
                     cause + ")");
}

WaveError refused(const std::string& path, const std::string& cause) {
    return WaveError("La sortie audio refuse le format du fichier « " + full_path(path) + " » (" +
                     cause + ")");
}

bool is_not_found(int error_number) {
    return error_number == ENOENT || error_number == ENOTDIR;
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// SDL allocates what the data chunk's header announces before reading it, so a short
// file announcing 4 GiB must be stopped here. Returns the problem, or "" when none.
// Chunks after the data are not looked at: SDL reads no further.
std::string data_chunk_problem(std::span<const std::uint8_t> bytes) {
    const auto tag = [&](std::size_t at, std::string_view four) {
        return at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, four.data(), 4) == 0;
    };
    std::size_t at = 0;
    if (tag(0, "RIFF") && tag(8, "WAVE"))
        at = 12;
    else if (tag(0, "WAVE"))
        at = 4; // SDL also takes a form with no RIFF header
    else
        return {}; // SDL names that fault itself
    while (at + 8 <= bytes.size()) {
        const std::uint64_t length = le32(bytes.data() + at + 4);
        const std::uint64_t present = bytes.size() - (at + 8);
        const bool data = tag(at, "data");
        // A chunk before the data that runs past the end hides the data from SDL,
        // which would then blame a missing chunk.
        if (length > present) {
            std::string name(reinterpret_cast<const char*>(bytes.data() + at), 4);
            for (char& c : name)
                if (c < ' ' || c > '~') c = '?';
            return (data ? std::string("données tronquées") : "bloc « " + name + " » tronqué") +
                   " : " + std::to_string(length) + " octets annoncés, " + std::to_string(present) +
                   " présents";
        }
        if (data) return {};
        at += 8 + length + (length & 1);
    }
    return {}; // no data chunk: SDL says so
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    std::string result = text;
    std::replace(result.begin(), result.end(), '.', ',');
    return result;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct WavFreer {
    void operator()(Uint8* samples) const { SDL_FreeWAV(samples); }
};

} // namespace

WavePlayer::WavePlayer() = default;

WavePlayer::~WavePlayer() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (started_audio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void WavePlayer::open_output() {
    if (device_ != 0) return;
    const std::string prefix = "Impossible d'ouvrir la sortie audio : ";
    SDL_ClearError();
    // SDL's audio starts its event queue, whose SIGINT and SIGTERM handlers would
    // only post a quit event that nobody reads: the program could not be stopped.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw WaveError(prefix + sdl_reason());

    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;      // about 12 ms: a new cue cuts the old one quickly
    want.callback = nullptr; // no callback: cues go through SDL_QueueAudio
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device == 0) {
        const std::string reason = sdl_reason();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw WaveError(prefix + reason);
    }
    device_ = device;
    started_audio_ = true;
    output_ = have;
    SDL_PauseAudioDevice(device_, 0);
}

void WavePlayer::open(const std::string& path) {
    if (device_ == 0) throw WaveError("La sortie audio n'est pas ouverte");
    SDL_ClearQueuedAudio(device_);
    ready_ = false;
    sound_.clear();
    read_file(path);
    decode(file_bytes_, path);
    ready_ = true;
}

void WavePlayer::open_bytes(std::span<const std::uint8_t> bytes, const std::string& path) {
    if (device_ == 0) throw WaveError("La sortie audio n'est pas ouverte");
    SDL_ClearQueuedAudio(device_);
    ready_ = false;
    sound_.clear();
    decode(bytes, path);
    ready_ = true;
}

void WavePlayer::read_file(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found || (ec && is_not_found(ec.value())))
        throw missing(path);
    if (ec) throw unreadable(path, reason_of(ec.value()));
    if (fs::is_directory(status)) throw unreadable(path, reason_of(EISDIR));
    // A pipe or a device could block or never end.
    if (!fs::is_regular_file(status)) throw unreadable(path, "ce n'est pas un fichier ordinaire");
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) throw unreadable(path, reason_of(ec.value()));
    const auto too_big = [&](std::uintmax_t bytes) {
        return WaveError("Le fichier son « " + full_path(path) + " » est trop volumineux (" +
                         std::to_string(bytes) + " octets, au plus " +
                         std::to_string(max_file_bytes) + ")");
    };
    if (size > max_file_bytes) throw too_big(size);

    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        const int error_number = errno;
        if (is_not_found(error_number)) throw missing(path);
        throw unreadable(path, reason_of(error_number));
    }
    // One byte more than the size tells whether the file grew since it was measured.
    file_bytes_.resize(static_cast<std::size_t>(size) + 1);
    std::size_t got = 0;
    for (;;) {
        got += std::fread(file_bytes_.data() + got, 1, file_bytes_.size() - got, file.get());
        if (got < file_bytes_.size() || file_bytes_.size() > max_file_bytes) break;
        file_bytes_.resize(std::min<std::size_t>(file_bytes_.size() * 2, max_file_bytes + 1));
    }
    if (std::ferror(file.get())) throw unreadable(path, reason_of(errno != 0 ? errno : EIO));
    if (got > max_file_bytes) throw too_big(got);
    file_bytes_.resize(got);
}

void WavePlayer::decode(std::span<const std::uint8_t> bytes, const std::string& path) {
    if (bytes.empty()) throw invalid(path, "le fichier est vide");
    if (bytes.size() > max_file_bytes)
        throw WaveError("Le fichier son « " + full_path(path) + " » est trop volumineux (" +
                        std::to_string(bytes.size()) + " octets, au plus " +
                        std::to_string(max_file_bytes) + ")");
    if (const std::string problem = data_chunk_problem(bytes); !problem.empty())
        throw invalid(path, problem);

    SDL_ClearError();
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (source == nullptr) throw invalid(path, sdl_reason());
    SDL_AudioSpec wav{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV_RW(source, 1, &wav, &samples, &length) == nullptr)
        throw invalid(path, sdl_reason());
    const std::unique_ptr<Uint8, WavFreer> owned(samples);

    const std::size_t frame_bytes = std::size_t(SDL_AUDIO_BITSIZE(wav.format) / 8) * wav.channels;
    const std::size_t frames = frame_bytes != 0 ? length / frame_bytes : 0;
    if (frames == 0 || wav.freq <= 0) throw invalid(path, "le son ne contient aucun échantillon");
    const double seconds = double(frames) / wav.freq;
    if (seconds > max_seconds)
        throw WaveError("Le fichier son « " + full_path(path) + " » est trop long (" +
                        seconds_text(seconds) + " s, au plus " + std::to_string(max_seconds) +
                        " s)");

    SDL_ClearError();
    SDL_AudioCVT cvt{};
    if (SDL_BuildAudioCVT(&cvt, wav.format, wav.channels, wav.freq, output_.format,
                          output_.channels, output_.freq) < 0)
        throw refused(path, sdl_reason());
    const std::size_t used = frames * frame_bytes;
    sound_.resize(used * static_cast<std::size_t>(std::max(cvt.len_mult, 1)));
    std::memcpy(sound_.data(), samples, used);
    std::size_t converted = used;
    if (cvt.needed) {
        cvt.buf = sound_.data();
        cvt.len = static_cast<int>(used);
        if (SDL_ConvertAudio(&cvt) < 0) throw refused(path, sdl_reason());
        converted = static_cast<std::size_t>(std::max(cvt.len_cvt, 0));
    }
    // Whole frames only, so that the next sound starts on the left channel.
    const std::size_t out_frame =
        std::size_t(SDL_AUDIO_BITSIZE(output_.format) / 8) * output_.channels;
    sound_.resize(out_frame != 0 ? converted - converted % out_frame : converted);
    if (sound_.empty()) throw invalid(path, "le son ne contient aucun échantillon");
}

void WavePlayer::play() {
    if (device_ == 0 || !ready_) return;
    SDL_ClearQueuedAudio(device_);
    SDL_QueueAudio(device_, sound_.data(), static_cast<Uint32>(sound_.size()));
}

bool WavePlayer::has_sound() const {
    return ready_;
}

std::uint32_t WavePlayer::queued_bytes() const {
    return device_ != 0 ? SDL_GetQueuedAudioSize(device_) : 0;
}

const SDL_AudioSpec& WavePlayer::output_spec() const {
    return output_;
}

} // namespace audio
