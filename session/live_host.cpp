#include "session/live_host.h"

namespace session {

using Got = LinkReader::Got;
using link::Complaint;
using link::Live;

LiveHost::LiveHost(const keypad::Variante& variante, Port& port, LinkReader& reader, bool panel)
    : OutputHost(variante, port), port_(port), reader_(reader), epoch_(port.now_ms()),
      panel_(panel) {}

void LiveHost::run() {
    keypad_.Initialiser();
    while (!ended_ && handle_next(false)) {
    }
}

void LiveHost::start_tempo() {
    tempo_ = true;
    next_tick_ = stamp() + tick_ms;
}

void LiveHost::tick() {
    next_tick_ += tick_ms;
    keypad_.TempoTimer();
}

// The next tick or line, sleeping until one comes: first what a wait set
// aside, then the link. False when nothing can come: the input ended, and
// inside a wait, Tempo is stopped too.
bool LiveHost::handle_next(bool in_wait) {
    for (;;) {
        if (tick_due()) {
            tick();
            return true;
        }
        std::string_view line;
        Got got = deferred_.pop(line);
        if (got == Got::nothing && !next_held_) got = end_read_ ? after_end(line) : reader_.poll(line);
        if (got == Got::too_long) {
            out_.error(stamp(), Complaint::line_too_long);
            return true;
        }
        if (got == Got::line) {
            handle(line);
            return true;
        }
        if (end_read_ && (!in_wait || !tempo_)) return false;
        // A tick only counts but the one that ends a lockout's wait: the board
        // sleeps up to that one, and the next line brings those due first.
        const std::int64_t wake =
            tempo_ && in_wait ? epoch_ + next_tick_ + (keypad_.ticks_to_delay() - 1) * int{tick_ms}
                              : never;
        // A port whose input is over ends the session as "end" would. The next
        // session's first line, held, keeps the rest of the input waiting.
        if (!(next_held_ ? reader_.sleep_until(wake) : port_.sleep_until(wake, 0))) end_read_ = true;
    }
}

// After "end" a wait may still run: the other end may ask whether the board
// is alive, and whatever else comes is the next session's.
LinkReader::Got LiveHost::after_end(std::string_view& line) {
    const Got got = reader_.poll(line);
    if (got == Got::line && line != link::ping) {
        reader_.hold();
        next_held_ = true;
        return Got::nothing;
    }
    return got;
}

void LiveHost::handle(std::string_view line) {
    Action action;
    if (event(line, action)) apply(keypad_, action, sound_on_);
}

// Lines that make no event are handled here, out of the way of the keypad's
// steps: the decoded line's room on the stack is given back before the
// event's step runs, and nested lockout waits run inside it.
bool LiveHost::event(std::string_view line, Action& action) {
    if (line.empty()) return false;
    const link::LiveLine decoded = link::decode_live(line, keypad_.variante());
    switch (decoded.kind) {
    case Live::event: action = decoded.action; return true;
    case Live::edited: keypad_.field_edited(decoded.field); return false;
    case Live::ping: out_.word(stamp(), link::Word::pong); return false;
    case Live::end: end_read_ = true; return false;
    case Live::answer: out_.error(stamp(), Complaint::no_cue_waiting, line); return false;
    case Live::bad:
        out_.error(stamp(), link::complaint_about(decoded.problem.problem), decoded.problem.word);
        return false;
    }
    return false;
}

void LiveHost::skip_rest() {
    std::string_view line;
    Got got;
    while (!end_read_ && (got = deferred_.pop(line)) != Got::nothing)
        end_read_ = got == Got::line && line == link::end;
    while (!end_read_ && (got = reader_.wait(line)) != Got::nothing) {
        if (got == Got::line && line == link::ping) out_.word(stamp(), link::Word::pong);
        end_read_ = got == Got::line && line == link::end;
    }
}

bool LiveHost::answers(const link::LiveLine& line, int cue, bool box) const {
    return line.cue == cue && (line.answer == link::Answer::shown) == box;
}

// The panel's answer to cue n, or, for a box, that the box was shown and
// closed. Lines that come first are set aside, in order, for after the wait;
// a ping is answered at once. Under a box Tempo ticks on, as the window's
// timer does; a cue holds it, as playing a sound holds the window.
bool LiveHost::await(int cue, bool box) {
    const std::int64_t deadline = stamp() + (box ? box_ms : answer_ms);
    bool held = false; // a line that did not fit aside waits in the reader
    for (;;) {
        if (box && tick_due()) {
            tick();
            continue;
        }
        std::string_view line;
        const Got got = held || end_read_ ? Got::nothing : reader_.poll(line);
        if (got == Got::too_long && !deferred_.push_too_long())
            out_.error(stamp(), Complaint::line_too_long);
        if (got != Got::line) {
            if (got == Got::too_long) continue;
            if (end_read_ || held || stamp() >= deadline) {
                out_.error(stamp(), end_read_ ? Complaint::input_ended
                                    : held    ? Complaint::answer_behind
                                              : Complaint::no_answer_in_time);
                return false;
            }
            const bool tick_first = box && tempo_ && next_tick_ < deadline;
            port_.sleep_until(epoch_ + (tick_first ? next_tick_ : deadline), 0);
            continue;
        }
        const link::LiveLine decoded = link::decode_live(line, keypad_.variante());
        if (decoded.kind == Live::ping) {
            out_.word(stamp(), link::Word::pong);
        } else if (decoded.kind == Live::answer && answers(decoded, cue, box)) {
            return decoded.answer != link::Answer::failed;
        } else if (decoded.kind == Live::answer) {
            out_.error(stamp(), Complaint::not_this_answer, line);
        } else if (deferred_.push(line)) {
            if (decoded.kind == Live::end) end_read_ = true;
        } else {
            reader_.hold();
            held = true;
        }
    }
}

bool LiveHost::Bip(int n) {
    if (!sound_on_) return false;
    port_.buzzer_cue(n);
    out_.cue(stamp(), n, false);
    return !panel_ || await(n, false);
}

// The panel shows the error box; the step goes on once it says it is closed.
void LiveHost::report_error(int n) {
    OutputHost::report_error(n);
    if (panel_) await(n, true);
}

// The panel lets go of the key, as the window does before the error box.
void LiveHost::release_mouse() {
    out_.word(stamp(), link::Word::release_mouse);
}

bool LiveHost::process_pending_events() {
    return handle_next(true) || locked();
}

} // namespace session
