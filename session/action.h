// One timed user action of a replay script, and where actions come from.
// Heap-free, so that the board's firmware reads scripts with the same types.
#pragma once

#include "keypad/keypad.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace session {

enum class Kind : std::uint8_t { press, release, type, stop, quit, sound_off, sound_on, idle };

// Each nested lockout wait keeps one on the stack: the small fields last, packed.
struct Action {
    std::int64_t ms = 0;
    std::string_view text;               // type only; valid until the source gives the next action
    const keypad::Touche* key = nullptr; // press only
    Kind kind = Kind::idle;
    keypad::Bouton button = keypad::Bouton::gauche;
};

// Actions in script order, one at a time.
class ActionSource {
  public:
    // The next action, or false when there is none left.
    virtual bool next(Action& action) = 0;

  protected:
    ~ActionSource() = default;
};

// What an action does to a keypad that runs in this program: its steps, and
// whether cues can play from now on.
void apply(keypad::Keypad& keypad, const Action& action, bool& sound_on);

// Actions already in memory, for tests and the fuzzers.
class ActionList final : public ActionSource {
  public:
    explicit ActionList(std::span<const Action> actions) : actions_(actions) {}
    bool next(Action& action) override {
        if (next_ == actions_.size()) return false;
        action = actions_[next_++];
        return true;
    }

  private:
    std::span<const Action> actions_;
    std::size_t next_ = 0;
};

} // namespace session
