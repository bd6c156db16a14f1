// The board's output lines, in keypad-replay's format, written straight to UART0.
#pragma once

#include "keypad/keypad.h"

#include <cstdint>
#include <string_view>

namespace output {

// "<ms> <what><detail>\n"
void line(std::int64_t ms, std::string_view what, std::string_view detail = {});
// "<ms> cue N" or "<ms> cue N failed"
void cue(std::int64_t ms, int n, bool failed);
// One of the keypad's field changes: edit1/edit2 lines; the hidden relay field prints nothing.
void text(std::int64_t ms, keypad::Champ champ, std::string_view text);
// The state record, as keypad-replay's --state prints it.
void state(const keypad::Keypad& keypad);
void number(std::int64_t value);

} // namespace output
