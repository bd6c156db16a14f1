// WavePlayer against SDL's dummy and disk audio drivers, with wave files written here.

#include "window/audio/wave_player.h"
#include "window/audio/wave_writer.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using audio::WaveError;
using audio::WavePlayer;
using namespace std::chrono_literals;

using audio::wave_writer::Format;
using audio::wave_writer::put16;
using audio::wave_writer::put32;
using audio::wave_writer::wave_file;

// The cast keeps each sample's 16-bit pattern, so negative values survive: -1000 goes out as
// 64536, which reads back as -1000.
std::string pcm16(const std::vector<std::int16_t>& samples) {
    std::string out;
    for (std::int16_t s : samples)
        put16(out, std::uint16_t(s));
    return out;
}

std::string mono16_wave(const std::vector<std::int16_t>& samples) {
    return wave_file(Format{}, pcm16(samples));
}

// Samples that each differ from their neighbours, so that a run of them has one place.
std::vector<std::int16_t> ramp(int first, int step, std::size_t count) {
    // The index wraps at 20000 so that the values stay within 16 bits: from 1000 in steps of 1
    // they run from 1000 to 20999, then start again. The tests' ramps start at 1000 or -1000 and
    // move away from zero, so they hold no zero sample that could pass for silence.
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::int16_t(first + step * int(i % 20000));
    return out;
}

// A folder of its own for each test, removed with all it holds when the object goes. Copying is
// off because a destroyed copy would delete the folder under the one still in use.
class TempFolder {
  public:
    TempFolder() {
        std::string name = (fs::temp_directory_path() / "wave_player_test-XXXXXX").string();
        // mkdtemp writes the final name over the six X's in place, hence the mutable string. path_
        // is set only once the folder exists; when this throws, the destructor does not run and
        // nothing is removed.
        if (mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
        path_ = name;
    }
    ~TempFolder() {
        // The overload taking an error code reports a failed removal there instead of throwing,
        // since an exception leaving a destructor would end the program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path(const std::string& name) const { return (path_ / name).string(); }

    std::string write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the caller gets the path and opens it.
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

  private:
    fs::path path_;
};

// Reads raw samples in the machine's own byte order, which is what AUDIO_S16SYS means. A file that
// cannot be opened gives an empty vector, so the searches that follow fail rather than crash.
std::vector<std::int16_t> read_samples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The division drops an odd last byte, and the copy below takes the same whole number of
    // samples.
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Mono 44.1 kHz samples as the output receives them, converted the way SDL converts.
std::vector<std::int16_t> as_output(const std::vector<std::int16_t>& mono,
                                    const SDL_AudioSpec& out) {
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, 1, 44100, out.format, out.channels, out.freq) < 0)
        throw std::runtime_error(SDL_GetError());
    const std::size_t bytes = mono.size() * 2;
    // SDL converts in place, so the buffer must hold the widest intermediate step and not just the
    // input: len_mult says how many times larger that is.
    std::vector<std::uint8_t> buffer(bytes * std::size_t(cvt.len_mult));
    std::memcpy(buffer.data(), mono.data(), bytes);
    cvt.buf = buffer.data();
    cvt.len = int(bytes);
    if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) throw std::runtime_error(SDL_GetError());
    // len_cvt is filled in by the conversion, so when none was needed the input length stands. The
    // result counts samples and not frames: 4410 mono samples sent to 44.1 kHz stereo are 17640
    // bytes, so 8820 values here.
    std::vector<std::int16_t> converted(std::size_t(cvt.needed ? cvt.len_cvt : cvt.len) / 2);
    std::memcpy(converted.data(), buffer.data(), converted.size() * 2);
    return converted;
}

// SDL counts a device buffer in frames, hence the factor for channels: 512 frames of 16-bit stereo
// are 2048 bytes. The queue tests use it to allow for what the device has already taken.
std::uint32_t device_buffer_bytes(const SDL_AudioSpec& output) {
    return output.samples * output.channels * (SDL_AUDIO_BITSIZE(output.format) / 8);
}

// Waits until `done` holds, or three seconds at most so that a fault cannot hang the test.
void wait_for(const std::function<bool()>& done) {
    // Running out of time is not reported: the function just returns, so callers check the outcome
    // themselves afterwards. The steady clock keeps a change of the system's time from stretching
    // or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
}

// SDL's own log function and its data, saved by the first SetUp(). While the pointer is null the
// filter is not installed yet.
SDL_LogOutputFunction sdl_log = nullptr;
void* sdl_log_data = nullptr;

// Passes on every SDL log message but those about audio.
void log_all_but_audio(void*, int category, SDL_LogPriority priority, const char* message) {
    // The saved data pointer is handed back with the message, because SDL's function expects its
    // own and not the null this filter was registered with.
    if (category != SDL_LOG_CATEGORY_AUDIO && sdl_log != nullptr)
        sdl_log(sdl_log_data, category, priority, message);
}

// SDL reads the driver's name when its audio subsystem starts, so every test names its
// driver first and lets its players quit the subsystem; then no test depends on another.
class AudioTest : public testing::Test {
  protected:
    void SetUp() override {
        // The disk driver announces itself, as critical, at every device open.
        if (sdl_log == nullptr) {
            // Done once per process. A second pass would save log_all_but_audio as the function to
            // forward to, and it would then call itself without end.
            SDL_LogGetOutputFunction(&sdl_log, &sdl_log_data);
            SDL_LogSetOutputFunction(log_all_but_audio, nullptr);
        }
        // A fatal failure here keeps the test's body from running, since SDL would go on with the
        // driver it started earlier and ignore the one named below.
        ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "an earlier test left SDL's audio running";
        // The environment outlives a test, so the driver is named again and the delay cleared each
        // time; otherwise one test's "disk" or "no-such-driver" would carry over to the next. The
        // output file lies in this test's own folder.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIODELAY");
        setenv("SDL_DISKAUDIOFILE", dir.path("output.raw").c_str(), 1);
    }

    // The disk driver writes what it plays to a file, one buffer per `delay_ms`
    // (about real time when unset).
    void use_disk(std::optional<int> delay_ms = {}) {
        // Must come before open_output(), which starts the audio subsystem; changing the variables
        // later has no effect on an output already open.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        if (delay_ms) setenv("SDL_DISKAUDIODELAY", std::to_string(*delay_ms).c_str(), 1);
    }

    // One buffer every 100 ms: the queue hardly moves while a test reads its size.
    void use_slow_disk() { use_disk(100); }

    // The fixture outlives the test's local variables, so players are destroyed and the disk
    // driver's file closed before the folder is removed.
    TempFolder dir;
};

// ---- the output ----

using Output = AudioTest;

TEST_F(Output, UnknownDriverIsReportedAndLeavesAudioStopped) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    WavePlayer player;
    try {
        player.open_output();
        FAIL() << "open_output() accepted a driver that does not exist";
    } catch (const WaveError& e) {
        const std::string prefix = "Impossible d'ouvrir la sortie audio : ";
        const std::string message = e.what();
        EXPECT_TRUE(message.starts_with(prefix)) << message;
        // Something must follow the prefix; the wording is left free because it comes from SDL.
        EXPECT_GT(message.size(), prefix.size()) << "no reason given";
        EXPECT_NE(message.back(), '.');
    }
    // Checked while the player is still alive: the failed open_output() itself must leave no audio
    // running, not the destructor. With no device and no sound, play() then returns at once.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    player.play();
    EXPECT_FALSE(player.has_sound());
}

TEST_F(Output, OpenBeforeOutputIsRefusedAndPlayDoesNothing) {
    // The file is a valid one, so the missing output is the one thing left that can make open()
    // fail.
    const std::string path = dir.write("cue.wav", mono16_wave(ramp(1000, 1, 4410)));
    WavePlayer player;
    try {
        player.open(path);
        FAIL() << "open() worked with no output";
    } catch (const WaveError& e) {
        EXPECT_STREQ(e.what(), "La sortie audio n'est pas ouverte");
    }
    player.play();
    EXPECT_FALSE(player.has_sound());
    // Without a device the player answers 0 itself and does not ask SDL.
    EXPECT_EQ(player.queued_bytes(), 0u);
}

TEST_F(Output, PlayerQuitsOnlyTheAudioItStarted) {
    {
        // The inner scope runs the player's destructor before the check that follows it.
        WavePlayer player;
        player.open_output();
        EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "a player left SDL's audio running";

    // SDL counts the starts of a subsystem. This one makes the count 1, the player's open_output()
    // makes it 2 and its destructor brings it back to 1, so audio is still running afterwards.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    {
        WavePlayer player;
        player.open_output();
    }
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u)
        << "a player stopped audio that the program had started";
    // Gives back the start made above; without it the next test's SetUp() would find audio running
    // and fail.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// ---- what reaches the output ----

using Playback = AudioTest;

TEST_F(Playback, SamplesReachTheOutputInOrderAndANewCueCutsTheOldOne) {
    use_disk();
    const std::vector<std::int16_t> first = ramp(1000, 1, 44100);   // 1 s
    const std::vector<std::int16_t> second = ramp(-1000, -1, 4410); // 0.1 s
    const std::string first_path = dir.write("first.wav", mono16_wave(first));
    const std::string second_path = dir.write("second.wav", mono16_wave(second));
    std::vector<std::int16_t> first_out, second_out;
    {
        WavePlayer player;
        player.open_output();
        ASSERT_EQ(player.output_spec().format, AUDIO_S16SYS)
            << "the test reads the output as 16-bit samples";
        // The expected samples can be worked out only now, because SDL may have chosen another
        // rate or channel count than the one asked for.
        first_out = as_output(first, player.output_spec());
        second_out = as_output(second, player.output_spec());

        player.open(first_path);
        player.play();
        // Lets about 50 ms of the one-second cue out, some 2200 of its 44100 frames: enough to
        // find its start in the output, and far from its end, so the second cue has something to
        // cut.
        std::this_thread::sleep_for(50ms);
        player.open(second_path);
        player.play();
        // An empty queue only means that the device has taken the last bytes, not that it has
        // written them, hence the pause after it. The end of the scope then closes the device,
        // before the file is read.
        wait_for([&] { return player.queued_bytes() == 0; });
        std::this_thread::sleep_for(50ms); // the last buffer reaches the file
    }
    const std::vector<std::int16_t> out = read_samples(dir.path("output.raw"));

    // The second cue must appear whole and unbroken. Its samples are negative and the first cue's
    // positive, so one cannot be mistaken for the other.
    const auto second_at =
        std::search(out.begin(), out.end(), second_out.begin(), second_out.end());
    ASSERT_NE(second_at, out.end()) << "the second cue never reached the output whole";
    // Only the first 64 samples are looked for, since the rest of the cue is expected to be cut.
    // The search stops at second_at, which is therefore also what it returns when nothing is
    // found.
    const auto first_at =
        std::search(out.begin(), second_at, first_out.begin(), first_out.begin() + 64);
    ASSERT_NE(first_at, second_at) << "the start of the first cue is not before the second";

    // Follows the output for as long as it matches the first cue; first_end is where it departs
    // from it. A distance equal to the cue's full length would mean that it played to its end.
    const auto [first_end, unused] =
        std::mismatch(first_at, second_at, first_out.begin(), first_out.end());
    EXPECT_LT(first_end - first_at, std::ptrdiff_t(first_out.size()))
        << "the first cue was not cut";
    // The driver writes silence while the queue is empty, so zeros are allowed before, between and
    // after the cues, and any other value there is a fault.
    const auto is_silence = [](std::int16_t s) { return s == 0; };
    EXPECT_TRUE(std::all_of(out.begin(), first_at, is_silence)) << "sound before the first cue";
    EXPECT_TRUE(std::all_of(first_end, second_at, is_silence)) << "something between the two cues";
    EXPECT_TRUE(std::all_of(second_at + std::ptrdiff_t(second_out.size()), out.end(), is_silence))
        << "something, such as the first cue's tail, after the second cue";
}

using Queue = AudioTest;

TEST_F(Queue, PlayBeforeAnyOpenQueuesNothing) {
    use_slow_disk();
    WavePlayer player;
    player.open_output();
    player.play();
    EXPECT_FALSE(player.has_sound());
    EXPECT_EQ(player.queued_bytes(), 0u);
}

TEST_F(Queue, PlayAgainRestartsFromTheBeginning) {
    use_slow_disk();
    const std::vector<std::int16_t> cue = ramp(1000, 1, 22050);
    const std::string path = dir.write("cue.wav", mono16_wave(cue));
    WavePlayer player;
    player.open_output();
    // The full size of the cue in the output's format, in bytes: 22050 samples at 44.1 kHz stereo
    // make 88200.
    const auto whole = std::uint32_t(as_output(cue, player.output_spec()).size() * 2);
    // The device may take buffers between play() and the reading of the queue, so up to two
    // missing buffers are accepted. For 512 frames of 16-bit stereo that is 4096 bytes.
    const std::uint32_t slack = 2 * device_buffer_bytes(player.output_spec());

    player.open(path);
    ASSERT_TRUE(player.has_sound());
    player.play();
    EXPECT_LE(player.queued_bytes(), whole);
    EXPECT_GE(player.queued_bytes() + slack, whole);
    // The second play() proves something only once part of the first has left the queue.
    wait_for([&] { return player.queued_bytes() < whole; });
    ASSERT_LT(player.queued_bytes(), whole) << "the output took nothing from the queue";

    player.play();
    // Had play() added to the queue instead of replacing it, the remainder and a full copy would
    // together exceed one whole cue.
    EXPECT_LE(player.queued_bytes(), whole) << "the rest of the first play is still queued";
    EXPECT_GE(player.queued_bytes() + slack, whole);
}

TEST_F(Queue, OpeningStopsTheSoundPlaying) {
    use_slow_disk();
    const std::string long_cue = dir.write("long.wav", mono16_wave(ramp(1000, 1, 44100)));
    const std::vector<std::int16_t> short_samples = ramp(-1000, -1, 4410);
    const std::string short_cue = dir.write("short.wav", mono16_wave(short_samples));
    WavePlayer player;
    player.open_output();
    player.open(long_cue);
    player.play();
    // Makes sure there was a sound to stop, or the zero expected below would prove nothing.
    ASSERT_GT(player.queued_bytes(), 0u);

    player.open(short_cue);
    EXPECT_EQ(player.queued_bytes(), 0u);
    EXPECT_TRUE(player.has_sound());
    player.play();
    // Only an upper bound: the device may already have taken some of the short cue, but any
    // remainder of the long one would push the size past it.
    EXPECT_LE(player.queued_bytes(), as_output(short_samples, player.output_spec()).size() * 2);
}

// ---- formats the output takes ----

struct GoodFile {
    const char* name;
    Format format;
    double seconds;
};

// GoogleTest finds this by the argument's type and prints the row's name in failures, in place of
// a dump of its bytes.
void PrintTo(const GoodFile& row, std::ostream* out) {
    *out << row.name;
}

class GoodFiles : public AudioTest, public testing::WithParamInterface<GoodFile> {};

TEST_P(GoodFiles, ConvertedToTheOutputWhole) {
    use_slow_disk();
    const GoodFile& row = GetParam();
    // Multiplied before dividing: stereo at 24 bits gives 2 x 24 / 8 = 6 bytes, so 0.2 s at 48 kHz
    // is 9600 frames and 57600 bytes.
    const std::size_t frame_bytes = std::size_t(row.format.channels) * row.format.bits / 8;
    // Rounded, because a product such as 0.2 x 44100 may fall just below the whole number and lose
    // a frame if truncated.
    const auto frames = std::size_t(std::lround(row.seconds * row.format.rate));
    // Only the size of the result is checked, so the values matter little. 0x80 is silence in
    // 8-bit PCM, which is unsigned, and four bytes of 0x11 make a tiny but valid float.
    const char filler = row.format.bits == 8 ? char(0x80) : char(0x11);
    const std::string path =
        dir.write("cue.wav", wave_file(row.format, std::string(frames * frame_bytes, filler)));

    WavePlayer player;
    player.open_output();
    player.open(path);
    ASSERT_TRUE(player.has_sound());
    player.play();

    const SDL_AudioSpec& out = player.output_spec();
    // The size depends on the duration and the output alone, whatever the file's format: 0.2 s at
    // 44.1 kHz in 16-bit stereo is 35280 bytes.
    const double expected =
        row.seconds * out.freq * out.channels * (SDL_AUDIO_BITSIZE(out.format) / 8);
    // Two buffers that the device may have taken, plus 64 frames for what resampling may add or
    // drop at the ends.
    const double slack =
        2.0 * device_buffer_bytes(out) + 64.0 * out.channels * (SDL_AUDIO_BITSIZE(out.format) / 8);
    EXPECT_NEAR(double(player.queued_bytes()), expected, slack);
}

// The five-second rows pass because the player refuses only what is strictly longer than its
// limit. The function at the end turns the names into test names, so they must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Formats, GoodFiles,
    testing::Values(
        GoodFile{"Mono16Bit44100Hz", {}, 0.2}, GoodFile{"Stereo16Bit44100Hz", {.channels = 2}, 0.2},
        GoodFile{"Mono8Bit22050Hz", {.rate = 22050, .bits = 8}, 0.2},
        GoodFile{"Mono16Bit8000Hz", {.rate = 8000}, 0.2},
        GoodFile{"Stereo24Bit48000Hz", {.channels = 2, .rate = 48000, .bits = 24}, 0.2},
        GoodFile{"StereoFloat48000Hz", {.tag = 3, .channels = 2, .rate = 48000, .bits = 32}, 0.2},
        GoodFile{"MuLaw8000Hz", {.tag = 7, .rate = 8000, .bits = 8}, 0.2},
        GoodFile{"SixChannels", {.channels = 6}, 0.2},
        // The longest sound the limits let through.
        GoodFile{"FiveSecondsMono16Bit44100Hz", {}, 5.0},
        GoodFile{"FiveSecondsStereo16Bit48000Hz", {.channels = 2, .rate = 48000}, 5.0}),
    [](const testing::TestParamInfo<GoodFile>& info) { return std::string(info.param.name); });

// ---- a file swapped while it is read ----

using Swap = AudioTest;

// Another program keeps replacing the cue with a named pipe and back. A pipe
// with no writer blocks whoever opens it for reading, so a player that checks
// the name and then opens it again could hang for good.
TEST_F(Swap, APipeSwappedInIsRefusedWithoutBlocking) {
    // The cue starts as a link to the regular file, so the path exists before the swapper's first
    // round.
    const std::string regular = dir.write("regular.wav", mono16_wave(ramp(1000, 1, 4410)));
    const std::string pipe = dir.path("pipe.wav");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    const std::string cue = dir.path("1.wav");
    const std::string staged = dir.path("staged.wav");
    ASSERT_EQ(link(regular.c_str(), cue.c_str()), 0) << std::strerror(errno);

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // Hard links keep one pipe, which the watchdog below can open to free a reader.
        while (!stop) {
            // The link is made under another name and then renamed over the cue. A rename replaces
            // its target in one step, so the cue's path is never absent and open() has no reason
            // to report a missing file. The unlink comes first because link() refuses a name that
            // exists, as it would after a failed rename.
            for (const std::string* next : {&pipe, &regular}) {
                unlink(staged.c_str());
                if (link(next->c_str(), staged.c_str()) == 0) rename(staged.c_str(), cue.c_str());
            }
        }
    });
    const std::string refusal =
        "Le fichier son « " + cue + " » est illisible : ce n'est pas un fichier ordinaire";
    // The player runs on this thread, where SDL keeps its state; a watchdog
    // frees it with a writer should it block on the pipe.
    std::atomic<bool> done{false}, blocked{false};
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        // The usual end: the player finished in time and there is nobody to free.
        if (done) return;
        blocked = true;
        stop = true;
        while (!done) {
            // A non-blocking open for writing fails while the pipe has no reader, so it succeeds
            // just when someone waits on it, and that releases them. The writer is held for a
            // moment, then closed so that a read meets the end of the pipe. This repeats until the
            // player is done.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            std::this_thread::sleep_for(100ms);
            if (writer >= 0) close(writer);
        }
    });
    // played counts the opens that succeeded; nothing is sent to the output here. wrong keeps
    // three messages at most, so that a fault met on each round does not pile up thousands.
    int played = 0, refused = 0;
    std::vector<std::string> wrong;
    {
        WavePlayer player;
        player.open_output();
        // Until both were met, however a busy machine schedules the swapper.
        for (int i = 0; !stop && i < 30000 && (i < 3000 || played == 0 || refused == 0); ++i) {
            // Either outcome is right, depending on what the path named at that instant. Any other
            // message is a fault, including a missing file or a truncated one.
            try {
                player.open(cue);
                ++played;
            } catch (const WaveError& e) {
                if (e.what() == refusal)
                    ++refused;
                else if (wrong.size() < 3)
                    wrong.push_back(e.what());
            }
        }
    }
    // Both flags must be set before the joins, as each thread loops until it sees its own. Both
    // joins are needed too: destroying a thread that was not joined ends the program.
    done = true;
    stop = true;
    watchdog.join();
    swapper.join();
    EXPECT_FALSE(blocked) << "open() blocked on the pipe";
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(wrong.empty()) << "unexpected refusal: " << wrong.front();
    EXPECT_GT(played, 0) << "the regular file was never read";
    EXPECT_GT(refused, 0) << "the pipe was never met";
}

// ---- files that are refused ----

struct BadFile {
    const char* name;
    // A function and not a path, because the test's folder does not exist yet when the table is
    // built.
    std::function<std::string(const TempFolder&)> make; // creates the file, returns its path
    std::string start; // the message's start; PATH stands for the full path
    // May be empty when the start already holds the whole message: an empty text is found
    // anywhere, so the check passes.
    std::string cause; // found in the message after the start
};

std::string with_path(std::string text, const std::string& path) {
    // Replaces the first PATH only; a text without it is returned as it is.
    const auto at = text.find("PATH");
    return at == std::string::npos ? text : text.replace(at, 4, path);
}

const std::string not_wave = "Le fichier « PATH » n'est pas un son WAVE valide (";
const std::string refused = "La sortie audio refuse le format du fichier « PATH » (";
const std::string good_samples = pcm16(ramp(1000, 1, 4410));

std::function<std::string(const TempFolder&)> file(std::string bytes) {
    // The bytes are captured by value, since the function is called long after this one has
    // returned.
    return [bytes](const TempFolder& dir) { return dir.write("bad.wav", bytes); };
}

std::function<std::string(const TempFolder&)> wave(Format format, std::string data = good_samples,
                                                   std::optional<std::uint32_t> announced = {}) {
    // With `announced`, the data chunk's header gives that length whatever the number of bytes
    // that follow.
    return file(wave_file(format, data, announced));
}

// Overwrites bytes without moving the others, so offsets keep their meaning: 0 is the RIFF tag, 8
// the WAVE tag and 16 the length of the fmt chunk.
std::string good_wave_with(std::size_t at, const std::string& bytes) {
    std::string out = wave_file(Format{}, good_samples);
    return out.replace(at, bytes.size(), bytes);
}

// A good file with one more chunk before its fmt chunk.
std::string good_wave_after(const std::string& tag, std::uint32_t announced) {
    // Offset 12 is just after the RIFF and WAVE tags, where the first chunk starts. The chunk
    // holds four bytes whatever it announces, so a larger length runs past the end of the file.
    std::string extra;
    audio::wave_writer::chunk(extra, tag, "abcd", announced);
    return wave_file(Format{}, good_samples).insert(12, extra);
}

void PrintTo(const BadFile& row, std::ostream* out) {
    *out << row.name;
}

class BadFiles : public AudioTest, public testing::WithParamInterface<BadFile> {};

TEST_P(BadFiles, RefusedAndNothingLeftToPlay) {
    const BadFile& row = GetParam();
    const std::string good = dir.write("good.wav", mono16_wave(ramp(1000, 1, 22050)));
    const std::string path = row.make(dir);
    // The message must name the absolute path even when the player was given a relative one, as
    // one row does.
    const std::string start = with_path(row.start, fs::absolute(path).string());

    WavePlayer player;
    player.open_output();
    // A good sound is loaded and playing first, so the test can see that a failed open drops both
    // the queued audio and the samples kept for play().
    player.open(good);
    player.play();
    ASSERT_GT(player.queued_bytes(), 0u);
    try {
        player.open(path);
        FAIL() << "open() accepted it";
    } catch (const WaveError& e) {
        const std::string message = e.what();
        EXPECT_TRUE(message.starts_with(start)) << message;
        // Searched for after the start only, so that a word of the path or of the prefix cannot
        // stand in for the cause.
        EXPECT_NE(message.find(row.cause, start.size()), std::string::npos) << message;
        EXPECT_NE(message.back(), '.') << message;
    }
    EXPECT_FALSE(player.has_sound());
    EXPECT_EQ(player.queued_bytes(), 0u) << "the earlier sound still plays";
    player.play();
    // Tells a sound truly given up from one merely silenced: had the good file's samples been kept
    // as ready, this play() would queue them again.
    EXPECT_EQ(player.queued_bytes(), 0u) << "play() played something after a failed open";
}

// Each row breaks one rule and keeps within those checked before it. The decoded-limit row has
// 1048584 mu-law bytes, which double to 2097168, yet its 131073 frames last only 2.7 s. The
// truncated rows count from the end of the chunk's header: cut at 26 bytes, the fmt chunk, whose
// content starts at 20, has 6 left. Rows with zero channels or a zero rate skip the player's
// header checks, and SDL refuses them. Nine channels load, but the conversion refuses them.
INSTANTIATE_TEST_SUITE_P(
    Faults, BadFiles,
    testing::Values(
        BadFile{"Missing", [](const TempFolder& d) { return d.path("absent.wav"); },
                "Le fichier son « PATH » est introuvable", ""},
        BadFile{"MissingFolder", [](const TempFolder& d) { return d.path("absent/cue.wav"); },
                "Le fichier son « PATH » est introuvable", ""},
        BadFile{"MissingRelativePathNamedInFull",
                [](const TempFolder&) { return std::string("absent-cue.wav"); },
                "Le fichier son « PATH » est introuvable", ""},
        BadFile{"Directory",
                [](const TempFolder& d) {
                    // On POSIX a folder can be opened for reading, so it is the check on the open
                    // descriptor that refuses it, not the open.
                    fs::create_directory(d.path("folder.wav"));
                    return d.path("folder.wav");
                },
                "Le fichier son « PATH » est illisible : c'est un dossier", ""},
        BadFile{"NamedPipe",
                [](const TempFolder& d) {
                    // Nothing opens the other end, so a plain blocking open of this pipe would
                    // hang the test.
                    if (mkfifo(d.path("pipe.wav").c_str(), 0600) != 0)
                        throw std::runtime_error(std::strerror(errno));
                    return d.path("pipe.wav");
                },
                "Le fichier son « PATH » est illisible : ", "fichier ordinaire"},
        BadFile{"OneByteOverTheFileLimit",
                [](const TempFolder& d) {
                    const std::string path = d.write("huge.wav", wave_file(Format{}, good_samples));
                    // The file stays a good wave at its start and gains zeros up to one byte past
                    // the limit. The size is refused before anything is read.
                    fs::resize_file(path, 4u * 1024 * 1024 + 1); // sparse: costs no disk
                    return path;
                },
                "Le fichier son « PATH » est trop volumineux (4194305 octets, au plus 4194304)",
                ""},
        BadFile{"LongerThanFiveSeconds", wave({.rate = 1, .bits = 8}, std::string(100, char(0x80))),
                "Le fichier son « PATH » est trop long (100,0 s, au plus 5 s)", ""},
        BadFile{"JustOverFiveSeconds", wave({.rate = 8000}, pcm16(ramp(1000, 1, 40800))),
                "Le fichier son « PATH » est trop long (5,1 s, au plus 5 s)", ""},
        // Mu-law doubles in size when read: one sample over 2 MiB once decoded, in 2.7 s.
        BadFile{"OneSampleOverTheDecodedLimit",
                wave({.tag = 7, .channels = 8, .rate = 48000, .bits = 8},
                     std::string(1024 * 1024 + 8, '\xff')),
                "Le fichier son « PATH » est trop volumineux une fois décodé (2097168 octets, au "
                "plus 2097152)",
                ""},
        BadFile{"RateOverTheLimit", wave({.rate = 48001}),
                "Le fichier son « PATH » a une fréquence d'échantillonnage trop élevée (48001 Hz, "
                "au plus 48000 Hz)",
                ""},
        BadFile{"Empty", file(""), not_wave, "vide"},
        BadFile{"Text", file("Ceci n'est pas un son.\n"), not_wave, "not a Waveform file"},
        BadFile{"WrongMagic", file(good_wave_with(0, "RIFX")), not_wave, "not a Waveform file"},
        BadFile{"RiffButNotWave", file(good_wave_with(8, "AVI ")), not_wave, "not WAVE"},
        BadFile{"CutInsideFmtChunk", file(wave_file(Format{}, good_samples).substr(0, 26)),
                not_wave, "bloc « fmt  » tronqué : 16 octets annoncés, 6 présents"},
        BadFile{"DataShorterThanAnnounced",
                file(wave_file(Format{}, good_samples).substr(0, 44 + 100)), not_wave,
                "données tronquées : 8820 octets annoncés, 100 présents"},
        BadFile{"DataAnnouncing4GiB", wave({}, good_samples, 0xfffffff0u), not_wave,
                "données tronquées"},
        // SDL blamed a missing data chunk for these.
        BadFile{"FmtChunkAnnouncing4GiB", file(good_wave_with(16, "\xf0\xff\xff\xff")), not_wave,
                "bloc « fmt  » tronqué : 4294967280 octets annoncés, 8844 présents"},
        BadFile{"ChunkBeforeFmtAnnouncing4GiB", file(good_wave_after("LIST", 0xfffffff0u)),
                not_wave, "bloc « LIST » tronqué"},
        BadFile{"ChunkBeforeFmtWithUnprintableName", file(good_wave_after("\x01IS\x7f", 99999)),
                not_wave, "bloc « ?IS? » tronqué"},
        BadFile{"NoSamples", wave({}, ""), not_wave, "aucun échantillon"},
        BadFile{"ZeroChannels", wave({.channels = 0}), not_wave, "channels"},
        BadFile{"ZeroRate", wave({.rate = 0}), not_wave, "sample rate"},
        BadFile{"ZeroBlockAlign", wave({.block_align = 0}), not_wave, "block"},
        BadFile{"TwelveBitPcm", wave({.bits = 12}), not_wave, "12"},
        BadFile{"Mp3Encoding", wave({.tag = 0x55}), not_wave, "MPEG"},
        BadFile{"GsmEncoding", wave({.tag = 0x31}), not_wave, "0x0031"},
        BadFile{"RateTooHighForTheOutput", wave({.rate = 5'000'000}),
                "Le fichier son « PATH » a une fréquence d'échantillonnage trop élevée (", ""},
        BadFile{"NineChannels", wave({.channels = 9}), refused, "channels"}),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

// An output with many channels at a high rate makes a short file a large sound.
TEST_F(AudioTest, SoundTooLargeForAWideOutputIsRefusedBeforeConverting) {
    const std::string fits = dir.write("fits.wav", mono16_wave(ramp(1000, 1, 22050)));    // 0.5 s
    // At 192 kHz on eight channels this becomes 288000 frames of 16 bytes, 4608000 in all and over
    // the limit of 4194304. The file itself is only about 132 kB and 1.5 s, so it passes the
    // checks made before the conversion.
    const std::string over = dir.write("over.wav", mono16_wave(ramp(1000, 1, 66150)));    // 1.5 s
    WavePlayer player;
    player.open_output(192000, 8);
    const SDL_AudioSpec& out = player.output_spec();
    // SDL may change the rate or the channels it was asked for, and the sizes below hold for these
    // values only.
    ASSERT_EQ(out.freq, 192000);
    ASSERT_EQ(out.channels, 8);
    player.open(fits); // 96000 frames of 16 bytes: 1.5 MB
    EXPECT_TRUE(player.has_sound());
    try {
        player.open(over);
        FAIL() << "open() accepted a sound of 4.6 MB once converted";
    } catch (const WaveError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Le fichier son « " + over +
                      " » est trop volumineux une fois converti pour la sortie audio (4608000 "
                      "octets, au plus 4194304)");
    }
    // The sound that fitted is gone too: open() gives it up before it reads the new file.
    EXPECT_FALSE(player.has_sound());
}

} // namespace
