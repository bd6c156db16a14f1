// Timed user actions from any bytes: the input of the keypad fuzzer, and the
// generator of random sessions for the tests that compare hosts.
//
// Two bytes an action, [what][delay]. `what`'s low four bits pick the kind
// (0-5 press, 6-8 release, 9 type, 10 stop, 11 sound off, 12 sound on, 13 quit
// when the high bits are all set and idle otherwise, 14 a whole code, 15 idle);
// its high four bits pick the key, the typed text or the code (0: the factory
// code). Press kinds 0-3 use the left button, 4 the right one, 5 the middle one.
// `delay` is the time since the previous action: 10 ms a step below 200, whole
// seconds from there (up to 55 s). A whole code is N keys held 1.2 s each.
// Typed texts are literals, so the actions stay valid for the program's life.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"

#include <cstdint>
#include <span>
#include <vector>

namespace fuzz {

std::vector<session::Action> decode_events(std::span<const std::uint8_t> data,
                                          const keypad::Variante& variante);

} // namespace fuzz
