// Plays short wave files as cues on the system's default audio output, through SDL2.
//
// WavePlayer opens the output once and keeps it open, because closing an SDL device
// waits for its audio thread and costs tens to hundreds of milliseconds. A cue is then
// open(path), which reads, checks and converts the file to the output's format, and
// play(), which replaces whatever is queued with those samples and returns at once.
// It holds one sound at a time, mixes nothing, loops nothing and never reports playback
// problems: only opening the output and opening a file throw, with a French message.
// A cue is a short chime, and opening one blocks the window: the limits below keep any
// file within them to a few tens of milliseconds and a few MB, however it is encoded.
// Not thread-safe: use a player from one thread.
#pragma once

#include <SDL.h>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace audio {

// Why the output or a sound could not be opened, in French, with no final period.
class WaveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class WavePlayer {
  public:
    WavePlayer();
    // Closes the device, quits SDL's audio subsystem if this player started it.
    ~WavePlayer();
    WavePlayer(const WavePlayer&) = delete;
    WavePlayer& operator=(const WavePlayer&) = delete;

    // Opens the system's default audio output and keeps it open for the player's life;
    // does nothing when it is already open. The window asks for 44.1 kHz stereo, which
    // SDL may change to what the output takes; tests and the benchmark ask for others.
    // Throws WaveError("Impossible d'ouvrir la sortie audio : <SDL's reason>") on failure.
    void open_output(int frequency = 44100, int channels = 2);

    // Stops any sound still playing, then reads the wave file and converts it to the
    // output's format. On failure throws WaveError naming the file and the cause (or the
    // limit passed), and leaves nothing to play. Throws "La sortie audio n'est pas ouverte" before open_output().
    void open(const std::string& path);

    // Like open(), on a file's bytes already in memory; `path` only names it in messages.
    void open_bytes(std::span<const std::uint8_t> bytes, const std::string& path);

    // Plays the sound opened last from its beginning and returns at once; plays nothing
    // when no sound is open (none yet, or the last open failed). Never throws, reports nothing.
    void play();

    // A sound is open and ready to play.
    bool has_sound() const;

    // For tests and the benchmark: bytes waiting in the output queue, and the output's
    // format (all zero before open_output()).
    std::uint32_t queued_bytes() const;
    const SDL_AudioSpec& output_spec() const;

    // The file's size.
    static constexpr std::uintmax_t max_file_bytes = 4u * 1024u * 1024u;
    // The samples as SDL reads them: mu-law, A-law and ADPCM double or quadruple in
    // size, 24-bit PCM grows by a third. Checked from the header before reading them.
    static constexpr std::uintmax_t max_decoded_bytes = 2u * 1024u * 1024u;
    // The sound's length.
    static constexpr int max_seconds = 5;
    // The file's sample rate: resampling from higher rates costs too much time.
    static constexpr int max_rate = 48000;
    // The sound once converted to the output's format, reckoned before converting it:
    // frames x output rate / file's rate x the output's bytes per frame. 5 s take
    // 0.9 MB at 44.1 kHz stereo, 3.8 MB at 48 kHz on eight channels.
    static constexpr std::uintmax_t max_converted_bytes = 4u * 1024u * 1024u;

  private:
    struct WavFreer {
        void operator()(Uint8* samples) const { SDL_FreeWAV(samples); }
    };
    // A sound as SDL read it, in the file's format.
    struct Samples {
        SDL_AudioSpec spec{};
        std::unique_ptr<Uint8, WavFreer> data;
        std::size_t frames = 0;
        std::size_t bytes = 0; // whole frames
    };

    static void release(std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> read_file(const std::string& path);
    Samples load(std::span<const std::uint8_t> bytes, const std::string& path);
    void convert(Samples& samples, const std::string& path);

    SDL_AudioDeviceID device_ = 0;
    bool started_audio_ = false;
    SDL_AudioSpec output_{};
    struct BufferFreer {
        void operator()(Uint8* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<Uint8, BufferFreer> sound_; // samples in the output's format
    std::size_t sound_bytes_ = 0;
    bool ready_ = false;
};

} // namespace audio
