// The keypad on a virtual clock: a host that simulates the window.
//
// ReplayHost plays a checked script against one variant's keypad and writes
// every visible effect, with the virtual time it happened at, to a stream:
// the texts of Edit1 and Edit2, the dashboard picture, the sound cues and their
// failures, the end of the program. Tempo ticks every 100 ms of virtual time,
// and a lockout's wait takes script lines as they fall due. The same script
// always gives the same output.
#pragma once

#include "keypad/keypad.h"
#include "replay/action.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace replay {

class ReplayHost final : public keypad::Host {
  public:
    ReplayHost(const keypad::Variante& variante, std::ostream& out);

    // Replays from the moment the window was created; returns once the input
    // ends, the program quits or a wait can no longer end. An exception from
    // the source ends the replay and comes out of run().
    void run(ActionSource& source);
    // The state record, one "state <field> <value>" line a field.
    void write_state() const;

    const keypad::Keypad& keypad() const { return keypad_; }

    // One turn of a lockout's wait: its tick, and its actions with those of nested waits.
    struct Turn {
        std::int64_t moment;
        bool ticked;
        std::size_t actions;
    };
    // Let the fuzzer and the soak check the keypad between events, nested ones included.
    std::function<void()> after_action;
    std::function<void(const Turn&)> after_turn;
    std::size_t actions_done() const { return done_; }

    void set_text(keypad::Champ champ, std::string_view text) override;
    void set_tempo_enabled(bool enabled) override;
    void set_image2_visible(bool visible) override;
    void Bip(int n) override;
    void process_pending_events() override;
    void release_mouse() override {}
    void report_error(const keypad::ErreurSon& error) override;

  private:
    struct Stopped {}; // unwinds every step still running when the replay ends

    // The next action, read ahead but not taken; false at the end of the input.
    bool peek();
    Action take();
    void perform(const Action& action);
    void run_ticks_until(std::int64_t ms);
    void tick();
    // One output line: the time, then the parts.
    void print(std::string_view what, std::string_view detail = {});

    keypad::Keypad keypad_;
    std::ostream& out_;
    ActionSource* source_ = nullptr;
    Action next_;
    bool have_next_ = false;
    bool input_ended_ = false;
    std::size_t done_ = 0;
    std::int64_t now_ = 0;
    std::int64_t last_line_ms_ = 0;

    std::string programme_, edit1_ = "Edit1", edit2_ = "Edit2";
    bool image2_visible_ = false;
    bool tempo_enabled_ = false;
    std::int64_t next_tick_ = 0;
    bool sound_on_ = true;
    int waits_ = 0;
    bool quit_held_ = false;
    std::string line_; // the output line being made, kept to reuse its memory
};

} // namespace replay
