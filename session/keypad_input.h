// Where a window's or a page's keypad events go: to the keypad logic in this
// process, or over a link to a board that runs it (window/board.h).
#pragma once

#include "keypad/keypad.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace session {

class KeypadInput {
  public:
    virtual ~KeypadInput() = default;
    virtual void press(const keypad::Touche& touche, keypad::Bouton bouton) = 0;
    virtual void release() = 0;
    // The relay field's whole text after the user typed into it.
    virtual void typed(std::string_view text) = 0;
    virtual void field_edited(keypad::Champ champ) = 0;
    virtual void stop() = 0;
    virtual void quit() = 0;
    // The events that follow are a played script's, at this time in it;
    // nothing: the user's. Only a board, which keeps its own clock, cares.
    virtual void play_at(std::optional<std::int64_t> script_ms) { static_cast<void>(script_ms); }
};

// The keypad logic of this process: the window's behaviour without a board.
class LocalInput final : public KeypadInput {
  public:
    explicit LocalInput(keypad::Keypad& keypad) : keypad_(keypad) {}
    void press(const keypad::Touche& touche, keypad::Bouton bouton) override {
        keypad_.press(touche, bouton);
    }
    void release() override { keypad_.TOUCHE1MouseUp(); }
    void typed(std::string_view text) override { keypad_.relay_typed(text); }
    void field_edited(keypad::Champ champ) override { keypad_.field_edited(champ); }
    void stop() override { keypad_.arret_moteurClick(); }
    void quit() override { keypad_.QuitterClick(); }

  private:
    keypad::Keypad& keypad_;
};

} // namespace session
