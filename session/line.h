// One line of a replay script, read into an action, and written from one.
//
// No heap, no exceptions, no run-time type information: the board's firmware
// builds these two files as they are and reads scripts through them.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"
#include "session/text.h"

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

enum class LineProblem : std::uint8_t {
    none,
    ignored,           // blank, white space only, or a comment
    too_long,          // an action line, longer than max_line_bytes
    spacing,           // not single spaces between words
    bad_time,          // word: the time
    time_before,       // word: the time, before the previous line's
    missing_action,    // a time alone
    unknown_action,    // word: the action
    press_arguments,   // press with no key, or more than a key and a button
    no_key,            // word: the key, which the variant has not
    unknown_button,    // word: the mouse button
    takes_no_argument, // word: the action
    sound_argument,    // sound without "on" or "off"
};

struct LineResult {
    LineProblem problem = LineProblem::none;
    std::string_view word; // the offending word, a view into the line
};

// Whether scripts ignore `line`, a line or the start of one: a comment (`#`
// first) or white space only.
bool is_ignored(std::string_view line);

// A line's time: digits, at most max_ms. False for anything else.
bool parse_ms(std::string_view word, std::int64_t& ms);

// `line` comes without its LF; a CR at its end is dropped. `previous_ms` is the
// time of the last action before it. On LineProblem::none `action` holds the
// line's action, its text a view into `line`; otherwise it is left as it was.
LineResult parse_line(std::string_view line, std::int64_t previous_ms,
                      const keypad::Variante& variante, Action& action);

// The part of a line after its time, "<action> [argument]", as parse_line reads
// it; `action.ms` is left as it was. The board's live events are such lines.
LineResult parse_action(std::string_view words, const keypad::Variante& variante, Action& action);

// The part of an action's script line after its time; the button only when not left.
void format_action(const Action& action, Text& out);

} // namespace session
