// The keypad's state record as keypad-replay prints it after `--state`:
// one "state <field> <value>" line a field, in a fixed order. Heap-free, so
// that the board prints the record the same way.
#pragma once

#include "keypad/keypad.h"

#include <string_view>

namespace session {

// Receives each line, without its line feed.
using LineWriter = void (*)(void* context, std::string_view line);

void write_state(const keypad::Keypad& keypad, LineWriter write, void* context);

} // namespace session
