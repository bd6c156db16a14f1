// The keypad on a virtual clock: a host that simulates the window.
//
// ReplayHost plays a script against one variant's keypad and writes every
// visible effect, with the virtual time it happened at, to a stream: the texts
// of Edit1 and Edit2, the dashboard picture, the sound cues and their failures,
// the end of the program. ScriptClock decides when ticks and actions happen;
// the keypad decides what they do. The same script always gives the same output.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"
#include "session/clock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace session {

class ReplayHost final : public keypad::Host, private ScriptClock::Target {
  public:
    ReplayHost(const keypad::Variante& variante, std::ostream& out);

    // Replays from the moment the window was created; returns once the input
    // ends, the program quits or a wait can no longer end.
    void run(ActionSource& source);
    // The state record, one "state <field> <value>" line a field.
    void write_state() const;

    const keypad::Keypad& keypad() const { return keypad_; }

    // Let the fuzzer and the soak check the keypad between events, nested ones included.
    using Turn = ScriptClock::Turn;
    std::function<void()> after_action;
    std::function<void(const Turn&)> after_turn;
    std::size_t actions_done() const { return clock_ ? clock_->actions_done() : 0; }

  private:
    void show_text(keypad::Champ champ, std::string_view text) override;
    void start_tempo() override { clock_->start_tempo(); }
    void stop_tempo() override { clock_->stop_tempo(); }
    void show_image2(bool visible) override;
    bool Bip(int n) override;
    bool process_pending_events() override;
    void release_mouse() override {}
    void report_error(int n) override;
    void end_program() override;

    void ticks(std::int64_t count) override { keypad_.ticks(count); }
    void perform(const Action& action) override;

    // One output line: the time, then the parts.
    void print(std::string_view what, std::string_view detail = {});

    keypad::Keypad keypad_;
    std::ostream& out_;
    std::optional<ScriptClock> clock_;
    bool sound_on_ = true;
    bool ended_ = false;
    std::string line_; // the output line being made, kept to reuse its memory
};

} // namespace session
