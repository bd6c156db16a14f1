// keypad-board: keypad-replay's arguments, input and output, but the script is
// played by the keypad's firmware on an emulated board, fed to it over the
// board's serial port.
//
// The whole script is checked here first, with keypad-replay's own reader, so
// that a bad line is refused the same way; then QEMU starts with the image of
// the variant and the script goes to the board line by line, as fast as the
// board takes it. The board's lines come out as keypad-replay's would.

#include "session/link.h"
#include "session/script.h"
#include "session/transport.h"
#include "tools/command_line.h"
#include "tools/output.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

namespace link = session::link;
namespace transport = session::transport;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view usage =
    "usage: keypad-board --variant 1|2 [--machine M] [--state] [--stack] [--cost] [FILE]\n"
    "       keypad-board --variant 1|2 [--machine M] --live [--panel] [--state] [--stack]\n";

constexpr std::string_view help =
    "Plays a script of timed user actions, from FILE or standard input (no FILE or\n"
    "\"-\"), on the keypad's firmware in a board that QEMU emulates, and prints\n"
    "what the board prints: the same lines as keypad-replay. --machine names the\n"
    "board: lm3s811evb (the default), stm32vldiscovery or microbit. --state adds\n"
    "the keypad's state record at the end.\n"
    "\n"
    "--stack adds the deepest stack the board used, in bytes, and --cost the\n"
    "instructions the keypad took per run of ticks and per release step (\"cost\n"
    "tick|release CALLS MEAN MAX\"). Only measuring images answer them: the build\n"
    "tree's measure/bin/keypad-board uses those.\n"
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
    "\"ack N failed\" within a second, and each \"<ms> cue N failed\" with\n"
    "\"ack N shown\" once its error box is closed.\n";

// Longer than any silence of a working board that has work: a script's pauses
// take it microseconds, and a live board answers a ping at once.
constexpr milliseconds default_silence_limit{10'000};
// A live board that has said nothing for this long is asked for a sign of life.
constexpr milliseconds quiet{1'000};
// No line of a working board is longer.
constexpr std::size_t longest_board_line = 1024;
// Board lines kept for standard output before the board is read no more.
constexpr std::size_t output_backlog = 64 * 1024;

struct Options {
    tools::CommandLine line;
    const transport::Machine* machine = &transport::machines[0];
    bool stack = false, cost = false, live = false, panel = false;
    milliseconds silence_limit = default_silence_limit;
};

// A failure that ends the run with exit status 1; the message says why.
struct Failure {
    std::string message;
};

std::string echoed(std::string_view bytes) {
    session::TextBuffer<256> text;
    return std::string(text.echo(bytes).view());
}

std::string seconds(milliseconds ms) {
    const long long count = ms.count();
    return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

// Under -icount shift=4 an instruction takes 16 ns of the board's time, and a
// cycle of a clock of F Hz 10^9 / F ns: instructions = cycles * 62,500,000 / F.
// "cost WHAT CALLS CYCLES MAX" -> "cost WHAT CALLS MEAN MAX", in instructions.
std::string instructions(std::string_view rest, std::uint32_t clock_hz) {
    long long calls = 0, cycles = 0, max = 0;
    char what[16] = {};
    const std::string text(rest);
    if (std::sscanf(text.c_str(), "%15s %lld %lld %lld", what, &calls, &cycles, &max) != 4)
        return "cost " + text;
    const long long hz = clock_hz;
    const auto insns = [&](long long c, long long n) {
        return std::to_string((c * 62'500'000 + n * hz / 2) / (n * hz));
    };
    return std::string("cost ") + what + ' ' + std::to_string(calls) + ' ' +
           (calls ? insns(cycles, calls) : "0") + ' ' + insns(max, 1);
}

// Whether the line holds only text: no control byte, valid UTF-8.
bool printable(std::string_view line) {
    while (!line.empty()) {
        const std::size_t length = session::utf8_length(line);
        const auto lead = static_cast<unsigned char>(line[0]);
        if (length == 0 || lead < 0x20 || lead == 0x7F) return false;
        line.remove_prefix(length);
    }
    return true;
}

// The lines that go to the board after its header: a script's actions, or
// the live events of standard input; then "end".
class Feed {
  public:
    virtual ~Feed() = default;
    // More bytes into `out`; false once "end" has gone into it.
    virtual bool more(std::string& out) = 0;
    // A descriptor to wait on for more, or -1.
    virtual int wait_fd() const { return -1; }
};

class ScriptFeed final : public Feed {
  public:
    explicit ScriptFeed(session::ScriptInput& script) : script_(script) {}
    bool more(std::string& out) override {
        session::Action action;
        for (int i = 0; i < 64; ++i) {
            if (!script_.next(action)) {
                out.append(link::end).append("\n");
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

// Standard input as it comes: the board reads it line by line, and says
// "line too long" of a line it cannot hold.
class LiveFeed final : public Feed {
  public:
    LiveFeed() { ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK); }
    bool more(std::string& out) override {
        char buffer[4096];
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got > 0) {
            out.append(buffer, std::size_t(got));
            line_start_ = buffer[got - 1] == '\n';
            return true;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        // The end of our input ends the session, with its last line if unterminated.
        if (!line_start_) out += '\n';
        out.append(link::end).append("\n");
        line_start_ = true;
        return false;
    }
    int wait_fd() const override { return 0; }
    // Whether what went so far ends a line: only then may a ping go in.
    bool line_start() const { return line_start_; }

  private:
    bool line_start_ = true;
};

class Run {
  public:
    Run(const Options& options, transport::Qemu& qemu, Feed& feed, LiveFeed* live)
        : options_(options), qemu_(qemu), feed_(feed), live_(live), framer_(longest_board_line) {
        out_.set_unbuffered(options.live);
    }
    void go();

  private:
    void read_board();
    void board_line(std::string_view line);
    void send();
    void watch(Clock::time_point now);
    [[noreturn]] void fail(const std::string& why);

    const Options& options_;
    transport::Qemu& qemu_;
    Feed& feed_;
    LiveFeed* live_;
    transport::LineFramer framer_;
    tools::StandardOutput out_{"keypad-board"};
    std::string to_send_;
    bool ready_ = false, feed_open_ = true, done_ = false, board_ended_ = false;
    bool measured_ = false; // a cost or stack line came
    int queued_ = 0; // bytes sent that the board has yet to take
    Clock::time_point progress_ = Clock::now(), heard_ = progress_, sent_ = progress_;
    int pings_ = 0;
};

void Run::fail(const std::string& why) {
    out_.flush();
    const auto ending = qemu_.ended(board_ended_ ? 500 : 0);
    if (!ending) throw Failure{why};
    const std::string how = !ending->said.empty() ? ending->said
                            : ending->signalled  ? "killed by signal " + std::to_string(ending->number)
                                                 : "status " + std::to_string(ending->number);
    throw Failure{why + " (QEMU: " + how + ")"};
}

void Run::go() {
    while (!done_) {
        const bool backlog = out_.kept().size() >= output_backlog;
        if (ready_ && feed_open_ && to_send_.size() < 4096 && feed_.wait_fd() < 0)
            feed_open_ = feed_.more(to_send_);
        pollfd fds[5];
        nfds_t n = 0;
        fds[n++] = {backlog ? -1 : qemu_.from_board(), POLLIN, 0};
        fds[n++] = {qemu_.errors(), POLLIN, 0};
        fds[n++] = {ready_ && !to_send_.empty() ? qemu_.to_board() : -1, POLLOUT, 0};
        const bool take_input = ready_ && feed_open_ && feed_.wait_fd() >= 0 && to_send_.size() < 4096;
        fds[n++] = {take_input ? feed_.wait_fd() : -1, POLLIN, 0};
        fds[n++] = {out_.kept().empty() ? -1 : 1, POLLOUT, 0};
        const int wait = int(std::min(quiet / 2, std::chrono::duration_cast<milliseconds>(options_.silence_limit / 4)).count());
        if (::poll(fds, n, std::max(1, wait)) < 0 && errno != EINTR)
            throw Failure{std::string("poll failed: ") + std::strerror(errno)};

        qemu_.drain_errors();
        if (fds[4].revents) out_.write_some();
        if (!backlog) read_board();
        if (done_) break;
        if (fds[2].revents) send();
        if (fds[3].revents) feed_open_ = feed_.more(to_send_);
        watch(Clock::now());
    }
    out_.flush();
}

void Run::read_board() {
    const transport::Read read = transport::read_into(qemu_.from_board(), framer_, 64 * 1024).state;
    if (read == transport::Read::some) progress_ = heard_ = Clock::now();
    std::string_view line;
    transport::LineFramer::Got got;
    while (!done_ && (got = framer_.next(line)) != transport::LineFramer::Got::nothing) {
        if (got == transport::LineFramer::Got::too_long)
            fail("the board sent a line of more than " + std::to_string(longest_board_line) + " bytes");
        board_line(line);
    }
    if (done_) return;
    if (read == transport::Read::closed || read == transport::Read::failed) {
        board_ended_ = true;
        fail("QEMU stopped before the board was done");
    }
}

void Run::board_line(std::string_view line) {
    if (link::was_cut(line)) return; // the fault line follows
    link::BoardLine decoded;
    if (!printable(line) || !link::decode_board(line, decoded))
        fail("the board sent a line outside its link: \"" + echoed(line) + "\"");
    if (!ready_) {
        const long long variant = options_.line.variante->numero;
        if (decoded.word == link::Word::fault) fail("the board failed: " + std::string(line));
        if (decoded.word != link::Word::ready || decoded.number != variant)
            fail("the board did not start: it said \"" + echoed(line) + "\" instead of \"ready variant " +
                 std::to_string(variant) + "\"");
        ready_ = true;
        session::TextBuffer<64> header;
        link::encode({options_.live, options_.live && !options_.panel, options_.line.state, options_.stack,
                      options_.cost},
                     header);
        to_send_.append(header.view()).append("\n");
        return;
    }
    switch (decoded.word) {
    case link::Word::done:
        if ((options_.cost || options_.stack) && !measured_)
            fail("the board measured nothing: its image leaves measuring out (the build tree's "
                 "measure/bin/keypad-board uses images that measure)");
        done_ = true;
        return;
    case link::Word::ready: fail("the board restarted");
    case link::Word::fault: fail("the board failed: " + std::string(line));
    case link::Word::cost:
        measured_ = true;
        out_.write(instructions(decoded.text, options_.machine->clock_hz) + '\n');
        return;
    case link::Word::stack: measured_ = true; break;
    case link::Word::received:
        std::cerr << "keypad-board: the board's receiver lost bytes: " << decoded.text << '\n';
        return;
    case link::Word::error:
        // Live, the user's line was refused; a script's lines were all checked here.
        if (!options_.live) fail("the board failed: " + std::string(line));
        break;
    case link::Word::pong:
        if (pings_ > 0) {
            --pings_;
            return;
        }
        break;
    default: break;
    }
    out_.write(line);
    out_.write("\n");
}

void Run::send() {
    // Whole lines while they fit in a pipe's atomic write.
    std::size_t size = std::min<std::size_t>(to_send_.size(), PIPE_BUF);
    const ssize_t put = ::write(qemu_.to_board(), to_send_.data(), size);
    if (put > 0) {
        to_send_.erase(0, std::size_t(put));
        sent_ = Clock::now();
        queued_ += int(put);
    } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
        board_ended_ = true;
        fail(std::string("cannot write to QEMU: ") + std::strerror(errno));
    }
}

// The board's silence counts only while it has work and nothing of ours holds
// it back: taking what it is fed is progress, and so is a reader of our output
// that is slow to take it. A live board with nothing to do is asked for a sign
// of life.
void Run::watch(Clock::time_point now) {
    if (out_.kept().size() >= output_backlog) progress_ = now;
    // The pipe to QEMU holds what the board has not read yet; QEMU reads it a
    // byte at a time, as the board's UART takes them.
    int queued = 0;
    if (::ioctl(qemu_.to_board(), FIONREAD, &queued) == 0) {
        if (queued < queued_) progress_ = now;
        queued_ = queued;
    }
    if (live_ && ready_ && to_send_.empty()) {
        if (pings_ == 0 && live_->line_start() && now - heard_ >= quiet && now - sent_ >= quiet) {
            to_send_.append(link::ping).append("\n");
            ++pings_;
            progress_ = now;
        } else if (pings_ == 0) {
            progress_ = now; // the user does nothing, and the board need not either
        }
    }
    if (now - progress_ >= options_.silence_limit)
        fail(std::string(ready_ ? "the board said nothing for " : "the board did not start within ") +
             seconds(options_.silence_limit));
}

std::string qemu_failure(const transport::Qemu::Failure& failure) {
    using F = transport::Qemu::Failure;
    switch (failure.what) {
    case F::not_found:
        return failure.program + " not found in PATH: it runs the board (Debian package qemu-system-arm)";
    case F::no_pipe: return std::string("cannot make pipes: ") + std::strerror(failure.error);
    case F::no_fork: return std::string("cannot start QEMU: ") + std::strerror(failure.error);
    case F::no_exec: return "cannot run " + failure.program + ": " + std::strerror(failure.error);
    }
    return "cannot start QEMU";
}

// The variant's image for the machine, checked whole before QEMU starts.
std::string image_for(std::string_view machine, int variant) {
    const std::string folder = transport::own_folder();
    if (folder.empty()) throw Failure{"cannot find its own place: /proc/self/exe is unreadable"};
    const std::string image =
        transport::firmware_folder(folder) + '/' + transport::image_name(machine, variant);
    const transport::ImageCheck check = transport::check_image(image);
    switch (check.state) {
    case transport::Image::whole: return image;
    case transport::Image::missing:
        throw Failure{"no firmware image for variant " + std::to_string(variant) + ": " + image + " is missing"};
    case transport::Image::unreadable:
        throw Failure{"cannot read the firmware image " + image + ": " + std::strerror(check.error)};
    case transport::Image::damaged:
        throw Failure{"the firmware image " + image +
                      " is damaged (its checksum does not match): build or install it again"};
    }
    return image;
}

int play(const Options& options, std::optional<session::ScriptInput>& script) {
    const std::string image = image_for(options.machine->name, options.line.variante->numero);
    try {
        transport::Qemu qemu("qemu-system-arm", options.machine->name, image,
                             options.live ? transport::Timing::live : transport::Timing::script);
        if (options.live) {
            LiveFeed feed;
            Run(options, qemu, feed, &feed).go();
        } else {
            ScriptFeed feed(*script);
            Run(options, qemu, feed, nullptr).go();
        }
    } catch (const transport::Qemu::Failure& failure) {
        throw Failure{qemu_failure(failure)};
    }
    return 0;
}

int run(const Options& options) {
    const bool from_stdin = options.line.file == "-";
    const std::string name = from_stdin ? "standard input" : options.line.file;
    std::FILE* in = nullptr;
    if (!options.live) {
        in = from_stdin ? stdin : std::fopen(options.line.file.c_str(), "rb");
        if (!in) {
            std::cerr << "keypad-board: cannot open " << name << ": " << std::strerror(errno) << '\n';
            return 1;
        }
    }
    std::optional<session::ScriptInput> script;
    try {
        if (in) script.emplace(in, name, *options.line.variante);
        return play(options, script);
    } catch (const session::ScriptError& error) {
        std::cerr << error.what() << '\n';
        return 2;
    } catch (const session::InputError& error) {
        std::cerr << "keypad-board: " << error.what() << '\n';
        return 1;
    } catch (const Failure& failure) {
        std::cerr << "keypad-board: " << failure.message << '\n';
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    // A write to a QEMU that just died must fail, not end this program;
    // standard output's own failure is handled where it is written.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    const tools::Flag flags[] = {{"--stack", &options.stack},
                                 {"--cost", &options.cost},
                                 {"--live", &options.live},
                                 {"--panel", &options.panel}};
    // Not in the help: lets the tests reach the bound quickly.
    const tools::Valued valued[] = {{"--machine", "lm3s811evb, stm32vldiscovery or microbit",
                                     [&](std::string_view value) {
                                         options.machine = transport::find_machine(value);
                                         return options.machine != nullptr;
                                     }},
                                    {"--silence-limit", "milliseconds", [&](std::string_view value) {
                                         long long ms = 0;
                                         const auto [end, error] =
                                             std::from_chars(value.data(), value.data() + value.size(), ms);
                                         options.silence_limit = milliseconds(ms);
                                         return error == std::errc() && end == value.data() + value.size() &&
                                                ms > 0;
                                     }}};
    const tools::Tool tool{"keypad-board", usage, help, flags, valued};
    if (const auto status = tools::parse(argc, argv, tool, options.line)) return *status;
    if (options.panel && !options.live) return tools::usage_error(tool, "--panel goes with --live");
    if (options.live && options.line.file_given)
        return tools::usage_error(tool, "--live reads standard input, not a file");
    // Before any file is opened, which would take its place.
    tools::StandardOutput("keypad-board").check_open();
    try {
        return run(options);
    } catch (const std::exception& error) {
        std::cerr << "keypad-board: " << error.what() << '\n';
        return 1;
    }
}
