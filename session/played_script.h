// A script to play in a window or a page: read whole and checked before any
// of it plays, and its first bad line worded in French as keypad-replay words
// it in English ("ligne N : ..."). Qt-free and exception-free, so that the
// page's WebAssembly reads scripts with it too.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"
#include "session/line.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace session {

// The longest script a window or a page plays: far more than any session by hand.
inline constexpr std::size_t max_script_bytes = std::size_t{16} << 20;

// Where a bad line was found: its number, the time of the line before, the variant.
struct LineContext {
    std::uint64_t line_number;
    std::int64_t previous_ms;
    int variant;
};

// The first bad line of a script, and what is wrong with it.
struct BadLine {
    LineProblem problem = LineProblem::none;
    std::string word; // the offending word, as it was in the line
    LineContext context{};
};

// Reads the whole script into `actions`, whose texts are views into `script`;
// the first bad line when there is one, and then `actions` is left empty.
std::optional<BadLine> read_script(std::string_view script, const keypad::Variante& variante,
                                   std::vector<Action>& actions);

// The script line of an action, without its LF.
std::string format_line(const Action& action);

// "ligne N : <ce qui ne va pas>", the line's words quoted and escaped as
// keypad-replay escapes them.
std::string french_line_error(const BadLine& bad);

} // namespace session
