#include "session/board_clock.h"

#include <algorithm>
#include <utility>

namespace session {

void BoardClock::sent(std::string_view line) {
    const link::LiveLine decoded = link::decode_live(line, variante_);
    if (decoded.kind == link::Live::answer && decoded.answer != link::Answer::shown) {
        // A box's "shown" ends no cue's wait: the box's time is the user's.
        ++open_.answers;
        return;
    }
    if (decoded.kind != link::Live::event) return;
    Item event;
    event.action = decoded.action;
    event.text = decoded.action.text;
    event.action.text = {};
    if (!handed_.empty()) {
        event.script_ms = handed_.front();
        handed_.pop_front();
    }
    open_.events.push_back(std::move(event));
}

void BoardClock::pinged() {
    pinged_.push_back(std::move(open_));
    open_ = Group{};
}

BoardClock::Ms BoardClock::received(const link::BoardLine& line) {
    if (!link::carries_time(line.word)) return now_;
    // The first line after the answer to the ping before.
    if (!pinged_.empty() && !pinged_.front().measured) measure(pinged_.front(), line.ms);
    const Ms time = time_of(line.ms);
    if (line.word == link::Word::cue && waits_++ == 0) {
        frozen_ = time;
        // A key held keeps Tempo's ticks running through the wait; with none
        // held, the step starts Tempo only once the answer came.
        take_wait_out_ = !held_before_step_;
    }
    if (line.word != link::Word::pong)
        now_ = time; // an answer to a ping shows nothing
    else if (!pinged_.empty())
        answered(line.ms);
    return time;
}

// The answer to the oldest ping: the board has read what went before it and,
// unless it waits for the answer to a cue, is done with the step under way.
void BoardClock::answered(Ms board_ms) {
    waits_ -= std::min(waits_, pinged_.front().answers);
    pinged_.pop_front();
    if (waits_ > 0) return;
    if (frozen_) thaw(board_ms);
    step_.reset();
}

void BoardClock::close() {
    if (owes_ping()) pinged();
    for (Group& group : pinged_)
        if (!group.measured) measure(group, now_ + offset_);
    pinged_.clear();
}

// The board read the group's events by `board_ms`, in their order.
void BoardClock::measure(Group& group, Ms board_ms) {
    group.measured = true;
    for (Item& event : group.events)
        place(event, board_ms);
}

// A script's event takes its time in the script, unless the board read it
// while it waited for an answer, when the script's time was the cue's.
void BoardClock::place(Item& event, Ms board_ms) {
    Ms time = time_of(board_ms);
    if (event.script_ms && !frozen_) {
        time = std::max(*event.script_ms, now_);
        offset_ = board_ms - time;
    }
    now_ = time;
    step_ = time;
    held_before_step_ = key_held_;
    if (event.action.kind == Kind::press) key_held_ = true;
    if (event.action.kind == Kind::release || event.action.kind == Kind::stop)
        key_held_ = false;
    event.action.ms = time;
    event.action.text = event.text;
    if (placed) placed(event.action);
}

// The step that waited is over at `board_ms`, still at the cue's time.
void BoardClock::thaw(Ms board_ms) {
    if (take_wait_out_) offset_ = board_ms - *frozen_;
    frozen_.reset();
}

// The lines of an event's step take its time, however long the board takes
// to print them; never before a time already given.
BoardClock::Ms BoardClock::time_of(Ms board_ms) const {
    return std::max(frozen_ ? *frozen_ : step_ ? *step_ : board_ms - offset_, now_);
}

} // namespace session
