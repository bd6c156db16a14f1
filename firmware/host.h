// What the board's two modes share: the output lines of the keypad's effects,
// and how a user action reaches the keypad.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"

#include <cstdint>
#include <string_view>

class BoardHost : public keypad::Host {
  public:
    explicit BoardHost(const keypad::Variante& variante) : keypad_(variante, *this) {}
    const keypad::Keypad& keypad() const { return keypad_; }

  protected:
    ~BoardHost() = default;
    // The time on the output lines.
    virtual std::int64_t stamp() const = 0;

    void apply(const session::Action& action);

    void show_text(keypad::Champ champ, std::string_view text) override;
    void show_image2(bool visible) override;
    void release_mouse() override {} // keypad-replay prints nothing here
    void report_error(int n) override;
    void end_program() override;
    [[gnu::noinline, gnu::cold]] bool locked();
    // "<ms> WHAT": one copy of the stamped line for every short output.
    [[gnu::noinline]] void say(std::string_view what);

    keypad::Keypad keypad_;
    bool sound_on_ = true;
    bool ended_ = false; // quit, or locked for good
};
