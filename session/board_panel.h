// The desktop's front panel of a board that runs the keypad: what the
// window and keypad-board decide about a board, once.
//
// It holds the link's driver (session/board_driver.h) and, for --record,
// --trace and --play, the board's clock (session/board_clock.h). With a
// keypad::Host (the window's), it sends the user's events as the link's live
// lines and turns each of the board's lines into the host call that the
// keypad of the program would make, answering cues through Host::Bip. Without
// one (keypad-board), the program's input is the panel: its lines go to the
// board as they are, and the board's lines are the program's output.
//
// It applies one rule to each thing a board does, in both programs: which
// lines are skipped, which are told and which end the session; when the
// session is over; the limits on the board's silence; the end of the
// program's input. It does no I/O, reads no clock and words nothing: the
// program hands it bytes and times, sends what it has to send, and words
// what its Listener is told in its own language.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"
#include "session/board_clock.h"
#include "session/board_driver.h"
#include "session/line_framer.h"
#include "session/link.h"
#include "session/text.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace session {

// Bytes from a board as they may safely reach a terminal or a box.
// Text the board echoed already keeps its backslashes with `escaped_already`.
std::string echoed(std::string_view bytes, std::size_t characters = echo_characters, bool escaped_already = false);
// A time limit as both programs write it: "10 s", or "1500 ms" when it is no
// whole number of seconds.
std::string duration(std::int64_t ms);

// How a process that ran the board ended, as far as the system tells.
struct ProcessEnding {
    bool signalled = false;
    int number = 0;   // the exit status, or the signal
    std::string said; // its first line of complaint, the one that names it
};

class BoardPanel {
  public:
    using Ms = BoardDriver::Ms;
    using Wire = BoardDriver::Wire;

    // The link's settings (its limits are the same in every program), and
    // what the panel adds; a program sets what its user chose (the variant,
    // the header's options) and what its wire is. The panel watches for a
    // flood and traces the traffic itself.
    struct Settings : BoardDriver::Settings {
        // The board's core clock, which turns a "cost" line's cycles into instructions.
        std::uint32_t clock_hz = 0;

        // The window: a live session whose cues the window plays.
        static Settings window(int variant);
        // keypad-board: a script session, or a live one whose panel is the
        // program's input (`panel`), or none (the board plays the cues itself).
        static Settings tool(int variant, bool live, bool panel);
    };

    // Why the session ended against the program's will.
    struct Failure {
        enum class Why {
            not_started,   // `number`: ms without "ready variant N"
            wrong_start,   // `line`: what a board just started said instead of "ready variant N"
            other_variant, // `number`: the board's variant; `line`
            restarted,     // "ready variant N" again during the session
            fault,         // `line`: the board's fault line
            silent,        // `number`: ms without a sign of life
            flood,         // `number`: bytes a second
            ended,         // the link closed; `error`: errno when reading failed
            older_firmware, // `line`: a line only an older firmware sends
            unwritable,    // the link takes no more; `error`: errno
            unreadable,    // script: `line`, a line outside the link, or too long (empty)
            refused,       // script: `line`, the board refused a line checked already
            locked,        // the board ended in a wait the program did not end
            done,          // the board ended the session the program did not end
        };
        Why why = Why::ended;
        std::int64_t number = 0;
        std::string line;
        int error = 0;
        // QEMU's ending, when QEMU ran the board and has ended.
        std::optional<ProcessEnding> qemu;
    };

    // Lines that are told and skipped.
    struct Warning {
        enum class Why {
            early,         // `line`: a serial port's line before "ready variant N"
            unreadable,    // live: `line`, a line outside the link
            too_long,      // live: a line longer than BoardDriver::longest_line
            board_error,   // `line`: the board's "<ms> error WHAT" line about a live line
            lost_bytes,    // `line`: the board's receiver lost bytes ("received ...")
            unexpected,    // `line`: a line that shows nothing on a panel
            input_dropped, // `number`: the input's lines that a wait it never answered kept
        };
        Why why;
        std::string line;
        std::int64_t number = 0;
    };

    // A "cost" line, its cycles as the instructions they stand for under QEMU.
    struct Cost {
        std::string_view what; // tick or release
        std::int64_t calls = 0, mean = 0, max = 0;
    };

    class Listener {
      public:
        // The board introduced itself: the session began.
        virtual void started() {}
        // A line of the session, as it came, before the host is told of it.
        virtual void line(const BoardDriver::Event&) {}
        virtual void cost(const Cost&) {}
        // The board's clock is `lag` ms behind the host's, 0 once it caught up; `worst` at most.
        virtual void lagging(Ms, Ms) {}
        virtual void warned(const Warning&) {}
        // The board failed cue n for this reason; the host's report_error follows.
        virtual void cue_failed(int, BoardDriver::CueFailure) {}
        // Nothing more is sent or read.
        virtual void failed(const Failure&) = 0;
        // The session is over as the program asked: the board said "done".
        virtual void ended() {}
        // Every line sent, and read, for a trace of the traffic.
        virtual void traffic(bool, std::string_view) {}

      protected:
        ~Listener() = default;
    };

    // With a host, the user's events go through event() and the board's lines
    // become its calls; without, input() feeds the board.
    BoardPanel(const Settings& settings, keypad::Host* host, Listener& listener, Ms now);

    // --- the program's events ---
    // A user's action, or a played script's (play_at): press, release, type,
    // stop or quit. Nothing before the session begins, but a quit, which then
    // ends the program at once.
    void event(const Action& action, Ms now);
    // Text typed over Edit1 or Edit2: the board's next text there must be drawn.
    void field_edited(keypad::Champ champ, Ms now);
    // The events that follow are a played script's, at this time in it.
    void play_at(std::optional<Ms> script_ms) { script_ms_ = script_ms; }
    // keypad-board's standard input: bytes of link lines, then its end.
    void input(std::string_view bytes, Ms now);
    void input_ended(Ms now);
    // A script's action, in a script session; then finish().
    void script(const Action& action, Ms now);
    void finish(Ms now);
    // Asks the board to reset itself, then starts a session anew.
    void reset(Ms now);
    // A sign of life asked for now.
    void ping(Ms now);

    // --- the board ---
    void received(std::string_view bytes, Ms now);
    // The link closed; `error` is errno when reading failed.
    void closed(Ms now, int error = 0);
    // Writing to the board failed (errno).
    void unwritable(int error);
    // The board took bytes sent to it, or the program's reader is slow: it works.
    void progress(Ms now);
    // Call at deadline() or later.
    void tick(Ms now);

    std::string_view output() const { return driver_.output(); }
    void written(std::size_t bytes) { driver_.written(bytes); }
    Ms deadline() const { return driver_.deadline(); }
    // A script session takes more actions now.
    bool wants_script() const { return driver_.wants_more(); }
    // Bytes from the board are welcome: not so many events wait for a box to close.
    bool wants_bytes() const;
    // The program's input is welcome: not so much of it is held for the board.
    bool wants_input() const;

    bool live() const { return started_; }
    bool over() const { return failed_ || ended_; }

    // For --record, --trace and --play: the session on the board's clock.
    // `placed` is told each event that went to the board, with its time on it.
    void keep_time(std::function<void(const Action&)> placed);
    // The time of the board's line being handled, on that clock.
    Ms time() const { return clock_ ? clock_->now() : 0; }

  private:
    void send(std::string_view line, bool timed, Ms now);
    void after(Ms now);
    void dispatch(Ms now);
    void handle(const BoardDriver::Event& event, Ms now);
    void session_line(const BoardDriver::Event& event, Ms now);
    bool to_host(const BoardDriver::Event& event, const link::BoardLine& board, Ms now);
    void cue_failed(const BoardDriver::Event& event, int n, Ms now);
    void board_done(Ms now);
    void input_line(std::string_view line, Ms now);
    void warn(Warning::Why why, std::string_view line = {}, std::int64_t number = 0);
    void fail(Failure failure);
    void fail(Failure::Why why, std::string_view line = {}, std::int64_t number = 0);
    void from_driver(const BoardDriver::Event& event);
    void traffic(bool sent, std::string_view line);

    Settings settings_;
    const keypad::Variante& variante_;
    keypad::Host* host_;
    Listener& listener_;
    std::unique_ptr<BoardClock> clock_;
    std::optional<Ms> script_ms_;
    LineFramer input_{link::max_line_bytes};
    bool started_ = false;
    bool quit_ = false;      // the board said quit
    bool finished_ = false;  // the program ended the session's input
    bool failed_ = false, ended_ = false;
    bool dispatching_ = false;
    bool pinging_ = false;   // the ping going now is the clock's
    int error_ = 0;          // why reading failed
    // Last: it tells of the lines it sends as it is made.
    BoardDriver driver_;
};

} // namespace session
