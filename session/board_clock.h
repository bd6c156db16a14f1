// The clock of a session with a board, for --record, --trace and --play: the
// time that the board's lines carry, in milliseconds since its session began,
// arranged so that keypad-replay prints from the events placed on it what the
// board printed.
//
// - The board does not say when it read an event, so a ping goes before and
//   behind each event the panel sends: the first line the board prints after
//   answering the one before (the event's own output, or the answer to the
//   one behind) carries the time at which it read the event.
// - keypad-replay runs a step in no time; the board prints its lines as it
//   goes. The lines of an event's step take the event's time, up to the
//   answer to the ping behind it.
// - While the board waits for the panel's answer to a cue, it stands still;
//   a ping behind the answer tells when the step that waited is over, and
//   its lines until then take the step's time. With a key held, Tempo's
//   ticks run on through the wait, and the wait stays in the clock. With
//   none held, the step starts Tempo only once the answer came: the wait is
//   taken out of the clock, as keypad-replay plays a cue in no time.
// - A played script's event is placed at its time in the script: the clock
//   moves by the difference.
//
// It does no I/O and reads no clock: the panel tells it what went and what
// came. Qt-free.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"
#include "session/link.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace session {

class BoardClock {
  public:
    using Ms = std::int64_t;

    explicit BoardClock(const keypad::Variante& variante) : variante_(variante) {}

    // The panel hands an event to the link: the user's, or a played script's
    // at its time in the script. Each event line sent is one handed, in order.
    void handing(std::optional<Ms> script_ms) { handed_.push_back(script_ms); }
    // A line went to the board; the clock's own pings go by pinged().
    void sent(std::string_view line);
    // The clock's ping went to the board, behind the lines sent since the last.
    void pinged();
    // Events or answers went since the last ping: one must follow them.
    bool owes_ping() const { return !open_.events.empty() || open_.answers > 0; }

    // A line of the board, in the order they come: its time on this clock.
    Ms received(const link::BoardLine& line);
    // The time of the board's last line.
    Ms now() const { return now_; }
    // The session is over: the events not placed yet are placed now.
    void close();

    // Each event that went to the board, with its time on this clock, in order.
    std::function<void(const Action&)> placed;

  private:
    struct Item {
        Action action;
        std::string text; // a typed text, which action.text views once placed
        std::optional<Ms> script_ms;
    };
    // The lines that one ping follows: events, and answers to cues.
    struct Group {
        std::vector<Item> events;
        int answers = 0;
        bool measured = false;
    };

    void measure(Group& group, Ms board_ms);
    void place(Item& event, Ms board_ms);
    void answered(Ms board_ms);
    void thaw(Ms board_ms);
    Ms time_of(Ms board_ms) const;

    const keypad::Variante& variante_;
    std::deque<std::optional<Ms>> handed_;
    Group open_;                 // sent, with no ping behind them yet
    std::deque<Group> pinged_;   // each waits for the answer to its ping
    Ms offset_ = 0;              // the board's time less this clock's
    std::optional<Ms> step_;     // the time of the event whose step is under way
    std::optional<Ms> frozen_;   // a cue's time, until the step that waited for its answer is over
    int waits_ = 0;              // cues whose step may still wait
    bool take_wait_out_ = false; // of the clock, once over
    bool key_held_ = false;      // pressed, and neither released nor stopped since
    bool held_before_step_ = false; // before the last event placed
    Ms now_ = 0;
};

} // namespace session
