// keypad-board: keypad-replay's arguments, input and output, but the script is
// played by the firmware on QEMU's lm3s811evb, fed to it through UART0.
//
// The whole script is checked here first, with keypad-replay's own reader, so
// that a bad line is refused the same way; then QEMU starts with the image of
// the variant and the script goes to the board line by line, as fast as the
// board takes it. What the board prints comes out unchanged. See LINK.md.

#include "session/script.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* usage =
    "usage: keypad-board --variant 1|2 [--state] [--stack] [--cost] [FILE]\n"
    "       keypad-board --variant 1|2 --live [--panel] [--state] [--stack]\n";

constexpr const char* help =
    "Plays a script of timed user actions, from FILE or standard input (no FILE or\n"
    "\"-\"), on the keypad's firmware in QEMU's lm3s811evb board, and prints what\n"
    "the board prints: the same lines as keypad-replay. --state adds the keypad's\n"
    "state record at the end, --stack the deepest stack the board used, in bytes,\n"
    "--cost the instructions the keypad took per run of ticks and per release step\n"
    "(\"cost tick|release CALLS MEAN MAX\").\n"
    "\n"
    "The whole script is checked first; a bad line is reported as \"line N: ...\"\n"
    "with exit status 2. The images come from ../share/pavenor/firmware beside this\n"
    "program; qemu-system-arm must be in PATH.\n"
    "\n"
    "With --live, each line of standard input is an event that happens when it\n"
    "arrives (\"press 3\", \"release\", \"type TEXT\", \"stop\", \"quit\", \"sound off\",\n"
    "\"sound on\"), and the board stamps its output with its own clock, in\n"
    "milliseconds since the start. With --panel, standard input is also the panel\n"
    "that plays the cues: it answers each \"<ms> cue N\" with \"ack N ok\" or\n"
    "\"ack N failed\" within a second, before any other line, and each\n"
    "\"<ms> cue N failed\" with \"ack N shown\" once its error box is closed.\n";

// Longer than any silence of a working board: a script's pauses take it microseconds.
constexpr auto default_silence_limit = std::chrono::milliseconds(10'000);

struct Options {
    const keypad::Variante* variante = nullptr;
    bool state = false;
    bool stack = false;
    bool cost = false;
    bool live = false;
    bool panel = false; // live: standard input answers the cues
    std::string file = "-";
    std::chrono::milliseconds silence_limit = default_silence_limit;
};

bool parse_arguments(int argc, char** argv, Options& options) {
    bool have_file = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--variant" && i + 1 < argc) {
            const std::string_view value = argv[++i];
            options.variante = value == "1"   ? &keypad::variante_1
                               : value == "2" ? &keypad::variante_2
                                              : nullptr;
            if (!options.variante) {
                std::cerr << "keypad-board: unknown variant \"" << value << "\" (1 or 2)\n";
                return false;
            }
        } else if (arg == "--state") {
            options.state = true;
        } else if (arg == "--stack") {
            options.stack = true;
        } else if (arg == "--cost") {
            options.cost = true;
        } else if (arg == "--live") {
            options.live = true;
        } else if (arg == "--panel") {
            options.panel = true;
        } else if (arg == "--silence-limit" && i + 1 < argc) {
            // Not in the help: lets the tests reach the bound quickly.
            const std::string_view value = argv[++i];
            long long ms = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
            if (error != std::errc() || end != value.data() + value.size() || ms <= 0) {
                std::cerr << "keypad-board: bad --silence-limit \"" << value << "\" (milliseconds)\n";
                return false;
            }
            options.silence_limit = std::chrono::milliseconds(ms);
        } else if ((arg == "-" || !arg.starts_with("-")) && !have_file) {
            options.file = arg;
            have_file = true;
        } else {
            std::cerr << "keypad-board: unexpected argument \"" << arg << "\"\n";
            return false;
        }
    }
    if (options.panel && !options.live) {
        std::cerr << "keypad-board: --panel goes with --live\n";
        return false;
    }
    if (options.live && have_file) {
        std::cerr << "keypad-board: --live reads standard input, not a file\n";
        return false;
    }
    if (!options.variante) std::cerr << "keypad-board: --variant is required\n";
    return options.variante != nullptr;
}

// A failure that ends the run with exit status 1; what() is the message.
struct Failure {
    std::string message;
};

// The image of a variant, found from this program's own place.
fs::path image_path(int variant) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) throw Failure{"cannot find its own place: " + error.message()};
    const fs::path image = self.parent_path().parent_path() / "share" / "pavenor" / "firmware" /
                           ("firmware-" + std::to_string(variant) + ".bin");
    if (!fs::is_regular_file(image, error))
        throw Failure{"no firmware image for variant " + std::to_string(variant) + ": " +
                      image.string() + " is missing"};
    return image;
}

std::string find_in_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (true) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        const std::string candidate = std::string(dir.empty() ? "." : dir) + '/' + std::string(program);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == dirs.npos) break;
        dirs.remove_prefix(colon + 1);
    }
    throw Failure{std::string(program) +
                  " not found in PATH: it runs the board (Debian package qemu-system-arm)"};
}

void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// QEMU with the board's UART0 on its standard input and output; killed when
// this object goes, and by the kernel when this process dies first.
class Qemu {
  public:
    Qemu(const std::string& qemu, const fs::path& image, bool live) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
            throw Failure{std::string("cannot make pipes: ") + std::strerror(errno)};
        // A script's time runs as fast as the board sleeps through it; live, in step with ours.
        const char* icount = live ? "shift=4,sleep=on" : "shift=4,sleep=off";
        const std::string kernel = image.string();
        const char* argv[] = {qemu.c_str(), "-M", "lm3s811evb", "-nodefaults", "-display", "none",
                              "-chardev", "stdio,id=uart,signal=off", "-serial", "chardev:uart",
                              "-icount", icount, "-kernel", kernel.c_str(), nullptr};
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) throw Failure{std::string("cannot start QEMU: ") + std::strerror(errno)};
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::execv(argv[0], const_cast<char* const*>(argv));
            const char* why = std::strerror(errno);
            [[maybe_unused]] auto ignored = ::write(2, why, std::strlen(why));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        to_board = in[1];
        from_board = out[0];
        errors = err[0];
        set_nonblocking(to_board);
        set_nonblocking(from_board);
        set_nonblocking(errors);
    }
    Qemu(const Qemu&) = delete;
    Qemu& operator=(const Qemu&) = delete;
    ~Qemu() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        for (int fd : {to_board, from_board, errors})
            if (fd >= 0) ::close(fd);
    }

    void close_input() {
        ::close(to_board);
        to_board = -1;
    }

    int to_board = -1, from_board = -1, errors = -1;

  private:
    pid_t pid_ = -1;
};

std::string seconds(std::chrono::milliseconds ms) {
    const long long count = ms.count();
    return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

// The lines that go to the board: the header, then the script's actions or
// the live events, then "end".
class Feed {
  public:
    explicit Feed(std::string header) : header_(std::move(header)) {}
    virtual ~Feed() = default;
    // The header line, as soon as the board is ready.
    void start(std::string& out) { out += header_; }
    // More bytes to send into `out`; false once nothing more will come.
    virtual bool more(std::string& out) = 0;
    // A descriptor to wait on for more, or -1.
    virtual int wait_fd() const { return -1; }

  private:
    std::string header_;
};

class ScriptFeed final : public Feed {
  public:
    ScriptFeed(session::ScriptInput& script, std::string header)
        : Feed(std::move(header)), script_(script) {}
    bool more(std::string& out) override {
        session::Action action;
        for (int i = 0; i < 64; ++i) {
            if (!script_.next(action)) {
                out += "end\n";
                return false;
            }
            out += session::format_line(action);
            // The board drops one CR at a line's end, as the reader here did.
            if (action.kind == session::Kind::type && action.text.ends_with('\r')) out += '\r';
            out += '\n';
        }
        return true;
    }

  private:
    session::ScriptInput& script_;
};

class LiveFeed final : public Feed {
  public:
    explicit LiveFeed(std::string header) : Feed(std::move(header)) { set_nonblocking(0); }
    // Whole lines only: the board never sees half a line wait for the rest.
    bool more(std::string& out) override {
        char buffer[4096];
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got > 0) {
            partial_.append(buffer, static_cast<std::size_t>(got));
            const std::size_t end = partial_.rfind('\n');
            if (end != partial_.npos) {
                out.append(partial_, 0, end + 1);
                partial_.erase(0, end + 1);
            } else if (partial_.size() > 4096) {
                // Far longer than any line the board takes: it says so once it ends.
                out += partial_;
                partial_.clear();
            }
            return true;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        // The end of our input ends the session, with its last line if unterminated.
        if (!partial_.empty()) out += partial_ + '\n';
        out += "end\n";
        return false;
    }
    int wait_fd() const override { return 0; }

  private:
    std::string partial_;
};

// Under -icount shift=4 an instruction takes 16 ns of the board's time, and a
// cycle of its 50 MHz clock 20 ns: instructions = cycles * 20 / 16.
// "cost WHAT CALLS CYCLES MAX" -> "cost WHAT CALLS MEAN MAX", in instructions.
std::string instructions(std::string_view line) {
    long long calls = 0, cycles = 0, max = 0;
    char what[16] = {};
    const std::string text(line);
    if (std::sscanf(text.c_str(), "cost %15s %lld %lld %lld", what, &calls, &cycles, &max) != 4)
        return text;
    const auto insns = [](double c) { return std::to_string(std::llround(c * 20.0 / 16.0)); };
    return std::string("cost ") + what + ' ' + std::to_string(calls) + ' ' +
           insns(calls ? double(cycles) / double(calls) : 0.0) + ' ' + insns(double(max));
}

// Runs one session on the board; the board's lines go to standard output.
void run_board(Qemu& qemu, int variant, Feed& feed, std::chrono::milliseconds silence_limit,
               bool live) {
    std::string to_send, received, qemu_errors;
    bool ready = false, feed_open = true, done = false;
    auto last_heard = Clock::now();
    // QEMU's own complaint, when it made one: its first line that names it.
    const auto qemu_said = [&] {
        std::size_t at = qemu_errors.find("qemu");
        if (at == qemu_errors.npos) return std::string();
        const std::size_t end = qemu_errors.find('\n', at);
        return " (QEMU: " + qemu_errors.substr(at, end == qemu_errors.npos ? end : end - at) + ")";
    };

    while (!done) {
        if (ready && feed_open && to_send.size() < 4096 && feed.wait_fd() < 0)
            feed_open = feed.more(to_send);
        pollfd fds[4];
        nfds_t n = 0;
        fds[n++] = {qemu.from_board, POLLIN, 0};
        fds[n++] = {qemu.errors, POLLIN, 0};
        const bool sending = ready && !to_send.empty() && qemu.to_board >= 0;
        if (sending) fds[n++] = {qemu.to_board, POLLOUT, 0};
        const bool waiting_input = ready && feed_open && feed.wait_fd() >= 0 && to_send.size() < 4096;
        if (waiting_input) fds[n++] = {feed.wait_fd(), POLLIN, 0};
        const auto left = silence_limit - (Clock::now() - last_heard);
        const int timeout = static_cast<int>(
            std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
        // Live, the board may rightly stay quiet while the user does nothing.
        const bool bounded = !live || !ready;
        if (::poll(fds, n, bounded ? timeout : -1) < 0 && errno != EINTR)
            throw Failure{std::string("poll failed: ") + std::strerror(errno)};

        char buffer[4096];
        ssize_t got;
        while ((got = ::read(qemu.errors, buffer, sizeof buffer)) > 0)
            qemu_errors.append(buffer, static_cast<std::size_t>(got));
        bool board_ended = false;
        while ((got = ::read(qemu.from_board, buffer, sizeof buffer)) > 0) {
            received.append(buffer, static_cast<std::size_t>(got));
            last_heard = Clock::now();
        }
        if (got == 0) board_ended = true;

        std::size_t start = 0, end;
        while (!done && (end = received.find('\n', start)) != received.npos) {
            const std::string_view line(received.data() + start, end - start);
            start = end + 1;
            if (!ready) {
                const std::string expected = "ready variant " + std::to_string(variant);
                if (line != expected)
                    throw Failure{"the board did not start: it said \"" + std::string(line) +
                                  "\" instead of \"" + expected + "\"" + qemu_said()};
                ready = true;
                feed.start(to_send);
            } else if (line == "done") {
                done = true;
            } else if (line.starts_with("cost ")) {
                std::cout << instructions(line) << '\n';
            } else if (line.starts_with("fault ") || line.find(" error ") != line.npos ||
                       line.starts_with("error ")) {
                if (feed.wait_fd() >= 0 && !line.starts_with("fault ")) {
                    std::cout << line << '\n' << std::flush; // live: the user's line was refused
                    continue;
                }
                throw Failure{"the board failed: " + std::string(line)};
            } else {
                std::cout << line << '\n';
                if (live) std::cout.flush();
            }
        }
        received.erase(0, start);
        if (done) break;
        if (board_ended)
            throw Failure{std::string("QEMU stopped before the board was done") + qemu_said()};

        if (sending) {
            // Whole lines while they fit in a pipe's atomic write.
            std::size_t size = std::min<std::size_t>(to_send.size(), PIPE_BUF);
            const std::size_t end = to_send.rfind('\n', size - 1);
            if (end != to_send.npos) size = end + 1;
            const ssize_t put = ::write(qemu.to_board, to_send.data(), size);
            if (put > 0) to_send.erase(0, static_cast<std::size_t>(put));
            else if (put < 0 && errno != EAGAIN && errno != EINTR)
                throw Failure{std::string("cannot write to QEMU: ") + std::strerror(errno) +
                              qemu_said()};
        }
        if (waiting_input) feed_open = feed.more(to_send);

        if (bounded && Clock::now() - last_heard >= silence_limit)
            throw Failure{std::string(ready ? "the board said nothing for " : "the board did not start within ") +
                          seconds(silence_limit) + qemu_said()};
    }
    std::cout.flush();
}

std::string header(const Options& options) {
    std::string line = options.live ? "live" : "script";
    if (options.live && !options.panel) line += " noack";
    if (options.state) line += " state";
    if (options.cost) line += " cost";
    if (options.stack) line += " stack";
    return line + '\n';
}

int run(const Options& options) {
    const bool from_stdin = options.file == "-";
    const std::string name = from_stdin ? "standard input" : options.file;
    std::FILE* in = nullptr;
    if (!options.live) {
        in = from_stdin ? stdin : std::fopen(options.file.c_str(), "rb");
        if (!in) {
            std::cerr << "keypad-board: cannot open " << name << ": " << std::strerror(errno) << '\n';
            return 1;
        }
    }
    std::optional<session::ScriptInput> script;
    try {
        if (in) script.emplace(in, name, *options.variante);
    } catch (const session::ScriptError& error) {
        std::cerr << error.what() << '\n';
        return 2;
    } catch (const session::InputError& error) {
        std::cerr << "keypad-board: " << error.what() << '\n';
        return 1;
    }

    try {
        const int variant = options.variante->numero;
        const fs::path image = image_path(variant);
        Qemu qemu(find_in_path("qemu-system-arm"), image, options.live);
        if (options.live) {
            LiveFeed feed(header(options));
            run_board(qemu, variant, feed, options.silence_limit, true);
        } else {
            ScriptFeed feed(*script, header(options));
            run_board(qemu, variant, feed, options.silence_limit, false);
        }
    } catch (const Failure& failure) {
        std::cout.flush();
        std::cerr << "keypad-board: " << failure.message << '\n';
        return 1;
    } catch (const session::InputError& error) {
        std::cout.flush();
        std::cerr << "keypad-board: " << error.what() << '\n';
        return 1;
    }
    if (in && !from_stdin) std::fclose(in);
    if (!std::cout) {
        std::cerr << "keypad-board: cannot write the output\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::cout << usage << '\n' << help;
        return 0;
    }
    Options options;
    if (!parse_arguments(argc, argv, options)) {
        std::cerr << usage;
        return 2;
    }
    try {
        return run(options);
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << "keypad-board: " << error.what() << '\n';
        return 1;
    }
}
