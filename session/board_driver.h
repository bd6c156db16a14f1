// The desktop's end of a board's link, as a state machine that does no I/O:
// the program hands it the bytes that came from the board and the time, and
// takes from it the bytes to send, what happened (events) and when to call it
// again (deadline). keypad-board runs it in a poll loop, the window with
// QSocketNotifier and a timer; the tests feed it byte streams and times.
//
// It owns the handshake ("ready variant N", the variant's check, the header),
// the board's reset over the link, the watch that the board is alive (a ping
// after a quiet spell, limits on silence), the board's restarts, faults and
// cut lines, a board that floods the link, the pace of a script on a serial
// port with no flow control, the flow of live lines so that the board can set
// aside every line that comes while it waits for a panel's answer, and how far
// the board's clock falls behind the host's. It does not word anything: each
// program says what went wrong in its own language; but the board's lines it
// hands on are those the programs print: what the board sends as numbers
// (its complaints, its state record's values, the reasons of its faults, the
// bytes it lost) in the words the board once sent (link.h's worded_...), and
// a live session's 32-bit stamps whole.
//
// Qt-free and POSIX-free; the times are the host's steady clock, in ms.
#pragma once

#include "session/line_framer.h"
#include "session/link.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace session {

class BoardDriver {
  public:
    using Ms = std::int64_t;
    static constexpr Ms never = INT64_MAX;
    // No line of a working board is longer: its own bound is 256 bytes.
    static constexpr std::size_t longest_line = 1024;
    // The board's clock behind the host's by more than this is told (README).
    static constexpr Ms lag_limit_ms = 200;
    // Seconds in a row over Settings::flood_bytes_per_second that make a flood.
    static constexpr int flood_seconds = 3;

    // The board's end of the link.
    enum class Wire {
        // QEMU just started: the board starts fresh, and QEMU holds a sender back.
        emulated,
        // A serial port with no flow control, to a board that may be running
        // already: it is asked to reset first, and bytes it cannot take are lost.
        serial,
    };

    struct Settings {
        int variant = 0;     // the board must say "ready variant N"
        link::Header header; // the session's first line
        Wire wire = Wire::emulated;
        // On QEMU, a board that ran a session already: it is asked to reset first.
        bool reset_first = false;
        Ms start_ms = 10'000;   // until "ready variant N"
        Ms quiet_ms = 1'000;    // live: silence both ways before a ping
        Ms answer_ms = 5'000;   // live: how long the answer to that ping may take
        Ms silence_ms = 10'000; // script: how long a board with work may say nothing
        // More in each of flood_seconds in a row is a runaway board; 0: not watched.
        std::size_t flood_bytes_per_second = 0;
        // Every line sent (`sent`) and read, for a trace.
        std::function<void(bool sent, std::string_view line)> traffic;
    };

    enum class Failure {
        not_started,   // no "ready variant N" within start_ms
        other_variant, // `number`: the board's variant
        restarted,     // "ready variant N" again during the session
        fault,         // `line`: the board's fault line
        silent,        // `number`: ms without a sign of life (live: since a ping)
        flood,         // `number`: bytes a second
        ended,         // the link closed before the session was done
        older_firmware, // `line`: a line only older firmware sends (an error or a state record in words)
    };

    // Why the board failed a cue: the panel said so, or the board's error
    // line just before.
    enum class CueFailure { refused, no_answer_in_time, answer_behind, input_ended, other };

    struct Event {
        enum class Kind {
            started,  // the board introduced itself and the session began
            line,     // a line of the session, "done" among them
            early,    // a line before "ready variant N": a session before the reset, or noise
            garbage,  // a line outside the link
            too_long, // a line longer than longest_line, skipped
            lag,      // `lag`: the board's clock behind the host's, 0 once it caught up; `worst`
            dropped,  // `number`: held lines dropped, the board waiting for an answer after the end
            failed,   // `failure`: nothing more is sent or read
        };
        Kind kind = Kind::line;
        std::string line;
        Failure failure = Failure::ended;
        std::int64_t number = 0;
        Ms lag = 0, worst = 0;
        CueFailure cue_failure = CueFailure::other; // a "cue N failed" line
        // The line, decoded (kind line).
        link::BoardLine board() const;
    };

    BoardDriver(Settings settings, Ms now);

    // --- what comes in ---
    void received(std::string_view bytes, Ms now);
    // The link closed; from QEMU or the port's driver, not the board.
    void closed(Ms now);
    // The program saw the board work without a word: it took bytes sent to
    // it, or its lines wait for a slow reader of the program's own output.
    void progress(Ms now);
    // Time passed: call at deadline() or later.
    void tick(Ms now);
    // Live: a line to the board, without its LF: an event, an answer, a ping.
    // Nothing in a script session, or before the session begins.
    void send(std::string_view line, Ms now);
    // Script: a script line, the script's time of its action; nothing live.
    void send_script(std::string_view line, Ms at, Ms now);
    // No more lines in this session: "end" follows what was sent, also once
    // the board said "done", after a quit. Live, when the board waits for an
    // answer that is not among the lines sent (none can come any more),
    // "end" goes at once, and the lines held back for room are dropped.
    void finish(Ms now);
    // The program gave up the session: nothing more is sent or read.
    void stop() {
        state_ = State::failed;
        out_.clear();
    }
    // Asks the board to reset itself, then starts a session anew.
    void reset(Ms now);

    // --- what goes out ---
    std::string_view output() const { return out_; }
    void written(std::size_t bytes) { out_.erase(0, bytes); }
    bool next_event(Event& event);
    std::size_t events_waiting() const { return events_.size(); }
    // When tick() is due; never when nothing is.
    Ms deadline() const;
    // Whether it takes more lines now, or holds enough.
    bool wants_more() const;
    // Live lines held back until the board has room for them.
    std::size_t held() const { return s_.held.size(); }
    bool in_session() const { return state_ == State::session; }
    bool over() const { return state_ == State::done || state_ == State::failed; }

  private:
    enum class State { waiting, session, done, failed };
    struct Ping {
        bool own = false;              // ours, or the user's, whose answer is theirs
        std::uint64_t seq = 0;         // lines sent up to it, itself included
        std::uint64_t sent_before = 0; // bytes sent before it
        std::uint64_t deferrable_before = 0;
    };
    // The panel's answer the board waits for, as far as its lines tell.
    struct Wait {
        bool open = false;
        int cue = 0;
        bool box = false;
        std::uint64_t answered_seq = 0; // the answer's place among the lines sent; 0: not yet
    };
    struct ScriptLine {
        std::string text;
        Ms at;
    };
    struct Unread {
        Ms read_at; // the board's time at which it reads the line
        std::size_t bytes;
    };
    struct Sample {
        Ms at;
        Ms lag;
    };
    // What one session knows; a reset starts from nothing again.
    struct Session {
        Ms start = 0;
        Ms asked = never; // our ping's moment, while an answer is awaited
        bool end_queued = false;
        // Live lines (README, "Running on the board"): held back while the board
        // might not have room for them.
        std::deque<std::string> held;
        std::deque<Ping> pings;
        std::uint64_t seq = 0, sent_bytes = 0, deferrable_bytes = 0;
        std::uint64_t read_bytes = 0;    // sent, and surely read: a pong came back behind them
        std::uint64_t handled_bytes = 0; // deferrable, and surely handled
        Wait wait;
        bool ping_when_answered = false;
        int refused_cue = 0;
        bool complained = false; // the line before was an error that ends a wait
        link::Complaint complaint = link::Complaint::not_a_header;
        // A script's lines, and on a serial port their pace.
        std::deque<ScriptLine> script;
        std::deque<Unread> unread;
        Ms last_at = 0, last_board_ms = 0, cut_ms = 0;
        Ms pace_at = never;
        // The board's clock against the host's: the least lag of a window of
        // time, as a queue of increasing lags.
        std::deque<Sample> samples;
        bool lagging = false;
        Ms told_lag = 0, worst_lag = 0;
        Ms stamp = 0; // live: the board's last stamp, unwrapped
    };

    void board_line(std::string_view line, Ms now);
    void before_ready(std::string_view line, const link::BoardLine& board, bool known, Ms now);
    void session_line(std::string_view line, const link::BoardLine& board, Ms now);
    void state_lines(const link::BoardLine& state, Ms now);
    void start_session(Ms now);
    void write(std::string_view line, Ms now);
    void push(Event event);
    void push(Event::Kind kind, std::string_view line = {});
    void fail(Failure failure, std::int64_t number = 0, std::string_view line = {});
    bool panel() const { return settings_.header.live && !settings_.header.noack; }
    bool serial() const { return settings_.wire == Wire::serial; }

    bool answer(std::string_view line, Ms now);
    void flush_live(Ms now);
    bool room_for(std::string_view line) const;
    bool waits_for_no_answer() const;
    void end_the_wait(Ms now);
    void ask_for_room(Ms now);
    void ping(bool own, Ms now);
    void answered(const Ping& ping, Ms now);
    void track_waits(const link::BoardLine& board, Event& event, Ms now);

    void flush_script(Ms now);
    Ms board_ms(Ms now) const;
    Ms host_ms(Ms board) const;
    Ms quiet_since() const;

    Ms unwrapped(Ms board_ms);
    void sample_lag(const link::BoardLine& board, Ms now);
    void count_flood(std::size_t bytes, Ms now);
    void watch(Ms now);

    Settings settings_;
    const keypad::Variante& variante_;
    State state_ = State::waiting;
    LineFramer framer_{longest_line};
    std::string out_;
    std::deque<Event> events_;
    Ms start_deadline_ = never;
    bool reset_asked_ = false;
    Ms ready_at_ = never; // after a reset: the board said it is ready; a moment for it to say so again
    Ms heard_ = 0, sent_ = 0, alive_ = 0;
    Session s_;
    Ms flood_second_ = 0;
    std::size_t flood_bytes_ = 0;
    int flood_seconds_ = 0;
};

} // namespace session
