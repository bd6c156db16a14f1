/*
 * Merges the played script, the queue of user actions and Tempo's ticks into one sequence by time,
 * setting now_ to the moment of whatever goes to the target. run() drains what is due, with ticks
 * in bulk, and does nothing when nested; turn() may run inside a step and takes a single moment.
 * Both advance tick_at_, played_ and user_ before they call the target, so a nested turn() goes on
 * from the right place.
 */
#include "session/timeline.h"

#include <algorithm>
#include <utility>

namespace session {

void Timeline::play(std::span<const session::Action> script, std::int64_t from_ms) {
    script_ = script;
    played_ = 0;
    script_start_ = from_ms;
}

void Timeline::start_tempo() {
    tempo_running_ = true;
    tick_at_ = now_ + tick_ms_;
}

void Timeline::add(const session::Action& action) {
    UserAction& added = user_.emplace_back(UserAction{action, std::string(action.text)});
    // The caller's view may not outlive this call. The copy is viewed once it has left the queue,
    // since a string's characters may move with it.
    added.action.text = {};
    // Stamps never go back, whatever the caller's clock did.
    const std::int64_t latest = user_.size() > 1 ? user_[user_.size() - 2].action.ms : now_;
    // This keeps the front of the queue its earliest entry, as next_action needs: with now_ at 500
    // and 520 queued last, an action at 510 is stamped 520.
    added.action.ms = std::max({action.ms, latest, now_});
}

std::optional<std::int64_t> Timeline::next_tick() const {
    if (!tempo_running_ || ended_) return std::nullopt;
    return tick_at_;
}

std::optional<std::int64_t> Timeline::next_played() const {
    if (!playing() || ended_) return std::nullopt;
    return played_ms();
}

// The script's action before the user's of the same millisecond.
std::optional<std::int64_t> Timeline::next_action(std::int64_t clock_ms) const {
    std::optional<std::int64_t> next;
    if (playing() && played_ms() <= clock_ms) next = played_ms();
    if (!user_.empty() && user_.front().action.ms <= clock_ms)
        next = std::min(next.value_or(user_.front().action.ms), user_.front().action.ms);
    return next;
}

void Timeline::hand_on_action() {
    if (playing() && (user_.empty() || played_ms() <= user_.front().action.ms)) {
        now_ = played_ms();
        const session::Action& action = script_[played_++];
        if (!playing()) target_.script_ended();
        target_.play(action);
        return;
    }
    // Taken off the queue first: the step may add to it or nest a wait that reads it.
    UserAction taken = std::move(user_.front());
    user_.erase(user_.begin());
    taken.action.text = taken.text;
    now_ = taken.action.ms;
    target_.perform(taken.action);
}

// Outside a wait nothing shows between ticks: those due go on as one run.
void Timeline::ticks_until(std::int64_t ms) {
    if (!tempo_running_ || tick_at_ > ms) return;
    // With tick_ms_ 100, tick_at_ 300 and ms 550, count is 3, now_ becomes 500 and tick_at_ 600.
    const std::int64_t count = (ms - tick_at_) / tick_ms_ + 1;
    now_ = tick_at_ + (count - 1) * tick_ms_;
    tick_at_ = now_ + tick_ms_;
    target_.ticks(count);
}

void Timeline::run(std::int64_t clock_ms) {
    if (busy()) return;
    const Depth depth(depth_);
    while (!ended_) {
        const std::optional<std::int64_t> action_ms = next_action(clock_ms);
        ticks_until(action_ms.value_or(clock_ms));
        if (!action_ms) return;
        hand_on_action();
    }
}

bool Timeline::turn(std::int64_t clock_ms) {
    if (ended_) return false;
    std::optional<std::int64_t> moment = next_action(clock_ms);
    if (tempo_running_ && tick_at_ <= moment.value_or(clock_ms)) moment = tick_at_;
    if (!moment) return false;
    const Depth depth(depth_);
    now_ = *moment;
    if (tempo_running_ && tick_at_ == *moment) {
        tick_at_ += tick_ms_;
        target_.ticks(1);
    }
    // Asked afresh after each step, which may have ended the program or queued another action for
    // this moment. If a tick alone was due first, the comparison fails at once.
    while (!ended_ && next_action(clock_ms) == moment)
        hand_on_action();
    return true;
}

} // namespace session
