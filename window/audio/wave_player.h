// Plays short wave files as cues on the system's default audio output, through SDL2.
//
// WavePlayer opens the output once and keeps it open, because closing an SDL device
// waits for its audio thread and costs tens to hundreds of milliseconds. A cue is then
// open(path), which reads, checks and converts the file to the output's format, and
// play(), which replaces whatever is queued with those samples and returns at once.
// It holds one sound at a time, mixes nothing, loops nothing and never reports playback
// problems: only opening the output and opening a file throw, with a French message.
// It reads at most 16 MiB from a file and keeps at most 60 s of sound.
// Not thread-safe: use a player from one thread.
#pragma once

#include <SDL.h>
#include <cstdint>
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
    // does nothing when it is already open.
    // Throws WaveError("Impossible d'ouvrir la sortie audio : <SDL's reason>") on failure.
    void open_output();

    // Stops any sound still playing, then reads the wave file and converts it to the
    // output's format. On failure throws WaveError naming the file and the cause, and
    // leaves nothing to play. Throws "La sortie audio n'est pas ouverte" before open_output().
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

    static constexpr std::uintmax_t max_file_bytes = 16u * 1024u * 1024u;
    static constexpr int max_seconds = 60;

  private:
    void read_file(const std::string& path);
    void decode(std::span<const std::uint8_t> bytes, const std::string& path);

    SDL_AudioDeviceID device_ = 0;
    bool started_audio_ = false;
    SDL_AudioSpec output_{};
    std::vector<std::uint8_t> file_bytes_; // kept between cues to reuse its memory
    std::vector<std::uint8_t> sound_;      // samples in the output's format
    bool ready_ = false;
};

} // namespace audio
