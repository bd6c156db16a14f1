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
#include "replay/clock.h"
#include "replay/line.h"

#include <new>

namespace {

// How long the panel has to answer a cue before it counts as failed.
constexpr std::int64_t ack_timeout_ms = 1000;

std::string_view without_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

const char* problem_text(replay::LineProblem problem) {
    using replay::LineProblem;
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
                next_tick_ += replay::tick_ms;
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
        if (line.starts_with("ack ")) {
            error("no cue is waiting for an answer", line);
            return;
        }
        replay::Action action;
        const replay::LineResult result =
            replay::parse_line(reader_.timed_at_zero(line), 0, keypad_.variante(), action);
        if (result.problem == replay::LineProblem::ignored) return;
        if (result.problem != replay::LineProblem::none) {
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
        next_tick_ = stamp() + replay::tick_ms;
    }
    void stop_tempo() override { tempo_ = false; }

    // The panel, unless told there is none, plays the cue and answers "ack N ok"
    // or "ack N failed" before it sends anything else.
    bool Bip(int n) override {
        if (!sound_on_) return false;
        board::buzzer_cue(n);
        output::cue(stamp(), n, false);
        return !panel_ || await_answer(n);
    }

    // One event line may already be on its way when the cue is asked for: it
    // is kept for after the cue, and the answer looked for behind it. A second
    // line first, or no answer in time, fails the cue.
    [[gnu::noinline]] bool await_answer(int n) {
        const std::int64_t limit = board::now_ms() + ack_timeout_ms;
        bool holding = false;
        for (;;) {
            const int answer = reader_.partial() ? not_an_answer : peek_answer(n);
            if (answer == played || answer == refused) return answer == played;
            if (answer == not_an_answer) {
                std::string_view line;
                if (holding) {
                    reader_.read(line, false);
                    reader_.hold();
                    error("no answer to the cue before", line);
                    return false;
                }
                const LineReader::Got got = reader_.read(line, false);
                if (got == LineReader::Got::too_long) error("line too long", {});
                if (got == LineReader::Got::line) {
                    reader_.hold();
                    holding = true;
                }
                if (got != LineReader::Got::nothing) continue;
            }
            if (board::now_ms() >= limit) {
                error("no answer to the cue within 1000 ms", {});
                return false;
            }
            seen_bytes = uart::waiting_bytes();
            board::sleep_until(limit, more_bytes);
        }
    }

    enum { played, refused, not_an_answer, too_few_bytes };
    // Whether the bytes waiting start with an answer to cue n, taken when they do.
    static int peek_answer(int n) {
        const char digit = static_cast<char>('0' + n);
        std::size_t i = 0;
        char c;
        for (const char expected : {'a', 'c', 'k', ' ', digit, ' '}) {
            if (!uart::peek(i++, c)) return too_few_bytes;
            if (c != expected) return not_an_answer;
        }
        if (!uart::peek(i, c)) return too_few_bytes;
        const std::string_view word = c == 'o' ? "ok" : "failed";
        for (const char expected : word) {
            if (!uart::peek(i++, c)) return too_few_bytes;
            if (c != expected) return not_an_answer;
        }
        if (!uart::peek(i++, c)) return too_few_bytes;
        if (c == '\r' && !uart::peek(i++, c)) return too_few_bytes;
        if (c != '\n') return not_an_answer;
        while (i--)
            uart::read(c);
        return word == "ok" ? played : refused;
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

namespace session {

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

} // namespace session
