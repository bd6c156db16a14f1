// Reading a replay script: one timed user action a line.
//
// The whole script is checked before anything runs; a bad line is reported as
// "line N: <what is wrong>". Reading knows the variant only to check key names.
#pragma once

#include "keypad/keypad.h"
#include "replay/action.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Larger times are refused, so that the clock never overflows.
inline constexpr std::int64_t max_ms = 1'000'000'000'000'000;

std::vector<Action> parse_script(std::string_view script, const keypad::Variante& variante);

} // namespace replay
