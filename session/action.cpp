/*
 * Carries out one action by calling the matching keypad handler; the sound kinds only set the
 * caller's flag, and idle does nothing.
 */
#include "session/action.h"

namespace session {

void apply(keypad::Keypad& keypad, const Action& action, bool& sound_on) {
    switch (action.kind) {
    // A press must carry a key: the pointer defaults to null.
    case Kind::press: keypad.press(*action.key, action.button); break;
    case Kind::release: keypad.TOUCHE1MouseUp(); break;
    case Kind::type: keypad.relay_typed(action.text); break;
    case Kind::stop: keypad.arret_moteurClick(); break;
    case Kind::quit: keypad.QuitterClick(); break;
    case Kind::sound_off: sound_on = false; break;
    case Kind::sound_on: sound_on = true; break;
    case Kind::idle: break;
    }
}

} // namespace session
