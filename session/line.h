// One line of a replay script, read into an action.
//
// No heap, no exceptions, no run-time type information: the board's firmware
// builds these two files as they are and reads scripts through them.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace session {

// Larger times are refused, so that the clock never overflows.
inline constexpr std::int64_t max_ms = 1'000'000'000'000'000;

// Longer action lines are bad lines, so that a reader needs no more than a fixed
// buffer. Comments and blank lines may be of any length: nothing in them is kept.
inline constexpr std::size_t max_line_bytes = 256;

// Skipped at the very start of a script, where some editors put it.
inline constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

enum class LineProblem {
    none,
    ignored,           // blank, white space only, or a comment
    too_long,          // an action line; number: max_line_bytes
    spacing,           // not single spaces between words
    bad_time,          // word: the time
    time_before,       // word: the time; number: the previous line's time
    missing_action,    // a time alone
    unknown_action,    // word: the action
    press_arguments,   // press with no key, or more than a key and a button
    no_key,            // word: the key; number: the variant
    unknown_button,    // word: the mouse button
    takes_no_argument, // word: the action
    sound_argument,    // sound without "on" or "off"
};

struct LineResult {
    LineProblem problem = LineProblem::none;
    std::string_view word; // the offending word, a view into the line
    std::int64_t number = 0;
};

// Whether scripts ignore `line`, a line or the start of one: a comment (`#`
// first) or white space only.
bool is_ignored(std::string_view line);

// `line` comes without its LF; a CR at its end is dropped. `previous_ms` is the
// time of the last action before it. On LineProblem::none `action` holds the
// line's action, its text a view into `line`; otherwise it is left as it was.
LineResult parse_line(std::string_view line, std::int64_t previous_ms,
                      const keypad::Variante& variante, Action& action);

} // namespace session
