// A script played on the board's own clock: ScriptClock says what is due when,
// the board sleeps until that moment on SysTick, and every output line carries
// the script's time, so the output is keypad-replay's to the byte.

#include "firmware/board.h"
#include "firmware/host.h"
#include "firmware/output.h"
#include "firmware/session.h"
#include "firmware/uart.h"
#include "session/clock.h"
#include "session/line.h"

#include <new>

namespace {

using session::Action;
using session::Kind;

// The script's lines as actions, read from UART0 one at a time.
class UartScript final : public session::ActionSource {
  public:
    UartScript(LineReader& reader, const keypad::Variante& variante)
        : reader_(reader), variante_(variante) {}

    bool next(Action& action) override {
        while (!ended_) {
            std::string_view line;
            ++line_number_;
            if (reader_.read(line, true) == LineReader::Got::too_long) {
                error("too long");
                continue;
            }
            if (line == "end") {
                ended_ = true;
                break;
            }
            const session::LineResult result =
                session::parse_line(line, previous_ms_, variante_, action);
            if (result.problem == session::LineProblem::none) {
                previous_ms_ = action.ms;
                return true;
            }
            if (result.problem != session::LineProblem::ignored) error("not understood");
        }
        return false;
    }

    // Reads and drops what is left of the script.
    void skip_rest() {
        Action action;
        while (next(action)) {
        }
    }

  private:
    // keypad-board checks every line first: this is a broken link, not a bad script.
    [[gnu::noinline, gnu::cold]] void error(std::string_view what) {
        output::number(previous_ms_);
        uart::write(" error line ");
        output::number(std::int64_t{line_number_});
        uart::write(' ');
        uart::write(what);
        uart::write('\n');
    }

    LineReader& reader_;
    const keypad::Variante& variante_;
    std::int64_t previous_ms_ = 0;
    std::uint32_t line_number_ = 0;
    bool ended_ = false;
};

// A pause longer than this is cut to it: nothing can happen in it, and the
// board would otherwise sleep through it a few hundred milliseconds at a time.
constexpr std::int64_t max_pause_ms = 600'000;

class ScriptedHost final : public BoardHost, public session::ScriptClock::Target {
  public:
    ScriptedHost(const keypad::Variante& variante, session::ActionSource& source, std::int64_t epoch)
        : BoardHost(variante), clock_(source, *this), epoch_(epoch) {}

    void run() {
        keypad_.Initialiser();
        while (!ended_ && clock_.step()) {
        }
    }

  private:
    std::int64_t stamp() const override { return clock_.now(); }

    // Sleeps until the clock's moment comes on the board's own clock.
    void wait() {
        const std::int64_t ahead = epoch_ + clock_.now() - board::now_ms();
        if (ahead > max_pause_ms) epoch_ -= ahead - max_pause_ms;
        board::wait_until(epoch_ + clock_.now());
    }

    // ScriptClock::Target
    // The keypad's costs are measured with interrupts masked, so that they
    // leave out the interrupts that happen to fall inside.
    void ticks(std::int64_t count) override {
        wait();
        board::mask_interrupts(true);
        const std::uint64_t start = board::cycles();
        keypad_.ticks(count);
        fw_session::tick_cost.add(board::cycles() - start);
        board::mask_interrupts(false);
    }
    void perform(const Action& action) override {
        wait();
        if (action.kind != Kind::release) return apply(action);
        board::mask_interrupts(true);
        release_start_ = board::cycles();
        apply(action);
        end_release();
    }
    // A release's cost ends where the keypad yields: at its end, or where it
    // starts a lockout's wait.
    void end_release() {
        if (!release_start_) return;
        fw_session::release_cost.add(board::cycles() - release_start_);
        release_start_ = 0;
        board::mask_interrupts(false);
    }

    // keypad::Host
    void start_tempo() override { clock_.start_tempo(); }
    void stop_tempo() override { clock_.stop_tempo(); }
    bool Bip(int n) override {
        if (!sound_on_) return false;
        board::buzzer_cue(n);
        output::cue(clock_.now(), n, false);
        return true;
    }
    // Once a wait level: kept lean, the rest is out of line.
    bool process_pending_events() override {
        end_release();
        return clock_.turn() || locked();
    }

    session::ScriptClock clock_;
    std::uint64_t release_start_ = 0;
    std::int64_t epoch_; // the board's time at the script's 0 ms
};

} // namespace

namespace fw_session {

void scripted(LineReader& reader, const Options& options) {
    struct Objects {
        Objects(LineReader& reader)
            : script(reader, board::variante()), host(board::variante(), script, board::now_ms()) {}
        UartScript script;
        ScriptedHost host;
    };
    static_assert(sizeof(Objects) <= sizeof storage && alignof(Objects) <= 8);
    Objects& objects = *new (storage) Objects(reader);
    objects.host.run();
    finish(objects.host.keypad(), options);
    objects.script.skip_rest();
}

} // namespace fw_session
