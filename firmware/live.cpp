// Live: each line is an event that happens when it arrives, Tempo ticks on
// SysTick in real time, and every output line carries the board's own time
// since the session began. A cue is played by the panel at the other end of
// the link, which answers it; see LINK.md.

#include "firmware/board.h"
#include "firmware/host.h"
#include "firmware/output.h"
#include "firmware/session.h"
#include "firmware/uart.h"

#include <cstddef>
#include "session/clock.h"
#include "session/line.h"

#include <new>

namespace {

// How long the panel has to answer a cue before it counts as failed.
constexpr std::int64_t ack_timeout_ms = 1000;
// How long a failed cue's box may stay up: a person closes it, a dead panel never does.
constexpr std::int64_t box_timeout_ms = 600'000;

std::string_view without_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

const char* problem_text(session::LineProblem problem) {
    using session::LineProblem;
    switch (problem) {
    case LineProblem::none:
    case LineProblem::ignored: return "";
    case LineProblem::too_long: return "line too long";
    case LineProblem::spacing: return "words must be separated by single spaces";
    case LineProblem::bad_time:
    case LineProblem::time_before:
    case LineProblem::missing_action: return "not an event";
    case LineProblem::unknown_action: return "unknown event";
    case LineProblem::press_arguments: return "press takes a key and maybe a button";
    case LineProblem::no_key: return "no such key";
    case LineProblem::unknown_button: return "unknown mouse button";
    case LineProblem::takes_no_argument: return "this event takes no argument";
    case LineProblem::sound_argument: return "sound takes on or off";
    }
    return "not understood";
}

class LiveHost final : public BoardHost {
  public:
    LiveHost(const keypad::Variante& variante, LineReader& reader, bool panel)
        : BoardHost(variante), reader_(reader), epoch_(board::now_ms()), panel_(panel) {}

    void run() {
        keypad_.Initialiser();
        while (!ended_ && handle_next(false)) {
        }
    }
    bool input_ended() const { return input_ended_; }

  private:
    std::int64_t stamp() const override { return board::now_ms() - epoch_; }

    // Handles the next tick or line, sleeping until one comes. False when none
    // can: the input ended, and inside a wait, Tempo is stopped too.
    bool handle_next(bool in_wait) {
        for (;;) {
            if (tempo_ && stamp() >= next_tick_) {
                next_tick_ += session::tick_ms;
                keypad_.TempoTimer();
                return true;
            }
            if (!input_ended_) {
                std::string_view line;
                const LineReader::Got got = reader_.read(line, false);
                if (got == LineReader::Got::too_long) {
                    error("line too long", {});
                    return true;
                }
                if (got == LineReader::Got::line) {
                    handle_line(without_cr(line));
                    return true;
                }
            } else if (!in_wait || !tempo_) {
                return false;
            }
            board::sleep_until(tempo_ ? epoch_ + next_tick_ : board::never,
                               input_ended_ ? nullptr : uart::waiting);
        }
    }

    // Out of line: its frame stays off the stack of the waits that do not read a line.
    [[gnu::noinline]] void handle_line(std::string_view line) {
        if (line.empty()) return;
        if (line == "end") {
            input_ended_ = true;
            return;
        }
        if (line == "ping") {
            pong();
            return;
        }
        if (line == "edited edit1" || line == "edited edit2") {
            keypad_.field_edited(line.back() == '1' ? keypad::Champ::Edit1 : keypad::Champ::Edit2);
            return;
        }
        if (line.starts_with("ack ")) {
            error("no cue is waiting for an answer", line);
            return;
        }
        session::Action action;
        const session::LineResult result =
            session::parse_line(reader_.timed_at_zero(line), 0, keypad_.variante(), action);
        if (result.problem == session::LineProblem::ignored) return;
        if (result.problem != session::LineProblem::none) {
            error(problem_text(result.problem), result.word);
            return;
        }
        apply(action);
    }

    [[gnu::noinline, gnu::cold]] void error(std::string_view what, std::string_view word) {
        output::number(stamp());
        uart::write(" error ");
        uart::write(what);
        if (!word.empty()) {
            uart::write(": ");
            uart::write(word.substr(0, 40));
        }
        uart::write('\n');
    }

    // keypad::Host
    void start_tempo() override {
        tempo_ = true;
        next_tick_ = stamp() + session::tick_ms;
    }
    void stop_tempo() override { tempo_ = false; }

    void pong() { say("pong"); }

    // The panel lets go of the key, as the window does before the error box.
    void release_mouse() override { say("release_mouse"); }

    // The panel shows the error box; the step goes on once it says it is closed.
    void report_error(int n) override {
        BoardHost::report_error(n);
        if (panel_) await_answer(n, true);
    }

    // The panel, unless told there is none, plays the cue and answers "ack N ok"
    // or "ack N failed" before it sends anything else.
    bool Bip(int n) override {
        if (!sound_on_) return false;
        board::buzzer_cue(n);
        output::cue(stamp(), n, false);
        return !panel_ || await_answer(n, false);
    }

    // One event line may already be on its way when the cue is asked for: it
    // is kept for after the cue, and the answer looked for behind it. A second
    // line first, or no answer in time, fails the cue. A box (`box`) takes no
    // event: the first line other than its answer ends the wait; Tempo ticks
    // on meanwhile, as the window's timer does under a box.
    [[gnu::noinline]] bool await_answer(int n, bool box) {
        const std::int64_t limit = stamp() + (box ? box_timeout_ms : ack_timeout_ms);
        bool holding = box;
        for (;;) {
            if (box && tempo_ && stamp() >= next_tick_) {
                next_tick_ += session::tick_ms;
                keypad_.TempoTimer();
                continue;
            }
            const int answer = reader_.partial() ? not_an_answer : peek_answer(n, box);
            if (answer == played || answer == refused) return answer == played;
            if (answer == pinged) continue;
            if (answer == not_an_answer) {
                std::string_view line;
                // When holding, this gives the held line again.
                const LineReader::Got got = reader_.read(line, false);
                if (got == LineReader::Got::too_long) error("line too long", {});
                if (got == LineReader::Got::line) {
                    if (line == "ping") {
                        pong();
                        continue;
                    }
                    reader_.hold();
                    if (holding) {
                        error("no answer to the cue before", line);
                        return false;
                    }
                    holding = true;
                }
                if (got != LineReader::Got::nothing) continue;
            }
            if (stamp() >= limit) {
                error("no answer in time", {});
                return false;
            }
            seen_bytes = uart::waiting_bytes();
            board::sleep_until(epoch_ + (box && tempo_ && next_tick_ < limit ? next_tick_ : limit),
                               more_bytes);
        }
    }

    enum { played, refused, not_an_answer, too_few_bytes, pinged };
    // Whether the waiting bytes start with `text` ('#' for cue n's digit) and a
    // line's end: played (and taken), not_an_answer, or too_few_bytes.
    static int take(std::string_view text, int n) {
        std::size_t i = 0;
        char c;
        for (char expected : text) {
            if (expected == '#') expected = static_cast<char>('0' + n);
            if (!uart::peek(i++, c)) return too_few_bytes;
            if (c != expected) return not_an_answer;
        }
        if (!uart::peek(i++, c)) return too_few_bytes;
        if (c == '\r' && !uart::peek(i++, c)) return too_few_bytes;
        if (c != '\n') return not_an_answer;
        while (i--)
            uart::read(c);
        return played;
    }
    // Whether the bytes waiting start with an answer to cue n (or to its box),
    // taken when they do; a ping among them is answered.
    int peek_answer(int n, bool box) {
        const int ping = take("ping", n);
        if (ping == played) {
            pong();
            return pinged;
        }
        const int first = take(box ? "ack # shown" : "ack # ok", n);
        if (first == played) return played;
        const int second = box ? not_an_answer : take("ack # failed", n);
        if (second == played) return refused;
        return ping == too_few_bytes || first == too_few_bytes || second == too_few_bytes
                   ? too_few_bytes
                   : not_an_answer;
    }
    static inline std::size_t seen_bytes = 0;
    static bool more_bytes() { return uart::waiting_bytes() > seen_bytes; }

    bool process_pending_events() override { return handle_next(true) || locked(); }

    LineReader& reader_;
    std::int64_t epoch_; // the board's time when the session began
    bool tempo_ = false;
    std::int64_t next_tick_ = 0;
    bool input_ended_ = false;
    bool panel_;
};

} // namespace

namespace fw_session {

void live(LineReader& reader, const Options& options) {
    static_assert(sizeof(LiveHost) <= sizeof storage && alignof(LiveHost) <= 8);
    LiveHost& host = *new (storage) LiveHost(board::variante(), reader, !options.noack);
    host.run();
    finish(host.keypad(), options);
    // After a quit, the rest of the session is read and dropped.
    std::string_view line;
    if (!host.input_ended())
        while (!(reader.read(line, true) == LineReader::Got::line && line == "end")) {
        }
}

} // namespace fw_session
