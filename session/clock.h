// The virtual clock of a replay: Tempo ticks every 100 ms from the moment it
// was last started, and each script action happens at its own millisecond.
//
// ScriptClock decides what happens when, and nothing else: it hands ticks and
// actions to its Target, which applies them to a keypad through whatever front
// end it drives (the simulated window, the real window, the board). A tick and
// an action at the same millisecond: the tick first. Heap-free.
#pragma once

#include "session/action.h"

#include <cstddef>
#include <cstdint>

namespace session {

inline constexpr std::int64_t tick_ms = 100;

class ScriptClock {
  public:
    class Target {
      public:
        // `count` ticks of Tempo with nothing between them; the last one is now.
        virtual void ticks(std::int64_t count) = 0;
        // `action` holds until the keypad waits: a wait reads the next
        // actions into the same place.
        virtual void perform(const Action& action) = 0;

      protected:
        ~Target() = default;
    };

    // One turn of a lockout's wait: its moment, whether Tempo ticked, and how
    // many actions ran in it (with those of waits nested in them).
    struct Turn {
        std::int64_t moment = 0;
        bool ticked = false;
        std::size_t actions = 0;
    };

    ScriptClock(ActionSource& source, Target& target) : source_(source), target_(target) {}

    void start_tempo() {
        running_ = true;
        next_tick_ = now_ + tick_ms;
    }
    void stop_tempo() { running_ = false; }

    std::int64_t now() const { return now_; }
    std::size_t actions_done() const { return done_; }

    // Outside any wait: the ticks due up to the next action, then the action.
    // False once the input has ended.
    bool step();
    // One turn of a lockout's wait: everything due at the next moment when
    // anything is due. False when nothing can ever fall due again; the clock
    // then stands at the time of the last action.
    bool turn(Turn* turn = nullptr);

  private:
    bool peek();
    void perform_pending();

    ActionSource& source_;
    Target& target_;
    Action pending_;
    bool has_pending_ = false;
    bool input_ended_ = false;
    std::int64_t now_ = 0;
    std::int64_t last_action_ms_ = 0;
    std::size_t done_ = 0;
    bool running_ = false;
    std::int64_t next_tick_ = 0;
};

} // namespace session
