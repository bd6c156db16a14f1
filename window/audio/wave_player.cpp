#include "window/audio/wave_player.h"

#include "window/error_cause.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

std::uint16_t le16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

// What the file's header says, read before SDL reads the samples.
struct Layout {
    std::string problem; // "" when none
    bool has_format = false;
    std::uint16_t tag = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    bool has_data = false;
    std::uint64_t data_bytes = 0;
};

// SDL allocates what the data chunk's header announces before reading it, so a short
// file announcing 4 GiB must be stopped here. Chunks after the data are not looked at:
// SDL reads no further.
Layout layout_of(std::span<const std::uint8_t> bytes) {
    Layout layout;
    const auto tag = [&](std::size_t at, std::string_view four) {
        return at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, four.data(), 4) == 0;
    };
    std::size_t at = 0;
    if (tag(0, "RIFF") && tag(8, "WAVE"))
        at = 12;
    else if (tag(0, "WAVE"))
        at = 4; // SDL also takes a form with no RIFF header
    else
        return layout; // SDL names that fault itself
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
            layout.problem =
                (data ? std::string("données tronquées") : "bloc « " + name + " » tronqué") +
                " : " + std::to_string(length) + " octets annoncés, " + std::to_string(present) +
                " présents";
            return layout;
        }
        if (data) {
            layout.has_data = true;
            layout.data_bytes = length;
            return layout;
        }
        if (tag(at, "fmt ") && length >= 16 && !layout.has_format) {
            const std::uint8_t* f = bytes.data() + at + 8;
            layout.has_format = true;
            layout.tag = le16(f);
            layout.channels = le16(f + 2);
            layout.rate = le32(f + 4);
            layout.bits = le16(f + 14);
            if (layout.tag == 0xfffe && length >= 26) layout.tag = le16(f + 24); // extensible
        }
        at += 8 + length + (length & 1);
    }
    return layout; // no data chunk: SDL says so
}

// The bytes per sample that SDL decodes a format to, or 0 for a format it would refuse
// by itself. 24-bit PCM becomes 32-bit; mu-law, A-law and ADPCM become 16-bit.
unsigned decoded_sample_bytes(const Layout& layout) {
    switch (layout.tag) {
    case 1: return layout.bits <= 8 ? 1 : layout.bits <= 16 ? 2 : 4;
    case 3: return 4;
    case 2: case 6: case 7: case 0x11: return 2;
    default: return 0;
    }
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    std::string result = text;
    std::replace(result.begin(), result.end(), '.', ',');
    return result;
}

#ifdef _WIN32
using FileStatus = struct _stat64;
int open_read_only(const char* path) { return _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT); }
int status_of(int fd, FileStatus* status) { return _fstat64(fd, status); }
bool is_regular(const FileStatus& status) { return (status.st_mode & _S_IFMT) == _S_IFREG; }
bool is_directory(const FileStatus& status) { return (status.st_mode & _S_IFMT) == _S_IFDIR; }
long long read_some(int fd, std::uint8_t* into, std::size_t bytes) {
    return _read(fd, into, static_cast<unsigned>(std::min<std::size_t>(bytes, 1u << 30)));
}
int close_file(int fd) { return _close(fd); }
#else
using FileStatus = struct stat;
// Non-blocking, so that a pipe or a device put in the file's place cannot block the open.
int open_read_only(const char* path) {
    return ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
int status_of(int fd, FileStatus* status) { return fstat(fd, status); }
bool is_regular(const FileStatus& status) { return S_ISREG(status.st_mode); }
bool is_directory(const FileStatus& status) { return S_ISDIR(status.st_mode); }
long long read_some(int fd, std::uint8_t* into, std::size_t bytes) { return ::read(fd, into, bytes); }
int close_file(int fd) { return ::close(fd); }
#endif

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close_file(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

WaveError too_big(const std::string& path, const std::string& what, std::uintmax_t bytes,
                  std::uintmax_t limit) {
    return WaveError("Le fichier son « " + full_path(path) + " » est trop volumineux" + what +
                     " (" + std::to_string(bytes) + " octets, au plus " + std::to_string(limit) +
                     ")");
}

WaveError too_fast(const std::string& path, std::uint64_t rate) {
    return WaveError("Le fichier son « " + full_path(path) +
                     " » a une fréquence d'échantillonnage trop élevée (" + std::to_string(rate) +
                     " Hz, au plus " + std::to_string(WavePlayer::max_rate) + " Hz)");
}

WaveError too_long(const std::string& path, double seconds) {
    return WaveError("Le fichier son « " + full_path(path) + " » est trop long (" +
                     seconds_text(seconds) + " s, au plus " +
                     std::to_string(WavePlayer::max_seconds) + " s)");
}

} // namespace

WavePlayer::WavePlayer() = default;

WavePlayer::~WavePlayer() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (started_audio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void WavePlayer::open_output(int frequency, int channels) {
    if (device_ != 0) return;
    const std::string prefix = "Impossible d'ouvrir la sortie audio : ";
    SDL_ClearError();
    // SDL's audio starts its event queue, whose SIGINT and SIGTERM handlers would
    // only post a quit event that nobody reads: the program could not be stopped.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw WaveError(prefix + sdl_reason());

    SDL_AudioSpec want{};
    want.freq = frequency;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(std::clamp(channels, 1, 255));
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
    sound_.reset();
    sound_bytes_ = 0;
    std::vector<std::uint8_t> file = read_file(path);
    Samples samples = load(file, path);
    release(file); // before converting, so that the two never add up
    convert(samples, path);
    ready_ = true;
}

void WavePlayer::open_bytes(std::span<const std::uint8_t> bytes, const std::string& path) {
    if (device_ == 0) throw WaveError("La sortie audio n'est pas ouverte");
    SDL_ClearQueuedAudio(device_);
    ready_ = false;
    sound_.reset();
    sound_bytes_ = 0;
    Samples samples = load(bytes, path);
    convert(samples, path);
    ready_ = true;
}

void WavePlayer::release(std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t>().swap(bytes);
}

// Opened before it is looked at: checking a name and then opening it again would let
// a pipe put there in between block the window.
std::vector<std::uint8_t> WavePlayer::read_file(const std::string& path) {
    errno = 0;
    const FileDescriptor file(open_read_only(path.c_str()));
    if (file.get() < 0) {
        const int error_number = errno;
        if (is_not_found(error_number)) throw missing(path);
        throw unreadable(path, window::error_cause(error_number));
    }
    FileStatus status{};
    if (status_of(file.get(), &status) != 0) throw unreadable(path, window::error_cause(errno));
    if (is_directory(status)) throw unreadable(path, window::error_cause(EISDIR));
    // A pipe or a device could block or never end.
    if (!is_regular(status)) throw unreadable(path, "ce n'est pas un fichier ordinaire");
    const auto size = static_cast<std::uintmax_t>(std::max<decltype(status.st_size)>(status.st_size, 0));
    if (size > max_file_bytes) throw too_big(path, "", size, max_file_bytes);

    // One byte more than the size tells whether the file grew since it was measured.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const long long n = read_some(file.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw unreadable(path, window::error_cause(errno != 0 ? errno : EIO));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (got == bytes.size() && bytes.size() <= max_file_bytes)
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, max_file_bytes + 1));
    }
    if (got > max_file_bytes) throw too_big(path, "", got, max_file_bytes);
    bytes.resize(got);
    return bytes;
}

WavePlayer::Samples WavePlayer::load(std::span<const std::uint8_t> bytes, const std::string& path) {
    if (bytes.empty()) throw invalid(path, "le fichier est vide");
    if (bytes.size() > max_file_bytes) throw too_big(path, "", bytes.size(), max_file_bytes);
    const Layout layout = layout_of(bytes);
    if (!layout.problem.empty()) throw invalid(path, layout.problem);
    // Refused from the header alone, before SDL spends time and memory decoding.
    if (const unsigned sample_bytes = decoded_sample_bytes(layout);
        sample_bytes != 0 && layout.has_data && layout.channels != 0 && layout.bits != 0 &&
        layout.rate != 0) {
        if (layout.rate > std::uint32_t(max_rate)) throw too_fast(path, layout.rate);
        const std::uint64_t samples = layout.data_bytes * 8 / layout.bits;
        const std::uint64_t decoded = samples * sample_bytes;
        if (decoded > max_decoded_bytes)
            throw too_big(path, " une fois décodé", decoded, max_decoded_bytes);
        const double seconds = double(samples / layout.channels) / layout.rate;
        if (seconds > max_seconds) throw too_long(path, seconds);
    }

    SDL_ClearError();
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (source == nullptr) throw invalid(path, sdl_reason());
    Samples samples;
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV_RW(source, 1, &samples.spec, &data, &length) == nullptr)
        throw invalid(path, sdl_reason());
    samples.data.reset(data);
    if (length > max_decoded_bytes)
        throw too_big(path, " une fois décodé", length, max_decoded_bytes);

    const std::size_t frame_bytes =
        std::size_t(SDL_AUDIO_BITSIZE(samples.spec.format) / 8) * samples.spec.channels;
    samples.frames = frame_bytes != 0 ? length / frame_bytes : 0;
    samples.bytes = samples.frames * frame_bytes;
    if (samples.frames == 0 || samples.spec.freq <= 0)
        throw invalid(path, "le son ne contient aucun échantillon");
    if (samples.spec.freq > max_rate) throw too_fast(path, std::uint64_t(samples.spec.freq));
    const double seconds = double(samples.frames) / samples.spec.freq;
    if (seconds > max_seconds) throw too_long(path, seconds);
    return samples;
}

void WavePlayer::convert(Samples& samples, const std::string& path) {
    const SDL_AudioSpec& in = samples.spec;
    SDL_ClearError();
    SDL_AudioCVT cvt{};
    if (SDL_BuildAudioCVT(&cvt, in.format, in.channels, in.freq, output_.format, output_.channels,
                          output_.freq) < 0)
        throw refused(path, sdl_reason());
    const std::size_t out_frame =
        std::size_t(SDL_AUDIO_BITSIZE(output_.format) / 8) * output_.channels;
    const std::uint64_t out_frames =
        (std::uint64_t(samples.frames) * std::uint64_t(output_.freq) + std::uint64_t(in.freq) - 1) /
        std::uint64_t(in.freq);
    const std::uint64_t converted = out_frames * out_frame;
    if (converted > max_converted_bytes)
        throw too_big(path, " une fois converti pour la sortie audio", converted,
                      max_converted_bytes);
    // SDL converts in place, in a buffer sized for its widest step; only the pages it
    // writes count, and the limits above keep them to a few MB.
    const std::uint64_t work = std::uint64_t(samples.bytes) * std::uint64_t(std::max(cvt.len_mult, 1));
    std::unique_ptr<Uint8, BufferFreer> buffer(
        static_cast<Uint8*>(std::malloc(static_cast<std::size_t>(work))));
    if (!buffer) throw refused(path, window::error_cause(ENOMEM));
    std::memcpy(buffer.get(), samples.data.get(), samples.bytes);
    samples.data.reset(); // the file's samples are no longer needed
    std::size_t length = samples.bytes;
    if (cvt.needed) {
        cvt.buf = buffer.get();
        cvt.len = static_cast<int>(samples.bytes);
        if (SDL_ConvertAudio(&cvt) < 0) throw refused(path, sdl_reason());
        length = static_cast<std::size_t>(std::max(cvt.len_cvt, 0));
    }
    // Whole frames only, so that the next sound starts on the left channel.
    length -= out_frame != 0 ? length % out_frame : 0;
    if (length == 0) throw invalid(path, "le son ne contient aucun échantillon");
    // Gives back the room of the widest step; a large block shrinks where it lies.
    if (Uint8* shrunk = static_cast<Uint8*>(std::realloc(buffer.get(), length))) {
        (void)buffer.release();
        buffer.reset(shrunk);
    }
    sound_ = std::move(buffer);
    sound_bytes_ = length;
}

void WavePlayer::play() {
    if (device_ == 0 || !ready_) return;
    SDL_ClearQueuedAudio(device_);
    SDL_QueueAudio(device_, sound_.get(), static_cast<Uint32>(sound_bytes_));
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
