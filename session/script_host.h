// The hosts that turn the keypad's effects into the link's output lines.
//
// OutputHost draws nothing: each text, picture, cue failure and end of the
// program becomes a line of link::Output, stamped with the time its subclass
// gives. ScriptHost plays a script on ScriptClock, stamping each line with
// the script's time: keypad-replay's host (ReplayHost) and the board's script
// mode are both one, so the board's output is keypad-replay's to the byte.
//
// Heap-free: the board builds both.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"
#include "session/clock.h"
#include "session/link.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace session {

class OutputHost : public keypad::Host {
  public:
    const keypad::Keypad& keypad() const { return keypad_; }
    const link::Output& output() const { return out_; }
    // The program quit, or the keypad stopped for good.
    bool ended() const { return ended_; }
    // The state record, as "state FIELD VALUE" lines.
    void write_state() { out_.state(keypad_); }

  protected:
    OutputHost(const keypad::Variante& variante, link::Sink& sink)
        : keypad_(variante, *this), out_(sink) {}
    ~OutputHost() = default;

    // The time on the output lines.
    virtual std::int64_t stamp() const = 0;
    // The dashboard picture's relay, on a board.
    virtual void engine_relay(bool on) { static_cast<void>(on); }

    void show_text(keypad::Champ champ, std::string_view text) override;
    void show_image2(bool visible) override;
    void report_error(int n) override;
    void end_program() override;
    // No event can ever come again: the keypad stops, waiting for good.
    bool locked();
    // "<ms> WORD", the time the host's.
    [[gnu::noinline]] void say(link::Word word) { out_.word(stamp(), word); }

    keypad::Keypad keypad_;
    link::Output out_;
    bool sound_on_ = true;
    bool ended_ = false;
};

class ScriptHost : public OutputHost, private ScriptClock::Target {
  public:
    using Turn = ScriptClock::Turn;

    // Plays from the moment the window was created, until the input ends, the
    // program quits or a wait can no longer end.
    void run(ActionSource& source);
    std::size_t actions_done() const { return clock_ ? clock_->actions_done() : 0; }

  protected:
    ScriptHost(const keypad::Variante& variante, link::Sink& sink) : OutputHost(variante, sink) {}
    ~ScriptHost() = default;

    // The keypad's work, one run of ticks or one release step up to its end or
    // to the start of a lockout's wait, for a board that measures it.
    enum class Work { ticks, release };
    virtual void work_starts() {}
    virtual void work_ends(Work what) { static_cast<void>(what); }
    // Before the tick or the action of the clock's moment, for a board that sleeps until it.
    virtual void moment(std::int64_t ms) { static_cast<void>(ms); }
    virtual void cue_started(int n) { static_cast<void>(n); }
    // Hooks for the fuzzer and the soak, which check the keypad between events.
    virtual void after_action() {}
    virtual void after_turn(const Turn& turn) { static_cast<void>(turn); }

  private:
    std::int64_t stamp() const override { return clock_->now(); }
    void start_tempo() override { clock_->start_tempo(); }
    void stop_tempo() override { clock_->stop_tempo(); }
    bool Bip(int n) override;
    bool process_pending_events() override;
    void release_mouse() override {} // keypad-replay prints nothing here

    void ticks(std::int64_t count) override;
    void perform(const Action& action) override;
    void end_release();

    std::optional<ScriptClock> clock_;
    // Here rather than on the stack, where each nested wait would keep one.
    Turn turn_;
    bool in_release_ = false;
};

} // namespace session
