// Live mode on a board: each line that comes over the link is an event that
// happens when it arrives, Tempo ticks on the board's clock in real time, and
// every output line carries the board's time since the session began. A cue
// is played by the panel at the other end, which answers it (LINK.md). The
// ticks that fell due come first, one by one, before the next line. A tick
// only counts, but the one that ends a lockout's wait: the board wakes for
// that one, and sleeps through the others. The session's time counts on the
// board's 32 bits: its stamps wrap every 49.7 days, and the desktop's driver
// unwraps them.
//
// Heap-free, written against a port (port.h): it runs the same on the board
// and on a test's virtual clock.
#pragma once

#include "keypad/keypad.h"
#include "session/link.h"
#include "session/link_reader.h"
#include "session/port.h"
#include "session/script_host.h"

#include <cstdint>
#include <string_view>

namespace session {

template <BoardPort Port> class LiveHost final : public OutputHost {
  public:
    // How long the panel has to answer a cue before it counts as failed.
    static constexpr BoardMs answer_ms = 1000;
    // How long a failed cue's box may stay up: a person closes it, a dead panel never does.
    static constexpr BoardMs box_ms = 600'000;

    // `panel`: a panel answers the cues; without one each counts as played at once.
    LiveHost(const keypad::Variante& variante, Port& port, LinkReader<Port>& reader, bool panel);

    // Until "end", or the program quits, or a wait can no longer end.
    void run();
    // After a quit: reads and drops the session's input up to "end", still
    // answering pings.
    void skip_rest();

  private:
    std::int64_t stamp() const override { return elapsed(); }
    BoardMs elapsed() const { return port_.now_ms() - epoch_; }
    void engine_relay(bool on) override { port_.engine_relay(on); }

    void start_tempo() override;
    void stop_tempo() override { tempo_ = false; }
    bool Bip(int n) override;
    bool process_pending_events() override;
    void release_mouse() override;
    void report_error(int n) override;

    bool tick_due() const { return tempo_ && reached(elapsed(), next_tick_); }
    // Lines of its own, stamped: each written from one place.
    [[gnu::noinline]] void complain(link::Complaint complaint, std::string_view echoed = {}) {
        out_.error(stamp(), complaint, echoed);
    }
    void pong() { say(link::Word::pong); }
    void tick();
    bool handle_next(bool in_wait);
    Got after_end(std::string_view& line);
    void handle(std::string_view line);
    [[gnu::noinline]] bool event(std::string_view line, Action& action);
    bool await(int cue, bool box);
    bool answers(const link::LiveLine& line, int cue, bool box) const;

    Port& port_;
    LinkReader<Port>& reader_;
    Deferred deferred_;
    BoardMs epoch_; // the board's time when the session began
    BoardMs next_tick_ = 0;
    bool tempo_ = false;
    bool panel_;
    bool end_read_ = false;  // "end" read, maybe set aside: after it only a ping is this session's
    bool next_held_ = false; // the next session's first line, left in the reader
};

template <BoardPort Port>
LiveHost<Port>::LiveHost(const keypad::Variante& variante, Port& port, LinkReader<Port>& reader, bool panel)
    : OutputHost(variante, port), port_(port), reader_(reader), epoch_(port.now_ms()),
      panel_(panel) {}

template <BoardPort Port> void LiveHost<Port>::run() {
    keypad_.Initialiser();
    while (!ended_ && handle_next(false)) {
    }
}

template <BoardPort Port> void LiveHost<Port>::start_tempo() {
    tempo_ = true;
    next_tick_ = elapsed() + tick_ms;
}

template <BoardPort Port> void LiveHost<Port>::tick() {
    next_tick_ += tick_ms;
    keypad_.TempoTimer();
}

// The next tick or line, sleeping until one comes: first what a wait set
// aside, then the link. False when nothing can come: the input ended, and
// inside a wait, Tempo is stopped too.
template <BoardPort Port> bool LiveHost<Port>::handle_next(bool in_wait) {
    for (;;) {
        if (tick_due()) {
            tick();
            return true;
        }
        std::string_view line;
        Got got = deferred_.pop(line);
        if (got == Got::nothing && !next_held_) got = end_read_ ? after_end(line) : reader_.poll(line);
        if (got == Got::too_long) {
            complain(link::Complaint::line_too_long);
            return true;
        }
        if (got == Got::line) {
            handle(line);
            return true;
        }
        if (end_read_ && (!in_wait || !tempo_)) return false;
        // A tick only counts but the one that ends a lockout's wait: the board
        // sleeps up to that one, and the next line brings those due first.
        const BoardMs wake = tempo_ && in_wait
                                 ? epoch_ + next_tick_ + BoardMs(keypad_.ticks_to_delay() - 1) * tick_ms
                                 : port_.now_ms() + longest_sleep;
        // A port whose input is over ends the session as "end" would.
        if (!port_.sleep_until(wake, !next_held_)) end_read_ = true;
    }
}

// After "end" a wait may still run: the other end may ask whether the board
// is alive, and whatever else comes is the next session's.
template <BoardPort Port> Got LiveHost<Port>::after_end(std::string_view& line) {
    const Got got = reader_.poll(line);
    if (got == Got::line && line != link::ping) {
        reader_.hold();
        next_held_ = true;
        return Got::nothing;
    }
    return got;
}

template <BoardPort Port> void LiveHost<Port>::handle(std::string_view line) {
    Action action;
    if (event(line, action)) apply(keypad_, action, sound_on_);
}

// Lines that make no event are handled here, out of the way of the keypad's
// steps: the decoded line's room on the stack is given back before the
// event's step runs, and nested lockout waits run inside it.
template <BoardPort Port> bool LiveHost<Port>::event(std::string_view line, Action& action) {
    if (line.empty()) return false;
    const link::LiveLine decoded = link::decode_live(line, keypad_.variante());
    switch (decoded.kind) {
    case link::Live::event: action = decoded.action; return true;
    case link::Live::edited: keypad_.field_edited(decoded.field); return false;
    case link::Live::ping: pong(); return false;
    case link::Live::end: end_read_ = true; return false;
    case link::Live::answer:
    case link::Live::bad: break;
    }
    // An answer no cue waits for, or no event at all: one error line.
    const bool answer = decoded.kind == link::Live::answer;
    complain(answer ? link::Complaint::no_cue_waiting : link::complaint_about(decoded.problem.problem),
               answer ? line : decoded.problem.word);
    return false;
}

template <BoardPort Port> void LiveHost<Port>::skip_rest() {
    std::string_view line;
    Got got;
    while (!end_read_ && (got = deferred_.pop(line)) != Got::nothing)
        end_read_ = got == Got::line && line == link::end;
    while (!end_read_ && (got = reader_.wait(line)) != Got::nothing) {
        if (got == Got::line && line == link::ping) pong();
        end_read_ = got == Got::line && line == link::end;
    }
}

template <BoardPort Port> bool LiveHost<Port>::answers(const link::LiveLine& line, int cue, bool box) const {
    return line.cue == cue && (line.answer == link::Answer::shown) == box;
}

// The panel's answer to cue n, or, for a box, that the box was shown and
// closed. Lines that come first are set aside, in order, for after the wait;
// a ping is answered at once. Under a box Tempo ticks on, as the window's
// timer does; a cue holds it, as playing a sound holds the window.
template <BoardPort Port> bool LiveHost<Port>::await(int cue, bool box) {
    const BoardMs deadline = elapsed() + (box ? box_ms : answer_ms);
    bool held = false; // a line that did not fit aside waits in the reader
    for (;;) {
        if (box && tick_due()) {
            tick();
            continue;
        }
        std::string_view line;
        const Got got = held || end_read_ ? Got::nothing : reader_.poll(line);
        if (got == Got::too_long && !deferred_.push_too_long())
            complain(link::Complaint::line_too_long);
        if (got != Got::line) {
            if (got == Got::too_long) continue;
            if (end_read_ || held || reached(elapsed(), deadline)) {
                complain(end_read_ ? link::Complaint::input_ended
                                    : held    ? link::Complaint::answer_behind
                                              : link::Complaint::no_answer_in_time);
                return false;
            }
            const bool tick_first = box && tempo_ && !reached(next_tick_, deadline);
            port_.sleep_until(epoch_ + (tick_first ? next_tick_ : deadline), true);
            continue;
        }
        const link::LiveLine decoded = link::decode_live(line, keypad_.variante());
        if (decoded.kind == link::Live::ping) {
            pong();
        } else if (decoded.kind == link::Live::answer && answers(decoded, cue, box)) {
            return decoded.answer != link::Answer::failed;
        } else if (decoded.kind == link::Live::answer) {
            complain(link::Complaint::not_this_answer, line);
        } else if (deferred_.push(line)) {
            if (decoded.kind == link::Live::end) end_read_ = true;
        } else {
            reader_.hold();
            held = true;
        }
    }
}

template <BoardPort Port> bool LiveHost<Port>::Bip(int n) {
    if (!sound_on_) return false;
    port_.buzzer_cue(n);
    out_.cue(stamp(), n, false);
    return !panel_ || await(n, false);
}

// The panel shows the error box; the step goes on once it says it is closed.
template <BoardPort Port> void LiveHost<Port>::report_error(int n) {
    OutputHost::report_error(n);
    if (panel_) await(n, true);
}

// The panel lets go of the key, as the window does before the error box.
template <BoardPort Port> void LiveHost<Port>::release_mouse() {
    say(link::Word::release_mouse);
}

template <BoardPort Port> bool LiveHost<Port>::process_pending_events() {
    return handle_next(true) || locked();
}

} // namespace session
