// The keypad's state record as keypad-replay prints it after `--state`:
// one "state <field> <value>" line a field, in a fixed order. Heap-free, so
// that the board can build it too; a board sends only the values, in the
// record's order (state_values), and the desktop writes the lines from them.
#pragma once

#include "keypad/keypad.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace session {

// Receives each line, without its line feed.
using LineWriter = void (*)(void* context, std::string_view line);

void write_state(const keypad::Keypad& keypad, LineWriter write, void* context);

// The record's values in the order of its lines, the slots in their place, as
// many as the variant has: the number of values.
inline constexpr std::size_t state_fields = 14; // the slots one of them
inline constexpr std::size_t state_values_max = state_fields - 1 + keypad::max_chiffres;
std::size_t state_values(const keypad::Keypad& keypad, std::int64_t (&values)[state_values_max]);
// The record's lines from its values, the slots as many as the values leave:
// false, with nothing written, when they leave none, or more than a variant has.
bool write_state(std::span<const std::int64_t> values, LineWriter write, void* context);

} // namespace session
