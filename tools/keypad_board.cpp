// keypad-board: keypad-replay's arguments, input and output, but the script is
// played by the keypad's firmware on a board, fed to it over the board's
// serial port: a board that QEMU emulates, or a real one (--device).
//
// The whole script is checked here first, with keypad-replay's own reader, so
// that a bad line is refused the same way. The link's session is the driver's
// (session/board_driver.h): this program moves bytes between it, the board,
// standard input and standard output, and says in English what went wrong.

#include "session/board_driver.h"
#include "session/boards.h"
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
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

namespace boards = session::boards;
namespace link = session::link;
namespace transport = session::transport;
using session::BoardDriver;
using Event = BoardDriver::Event;
using Ms = BoardDriver::Ms;

constexpr std::string_view usage =
    "usage: keypad-board --variant 1|2 [--machine M | --device PATH] [--images DIR] [--state] [--stack]\n"
    "                    [--cost] [FILE...]\n"
    "       keypad-board --variant 1|2 [--machine M | --device PATH] [--images DIR] --live [--panel]\n"
    "                    [--state] [--stack]\n";

std::string help() {
    return "Plays a script of timed user actions, from FILE or standard input (no FILE or\n"
           "\"-\"), on the keypad's firmware in a board, and prints what the board prints:\n"
           "the same lines as keypad-replay. The board is one that QEMU emulates, --machine\n"
           "naming it: " + boards::names(", ") + " (the first is the default);\n"
           "or, with --device, a real board on that serial port, flashed with the image of\n"
           "the variant, which is reset over the link first. --state adds the keypad's\n"
           "state record at the end. Options take their value as \"--name VALUE\" or\n"
           "\"--name=VALUE\".\n"
           "\n"
           "Several FILEs are played one after the other on the same board, each a\n"
           "session of its own, as keypad-replay would play each: the board is reset over\n"
           "the link between them, and QEMU starts once. All are checked before the\n"
           "first is played.\n"
           "\n"
           "On QEMU the script runs on the board's instruction count, and a 30 s lockout\n"
           "takes milliseconds; on a real board it runs on the board's clock, in real time.\n"
           "\n"
           "--stack adds the deepest stack the board used, in bytes, and --cost (QEMU only)\n"
           "the instructions the keypad took per run of ticks and per release step (\"cost\n"
           "tick|release CALLS MEAN MAX\"). Only measuring images answer them: the build's\n"
           "are in measure/share/pavenor/firmware in the build folder.\n"
           "\n"
           "The whole script is checked first; a bad line is reported as \"line N: ...\"\n"
           "with exit status 2. The images come from ../share/pavenor/firmware beside this\n"
           "program, or from the folder that --images names; qemu-system-arm must be in\n"
           "PATH.\n"
           "\n"
           "With --live, each line of standard input is an event that happens when it\n"
           "arrives (\"press 3\", \"release\", \"type TEXT\", \"stop\", \"quit\", \"sound off\",\n"
           "\"sound on\"), and the board stamps its output with its own clock, in\n"
           "milliseconds since the start; when that clock falls behind the host's, a\n"
           "line on standard error says so. With --panel, standard input is also the\n"
           "panel that plays the cues: it answers each \"<ms> cue N\" with \"ack N ok\" or\n"
           "\"ack N failed\" within a second, and each \"<ms> cue N failed\" with\n"
           "\"ack N shown\" once its error box is closed.\n";
}

// Longer than any silence of a working board that has work: a script's pauses
// take it microseconds on QEMU, and a live board answers a ping at once.
constexpr std::chrono::milliseconds default_silence_limit{10'000};
// Board lines kept for standard output before the board is read no more.
constexpr std::size_t output_backlog = 64 * 1024;

struct Options {
    tools::CommandLine line;
    const boards::Board* board = &boards::default_board;
    bool machine_given = false;
    std::string device, images;
    bool stack = false, cost = false, live = false, panel = false;
    Ms silence_limit = default_silence_limit.count();
};

// A failure that ends the run with exit status 1; the message says why.
struct Failure {
    std::string message;
};

std::string echoed(std::string_view bytes) {
    session::TextBuffer<256> text;
    return std::string(text.echo(bytes).view());
}

std::string seconds(Ms ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

Ms clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The board's end of the link as this program holds it: QEMU's pipes, or a serial port.
struct Wire {
    std::unique_ptr<transport::Qemu> qemu;
    int device = -1;
    std::string device_path;

    ~Wire() {
        if (device >= 0) ::close(device);
    }
    int in() const { return qemu ? qemu->from_board() : device; }
    int out() const { return qemu ? qemu->to_board() : device; }
};

class Run {
  public:
    // After a first session on QEMU, `reset_first`: the board is reset over the link.
    Run(const Options& options, Wire& wire, session::ScriptInput* script, bool reset_first = false);
    void go();

  private:
    static BoardDriver::Settings settings(const Options& options, bool reset_first);
    void feed(Ms now);
    void read_stdin(Ms now);
    void read_board(Ms now);
    void write_board();
    void watch_progress(Ms now);
    void handle_events();
    void handle(const Event& event);
    void line(const Event& event);
    std::string failure(const Event& event) const;
    [[noreturn]] void fail(const std::string& why, bool board_gone = false);

    const Options& options_;
    Wire& wire_;
    session::ScriptInput* script_;
    BoardDriver driver_;
    tools::StandardOutput out_{"keypad-board"};
    session::LineFramer input_{link::max_line_bytes};
    bool input_open_ = true; // the script or standard input has more
    bool done_ = false, measured_ = false;
    int queued_ = 0; // bytes in the pipe to QEMU that the board has yet to take
};

BoardDriver::Settings Run::settings(const Options& options, bool reset_first) {
    BoardDriver::Settings s;
    s.reset_first = reset_first;
    s.variant = options.line.variante->numero;
    s.header = {.live = options.live,
                .noack = options.live && !options.panel,
                .state = options.line.state,
                .stack = options.stack,
                .cost = options.cost};
    s.wire = options.device.empty() ? BoardDriver::Wire::emulated : BoardDriver::Wire::serial;
    s.start_ms = s.answer_ms = s.silence_ms = options.silence_limit;
    return s;
}

Run::Run(const Options& options, Wire& wire, session::ScriptInput* script, bool reset_first)
    : options_(options), wire_(wire), script_(script), driver_(settings(options, reset_first), clock_ms()) {
    out_.set_unbuffered(options.live);
    if (options.live) ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
}

void Run::fail(const std::string& why, bool board_gone) {
    out_.flush();
    const auto ending = wire_.qemu ? wire_.qemu->ended(board_gone ? 500 : 0) : std::nullopt;
    if (!ending) throw Failure{why};
    const std::string how = !ending->said.empty() ? ending->said
                            : ending->signalled  ? "killed by signal " + std::to_string(ending->number)
                                                 : "status " + std::to_string(ending->number);
    throw Failure{why + " (QEMU: " + how + ")"};
}

void Run::go() {
    while (!done_) {
        Ms now = clock_ms();
        feed(now);
        const bool backlog = out_.kept().size() >= output_backlog;
        const bool take_input = options_.live && input_open_ && driver_.in_session() && driver_.wants_more();
        pollfd fds[5] = {{backlog ? -1 : wire_.in(), POLLIN, 0},
                         {wire_.qemu ? wire_.qemu->errors() : -1, POLLIN, 0},
                         {driver_.output().empty() ? -1 : wire_.out(), POLLOUT, 0},
                         {take_input ? 0 : -1, POLLIN, 0},
                         {out_.kept().empty() ? -1 : 1, POLLOUT, 0}};
        const Ms wait = std::clamp<Ms>(driver_.deadline() - now, 1, 500);
        if (::poll(fds, 5, int(wait)) < 0 && errno != EINTR)
            throw Failure{std::string("poll failed: ") + std::strerror(errno)};
        now = clock_ms();
        if (wire_.qemu) wire_.qemu->drain_errors();
        if (fds[4].revents) out_.write_some();
        if (!backlog) read_board(now);
        if (done_) break;
        if (fds[2].revents) write_board();
        if (fds[3].revents) read_stdin(now);
        watch_progress(now);
        driver_.tick(now);
        handle_events();
    }
    out_.flush();
}

// A script's lines as the driver takes them, then the end of the session.
void Run::feed(Ms now) {
    if (!script_ || !input_open_) return;
    session::Action action;
    while (driver_.wants_more()) {
        if (!script_->next(action)) {
            input_open_ = false;
            return driver_.finish(now);
        }
        std::string line = session::format_line(action);
        // The board drops one CR at a line's end, as the reader here did.
        if (action.kind == session::Kind::type && action.text.ends_with('\r')) line += '\r';
        driver_.send_script(line, action.ms, now);
    }
}

// Standard input, a line an event; the board says "line too long" of a line it
// cannot hold, which goes as such.
void Run::read_stdin(Ms now) {
    char buffer[4096];
    const ssize_t got = ::read(0, buffer, sizeof buffer);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got > 0) input_.feed({buffer, std::size_t(got)});
    // The end of the input ends the session, with its last line if unterminated.
    else if (input_.pending() > 0) input_.feed("\n");
    std::string_view line;
    session::LineFramer::Got what;
    while ((what = input_.next(line)) != session::LineFramer::Got::nothing)
        driver_.send(what == session::LineFramer::Got::line ? line : std::string(link::max_line_bytes + 1, ' '),
                     now);
    if (got <= 0) {
        input_open_ = false;
        driver_.finish(now);
    }
}

void Run::read_board(Ms now) {
    std::string bytes;
    const transport::ReadResult read = transport::read_into(wire_.in(), bytes, 64 * 1024);
    if (!bytes.empty()) driver_.received(bytes, now);
    if (read.state == transport::Read::closed || read.state == transport::Read::failed) driver_.closed(now);
    handle_events();
}

void Run::write_board() {
    // Whole lines while they fit in a pipe's atomic write.
    const std::string_view bytes = driver_.output().substr(0, PIPE_BUF);
    const ssize_t put = ::write(wire_.out(), bytes.data(), bytes.size());
    if (put > 0) {
        driver_.written(std::size_t(put));
    } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
        const std::string error = std::strerror(errno);
        fail(wire_.qemu ? "cannot write to QEMU: " + error
                        : "cannot write to the serial port " + echoed(wire_.device_path) + ": " + error,
             true);
    }
}

// The board's silence does not count while it takes what it is fed, nor
// while the reader of our output is slow to take it.
void Run::watch_progress(Ms now) {
    if (out_.kept().size() >= output_backlog) driver_.progress(now);
    // The pipe to QEMU holds what the board has not read yet; QEMU reads it a
    // byte at a time, as the board's UART takes them.
    int queued = 0;
    if (wire_.qemu && ::ioctl(wire_.qemu->to_board(), FIONREAD, &queued) == 0) {
        if (queued < queued_) driver_.progress(now);
        queued_ = queued;
    }
}

void Run::handle_events() {
    Event event;
    while (!done_ && driver_.next_event(event))
        handle(event);
}

void Run::handle(const Event& event) {
    using K = Event::Kind;
    switch (event.kind) {
    case K::started: return;
    case K::line: return line(event);
    case K::early:
        // A real board may be in a session of a program gone; QEMU's starts afresh.
        if (!wire_.qemu) return;
        fail("the board did not start: it said \"" + echoed(event.line) + "\" instead of \"ready variant " +
             std::to_string(options_.line.variante->numero) + "\"");
    case K::garbage: fail("the board sent a line outside its link: \"" + echoed(event.line) + "\"");
    case K::too_long:
        fail("the board sent a line of more than " + std::to_string(BoardDriver::longest_line) + " bytes");
    case K::lag:
        std::cerr << "keypad-board: "
                  << (event.lag > 0 ? "the board's clock is " + std::to_string(event.lag) +
                                          " ms behind the host's: a hold on it may count short, and a "
                                          "lockout last longer"
                                    : "the board's clock caught up with the host's (it was " +
                                          std::to_string(event.worst) + " ms behind at worst)")
                  << '\n';
        return;
    case K::failed: fail(failure(event), event.failure == BoardDriver::Failure::ended);
    }
}

std::string Run::failure(const Event& event) const {
    using F = BoardDriver::Failure;
    const int variant = options_.line.variante->numero;
    const std::string port = echoed(wire_.device_path);
    switch (event.failure) {
    case F::not_started:
        return wire_.qemu ? "the board did not start within " + seconds(event.number)
                          : "the board on " + port + " did not say it was ready within " + seconds(event.number) +
                                ", after it was asked to reset: check that it runs this firmware, or press its "
                                "reset button";
    case F::other_variant:
        if (wire_.qemu)
            return "the board did not start: it said \"" + echoed(event.line) + "\" instead of \"ready variant " +
                   std::to_string(variant) + "\"";
        return "the board on " + port + " runs variant " + std::to_string(event.number) + ", not variant " +
               std::to_string(variant) + ": use --variant " + std::to_string(event.number) +
               ", or flash the board with the image of variant " + std::to_string(variant);
    case F::restarted: return "the board restarted";
    case F::fault: return "the board failed: " + echoed(event.line);
    case F::silent: return "the board said nothing for " + seconds(event.number);
    case F::flood: return "the board sends more than a serial port carries";
    case F::ended:
        return wire_.qemu ? "QEMU stopped before the board was done"
                          : "the serial port " + port + " closed before the board was done";
    case F::older_firmware:
        return (wire_.qemu ? std::string("the board's firmware is older than this program")
                           : "the board on " + port + " runs firmware older than this program") +
               ": it said \"" + echoed(event.line) + "\"; " +
               (wire_.qemu ? std::string("use the images of this version")
                           : "flash it with this version's image of variant " + std::to_string(variant));
    }
    return "the link failed";
}

void Run::line(const Event& event) {
    const link::BoardLine board = event.board();
    switch (board.word) {
    case link::Word::done:
        if ((options_.cost || options_.stack) && !measured_)
            fail("the board measured nothing: its image leaves measuring out (the build's measuring images "
                 "are in measure/share/pavenor/firmware in the build folder: give them with --images)");
        done_ = true;
        return;
    case link::Word::cost: {
        measured_ = true;
        const std::uint32_t hz = options_.board->clock_hz;
        out_.write("cost " + std::string(board.text) + ' ' + std::to_string(board.calls) + ' ' +
                   std::to_string(transport::instructions(board.cycles, board.calls, hz)) + ' ' +
                   std::to_string(transport::instructions(board.max, 1, hz)) + '\n');
        return;
    }
    case link::Word::stack: measured_ = true; break;
    case link::Word::received:
        std::cerr << "keypad-board: the board's receiver lost bytes: " << board.text << '\n';
        return;
    case link::Word::error:
        // Live, the user's line was refused; a script's lines were all checked here.
        if (!options_.live) fail("the board failed: " + echoed(event.line));
        break;
    default: break;
    }
    out_.write(event.line);
    out_.write("\n");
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

// The variant's image for the board, checked whole and for them before QEMU starts.
std::string image_for(const Options& options) {
    std::string folder = options.images;
    if (folder.empty()) {
        const std::string own = transport::own_folder();
        if (own.empty()) throw Failure{"cannot find its own place: /proc/self/exe is unreadable"};
        folder = transport::firmware_folder(own);
    }
    const std::string_view board = options.board->name;
    const int variant = options.line.variante->numero;
    const std::string image = folder + '/' + boards::image_name(board, variant);
    const transport::ImageCheck check = transport::check_image(image, board, variant);
    switch (check.state) {
    case transport::Image::whole: return image;
    case transport::Image::missing:
        throw Failure{"no firmware image for variant " + std::to_string(variant) + ": " + image + " is missing"};
    case transport::Image::unreadable:
        throw Failure{"cannot read the firmware image " + image + ": " + std::strerror(check.error)};
    case transport::Image::not_regular:
        throw Failure{"the firmware image " + image + " is not a regular file"};
    case transport::Image::damaged:
        throw Failure{"the firmware image " + image +
                      " is damaged (its checksum does not match): build or install it again"};
    case transport::Image::other:
        throw Failure{"the firmware image " + image + " is for " + echoed(check.board) + " variant " +
                      std::to_string(check.variant) + ", not " + std::string(board) + " variant " +
                      std::to_string(variant)};
    }
    return image;
}

// The board's end of the link: QEMU started with the image, or the serial port opened.
void open_wire(const Options& options, Wire& wire) {
    if (!options.device.empty()) {
        wire.device_path = options.device;
        const transport::Serial serial = transport::open_serial(options.device);
        if (serial.fd < 0)
            throw Failure{"cannot open the serial port " + echoed(options.device) + ": " +
                          (serial.error == ENOTTY ? std::string("it is not a serial port")
                                                  : std::strerror(serial.error)) +
                          (serial.error == EACCES ? " (the dialout group gives access)" : "")};
        wire.device = serial.fd;
        return;
    }
    const std::string image = image_for(options);
    try {
        wire.qemu = std::make_unique<transport::Qemu>(
            "qemu-system-arm", options.board->name, image,
            options.live ? transport::Timing::live : transport::Timing::script);
    } catch (const transport::Qemu::Failure& failure) {
        throw Failure{qemu_failure(failure)};
    }
}

using ScriptFile = std::unique_ptr<std::FILE, void (*)(std::FILE*)>;

// A script's file, "-" standard input.
ScriptFile open_script(const std::string& file) {
    if (file == "-") return {stdin, [](std::FILE*) {}};
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) throw Failure{"cannot open " + file + ": " + std::strerror(errno)};
    return {in, [](std::FILE* f) { std::fclose(f); }};
}

std::string script_name(const std::string& file) {
    return file == "-" ? "standard input" : file;
}

int run(const Options& options) {
    std::vector<std::string> files{options.line.file};
    files.insert(files.end(), options.line.more_files.begin(), options.line.more_files.end());
    try {
        Wire wire;
        if (options.live) {
            open_wire(options, wire);
            Run(options, wire, nullptr).go();
            return 0;
        }
        // Every script is checked before the board plays the first.
        if (files.size() > 1) {
            for (const std::string& file : files) {
                try {
                    session::ScriptInput(open_script(file).get(), script_name(file), *options.line.variante);
                } catch (const session::ScriptError& error) {
                    std::cerr << file << ": " << error.what() << '\n';
                    return 2;
                }
            }
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            const ScriptFile in = open_script(files[i]);
            session::ScriptInput script(in.get(), script_name(files[i]), *options.line.variante);
            if (i == 0) open_wire(options, wire);
            // QEMU starts once: the board is reset over the link between scripts.
            Run(options, wire, &script, i > 0).go();
        }
        return 0;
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

// The options that cannot go together, or nothing.
std::optional<std::string> conflict(const Options& options) {
    if (options.panel && !options.live) return "--panel goes with --live";
    if (options.live && options.line.file_given) return "--live reads standard input, not a file";
    const auto& more = options.line.more_files;
    if ((options.line.file_given && options.line.file == "-" && !more.empty()) ||
        std::find(more.begin(), more.end(), "-") != more.end())
        return "standard input (\"-\") is a script only alone";
    if (options.device.empty()) return std::nullopt;
    if (options.machine_given) return "--machine names the board QEMU emulates, not one on --device";
    if (!options.images.empty()) return "--images gives QEMU its images, not a board on --device";
    if (options.cost) return "--cost counts QEMU's instructions, not a board's on --device";
    return std::nullopt;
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
    const std::string machines = boards::names(", ");
    const auto path = [](std::string& into) {
        return [&into](std::string_view value) {
            into = value;
            return !value.empty();
        };
    };
    const tools::Valued valued[] = {{"--machine", machines,
                                     [&](std::string_view value) {
                                         options.board = boards::find(value);
                                         options.machine_given = true;
                                         return options.board != nullptr;
                                     }},
                                    {"--device", "a serial port's path", path(options.device)},
                                    {"--images", "a folder", path(options.images)},
                                    // Not in the help: lets the tests reach the bound quickly.
                                    {"--silence-limit", "milliseconds", [&](std::string_view value) {
                                         long long ms = 0;
                                         const auto [end, error] =
                                             std::from_chars(value.data(), value.data() + value.size(), ms);
                                         options.silence_limit = ms;
                                         return error == std::errc() && end == value.data() + value.size() &&
                                                ms > 0;
                                     }}};
    const std::string help_text = help();
    const tools::Tool tool{"keypad-board", usage, help_text, flags, valued, true};
    if (const auto status = tools::parse(argc, argv, tool, options.line)) return *status;
    if (const auto why = conflict(options)) return tools::usage_error(tool, *why);
    // Before any file is opened, which would take its place.
    tools::StandardOutput("keypad-board").check_open();
    try {
        return run(options);
    } catch (const std::exception& error) {
        std::cerr << "keypad-board: " << error.what() << '\n';
        return 1;
    }
}
