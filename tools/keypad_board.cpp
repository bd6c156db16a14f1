// keypad-board: keypad-replay's arguments, input and output, but the script is
// played by the keypad's firmware on a board, fed to it over the board's
// serial port: a board that QEMU emulates, or a real one (--device).
//
// Every script is read once and checked whole first, with keypad-replay's own
// reader, so that a bad line is refused the same way. What the program decides
// about the board is its panel's (session/board_panel.h), and its link the
// connection's (session/board_connection.h): here are a poll loop between
// them, standard input and standard output, and English words.

#include "session/board_connection.h"
#include "session/boards.h"
#include "session/script.h"
#include "tools/board_words.h"
#include "tools/command_line.h"
#include "tools/output.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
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
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

namespace boards = session::boards;
using session::BoardConnection;
using session::BoardPanel;
using Ms = BoardPanel::Ms;

constexpr std::string_view usage =
    "usage: keypad-board --variant 1|2 [--machine M | --device PATH] [--images DIR] [--state] [--stack]\n"
    "                    [--cost] [--silence-limit MS] [FILE...]\n"
    "       keypad-board --variant 1|2 [--machine M | --device PATH] [--images DIR] --live [--panel]\n"
    "                    [--state] [--stack] [--silence-limit MS]\n";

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
           "--silence-limit MS: how long the board may take to say it is ready, to answer\n"
           "a sign of life asked for in a live session, and to say nothing while it has\n"
           "work, before the run fails (by default 10000 ms, 5000 ms for the answer).\n"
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

// Board lines kept for standard output before the board is read no more.
constexpr std::size_t output_backlog = 64 * 1024;

struct Options {
    tools::CommandLine line;
    const boards::Board* board = &boards::default_board;
    bool machine_given = false;
    std::string device, images;
    bool stack = false, cost = false, live = false, panel = false;
    std::optional<Ms> silence_limit;
};

// A failure that ends the run with exit status 1; the message says why.
struct Failure {
    std::string message;
};

Ms clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// What the program puts back however it ends, a signal included: a real
// board is asked to reset (it would otherwise play on, up to a lockout or a
// ten-minute pause, for nobody), the serial port's settings, and standard
// input's flags.
namespace leaving {

const BoardConnection* connection = nullptr;
int board_fd = -1;
bool in_session = false;
int stdin_flags = -1;

// Reads the board's lines until it says it is ready, for a second at most:
// the next program then finds the board quiet, not with its "ready" still on
// the way, which it would take for a second restart. Async-signal-safe.
void until_ready() {
    timespec start{}, at{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    constexpr std::string_view word = "ready ";
    std::size_t matched = 0;
    for (;;) {
        ::clock_gettime(CLOCK_MONOTONIC, &at);
        const long waited = (at.tv_sec - start.tv_sec) * 1000 + (at.tv_nsec - start.tv_nsec) / 1'000'000;
        pollfd fd{board_fd, POLLIN, 0};
        if (waited >= 1000 || ::poll(&fd, 1, int(1000 - waited)) <= 0) return;
        char bytes[64];
        const ssize_t got = ::read(board_fd, bytes, sizeof bytes);
        if (got <= 0) return;
        for (ssize_t i = 0; i < got; ++i) {
            if (matched == word.size()) {
                if (bytes[i] == '\n') return;
            } else {
                matched = bytes[i] == word[matched] ? matched + 1 : bytes[i] == word[0] ? 1 : 0;
            }
        }
    }
}

// Async-signal-safe.
void now() {
    if (in_session && board_fd >= 0) {
        [[maybe_unused]] auto put = ::write(board_fd, "\nreset\n", 7);
        until_ready();
    }
    if (connection) connection->restore_port();
    if (stdin_flags >= 0) ::fcntl(0, F_SETFL, stdin_flags);
}

void on_signal(int signal) {
    now();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace leaving

// The board on its connection, and the sessions played on it one after the
// other: this program's side of the panel.
class Board final : private BoardPanel::Listener {
  public:
    explicit Board(const Options& options);
    ~Board();
    // A script session, the board reset first but for the first.
    void play(session::ScriptInput& script);
    // A live session on standard input.
    void live();

  private:
    static BoardPanel::Settings settings(const Options& options);
    void go(session::ScriptInput* script);
    void feed(session::ScriptInput& script, Ms now);
    void read_input(short revents, Ms now);
    void end_input(Ms now);

    void line(const session::BoardDriver::Event& event) override;
    void cost(const BoardPanel::Cost& cost) override;
    void lagging(Ms lag, Ms worst) override { std::cerr << "keypad-board: " << words_.lag(lag, worst) << '\n'; }
    void warned(const BoardPanel::Warning& w) override { std::cerr << "keypad-board: " << words_.warning(w) << '\n'; }
    void failed(const BoardPanel::Failure& f) override { failure_ = words_.failure(f); }
    void ended() override;

    const Options& options_;
    tools::BoardWords words_;
    std::unique_ptr<BoardConnection> connection_;
    tools::StandardOutput out_{"keypad-board"};
    int sessions_ = 0;
    bool input_open_ = false; // the script or standard input has more
    bool done_ = false, measured_ = false;
    std::optional<std::string> failure_;
};

BoardPanel::Settings Board::settings(const Options& options) {
    BoardPanel::Settings s = BoardPanel::Settings::tool(options.line.variante->numero, options.live, options.panel);
    s.header.state = options.line.state;
    s.header.stack = options.stack;
    s.header.cost = options.cost;
    if (options.silence_limit) s.start_ms = s.answer_ms = s.silence_ms = *options.silence_limit;
    return s;
}

Board::Board(const Options& options)
    : options_(options), words_{{}, options.line.variante->numero, options.device.empty()} {
    session::BoardPlace place;
    place.device = options.device;
    place.machine = options.board->name;
    place.images = options.images;
    try {
        connection_ = std::make_unique<BoardConnection>(place, settings(options), nullptr,
                                                        static_cast<BoardPanel::Listener&>(*this), clock_ms());
    } catch (const session::StartFailure& failure) {
        throw Failure{words_.start_failure(failure)};
    }
    words_.board = connection_->name();
    leaving::connection = connection_.get();
    if (!options.device.empty()) leaving::board_fd = connection_->to_board();
}

Board::~Board() {
    leaving::connection = nullptr;
    leaving::board_fd = -1;
}

void Board::play(session::ScriptInput& script) {
    // QEMU starts once: the board is reset over the link between scripts.
    if (sessions_++ > 0) connection_->panel().reset(clock_ms());
    go(&script);
}

void Board::live() {
    out_.set_unbuffered(true);
    go(nullptr);
}

void Board::go(session::ScriptInput* script) {
    BoardPanel& panel = connection_->panel();
    done_ = measured_ = false;
    input_open_ = true;
    leaving::in_session = true;
    while (!done_ && !failure_) {
        Ms now = clock_ms();
        if (script) feed(*script, now);
        const bool backlog = out_.kept().size() >= output_backlog;
        const bool input = !script && input_open_ && panel.live();
        // The end of standard input shows (POLLHUP) even while it is not read.
        pollfd fds[5] = {{backlog ? -1 : connection_->from_board(), POLLIN, 0},
                         {connection_->qemu_errors(), POLLIN, 0},
                         {connection_->wants_to_write() ? connection_->to_board() : -1, POLLOUT, 0},
                         {input ? 0 : -1, short(input && panel.wants_input() ? POLLIN : 0), 0},
                         {out_.kept().empty() ? -1 : 1, POLLOUT, 0}};
        const Ms wait = std::clamp<Ms>(panel.deadline() - now, 1, 500);
        if (::poll(fds, 5, int(wait)) < 0 && errno != EINTR)
            throw Failure{std::string("poll failed: ") + std::strerror(errno)};
        now = clock_ms();
        if (fds[1].revents) connection_->qemu_errors_readable();
        if (fds[4].revents) out_.write_some();
        // The board's silence does not count while the reader of the output is slow.
        if (backlog) panel.progress(now);
        else connection_->readable(now);
        if (fds[2].revents) connection_->writable(now);
        if (fds[3].revents) read_input(fds[3].revents, now);
        connection_->watch(now);
        panel.tick(now);
    }
    leaving::in_session = false;
    out_.flush();
    if (failure_) throw Failure{*failure_};
}

// A script's lines as the panel takes them, then the end of the session.
void Board::feed(session::ScriptInput& script, Ms now) {
    BoardPanel& panel = connection_->panel();
    session::Action action;
    while (input_open_ && panel.wants_script()) {
        if (!script.next(action)) return end_input(now);
        panel.script(action, now);
    }
}

// Standard input, a line an event; its end, once the rest is read, ends the session.
void Board::read_input(short revents, Ms now) {
    BoardPanel& panel = connection_->panel();
    const bool hung_up = (revents & (POLLHUP | POLLERR)) && !(revents & POLLIN);
    for (;;) {
        char buffer[4096];
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got > 0) panel.input({buffer, std::size_t(got)}, now);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return end_input(now);
        // What a writer that went left behind is read whole: it is no more than a pipe holds.
        if (!hung_up || got < 0) return;
    }
}

void Board::end_input(Ms now) {
    input_open_ = false;
    if (options_.live) connection_->panel().input_ended(now);
    else connection_->panel().finish(now);
}

void Board::line(const session::BoardDriver::Event& event) {
    if (event.board().word == session::link::Word::stack) measured_ = true;
    out_.write(event.line);
    out_.write("\n");
}

void Board::cost(const BoardPanel::Cost& cost) {
    measured_ = true;
    out_.write("cost " + std::string(cost.what) + ' ' + std::to_string(cost.calls) + ' ' +
               std::to_string(cost.mean) + ' ' + std::to_string(cost.max) + '\n');
}

void Board::ended() {
    done_ = true;
    if ((options_.cost || options_.stack) && !measured_)
        failure_ = "the board measured nothing: its image leaves measuring out (the build's measuring images "
                   "are in measure/share/pavenor/firmware in the build folder: give them with --images)";
}

using ScriptFile = std::unique_ptr<std::FILE, void (*)(std::FILE*)>;

// A script's file, "-" standard input.
ScriptFile open_script(const std::string& file) {
    if (file == "-") return {stdin, [](std::FILE*) {}};
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) throw Failure{"cannot open " + file + ": " + std::strerror(errno)};
    return {in, [](std::FILE* f) { std::fclose(f); }};
}

// Each script read once and checked whole, before the board plays the first:
// a pipe or a named pipe has nothing left to read a second time.
struct Scripts {
    std::vector<ScriptFile> files;
    std::vector<std::unique_ptr<session::ScriptInput>> inputs;
};

// Standard input as a live session reads it, its flags put back however the program ends.
class LiveInput {
  public:
    LiveInput() {
        leaving::stdin_flags = ::fcntl(0, F_GETFL);
        if (leaving::stdin_flags >= 0) ::fcntl(0, F_SETFL, leaving::stdin_flags | O_NONBLOCK);
    }
    ~LiveInput() {
        if (leaving::stdin_flags >= 0) ::fcntl(0, F_SETFL, leaving::stdin_flags);
        leaving::stdin_flags = -1;
    }
    LiveInput(const LiveInput&) = delete;
    LiveInput& operator=(const LiveInput&) = delete;
};

int run(const Options& options) {
    std::vector<std::string> files{options.line.file};
    files.insert(files.end(), options.line.more_files.begin(), options.line.more_files.end());
    try {
        if (options.live) {
            const LiveInput input;
            Board(options).live();
            return 0;
        }
        Scripts scripts;
        for (std::size_t i = 0; i < files.size(); ++i) {
            try {
                scripts.files.push_back(open_script(files[i]));
                scripts.inputs.push_back(std::make_unique<session::ScriptInput>(
                    scripts.files.back().get(), files[i] == "-" ? "standard input" : files[i],
                    *options.line.variante));
            } catch (const session::ScriptError& error) {
                if (files.size() > 1) std::cerr << files[i] << ": ";
                std::cerr << error.what() << '\n';
                return 2;
            }
        }
        Board board(options);
        for (const auto& script : scripts.inputs)
            board.play(*script);
        return 0;
    } catch (const session::InputError& error) {
        std::cerr << "keypad-board: " << error.what() << '\n';
    } catch (const Failure& failure) {
        std::cerr << "keypad-board: " << failure.message << '\n';
    }
    leaving::now();
    return 1;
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
    tools::StandardOutput::before_failing = leaving::now;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, leaving::on_signal);
    try {
        return run(options);
    } catch (const std::exception& error) {
        std::cerr << "keypad-board: " << error.what() << '\n';
        leaving::now();
        return 1;
    }
}
