// The scenario table: whole user sessions, each a script and what it shows,
// in the output format of keypad-replay. Every host runs the same rows: the
// replay tool, the window and the board must print the same lines.
#pragma once

#include "keypad/keypad.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace session {

struct Scenario {
    const char* name;
    int variant;
    std::string script;
    std::string expected;
    bool only_milestones = false; // `expected` holds milestones(output) only
};

inline void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

std::vector<Scenario> scenarios();

const keypad::Variante& variant(int number);

// Holds each key of `keys` for 1.2 s, one key every 1.3 s from `start`.
std::string hold(long start, std::string_view keys);

// Variant 2: a wrong code, then `levels` more wrong codes each entered inside
// the lockout before it, which would nest one wait in another without end:
// one press (or typed text) just after a wait starts sets its threshold to
// ten ticks, and five more at its eleventh tick complete a code with the
// weight still held.
std::string nesting_script(long levels, bool by_keys);

// The lines that tell how a session went, without the echo of every key:
// drops the slot line, the weights shown in Edit1 and the key cue.
std::string milestones(const std::string& output);

} // namespace session
