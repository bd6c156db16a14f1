#include "session/clock.h"

#include "session/text.h"

#include <algorithm>
#include <limits>

namespace session {

bool ScriptClock::peek() {
    if (!has_pending_ && !input_ended_) {
        has_pending_ = source_.next(pending_);
        input_ended_ = !has_pending_;
    }
    return has_pending_;
}

// Without a copy: each nested wait would keep one on the stack.
void ScriptClock::perform_pending() {
    has_pending_ = false;
    now_ = last_action_ms_ = pending_.ms;
    ++done_;
    target_.perform(pending_);
}

// Nothing shows between actions outside a wait, so the ticks before an action
// go to the keypad as one run.
bool ScriptClock::step() {
    if (!peek()) return false;
    if (running_ && next_tick_ <= pending_.ms) {
        auto elapsed = static_cast<std::uint64_t>(pending_.ms - next_tick_);
        const std::uint32_t past_last = divide(elapsed, static_cast<std::uint16_t>(tick_ms));
        now_ = pending_.ms - past_last; // the last tick before the action
        next_tick_ = now_ + tick_ms;
        target_.ticks(static_cast<std::int64_t>(elapsed) + 1);
    }
    perform_pending();
    return true;
}

bool ScriptClock::turn(Turn* turn) {
    std::int64_t moment = std::numeric_limits<std::int64_t>::max();
    if (running_) moment = next_tick_;
    if (peek()) moment = std::min(moment, pending_.ms);
    if (moment == std::numeric_limits<std::int64_t>::max()) {
        now_ = last_action_ms_;
        return false;
    }
    now_ = moment;
    const bool ticked = running_ && next_tick_ == moment;
    if (ticked) {
        next_tick_ += tick_ms;
        target_.ticks(1);
    }
    const std::size_t first = done_;
    while (peek() && pending_.ms == moment)
        perform_pending();
    if (turn) *turn = {moment, ticked, done_ - first};
    return true;
}

} // namespace session
