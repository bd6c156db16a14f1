// Runs a script through keypad-board, for tests that hold a (variant, script)
// pair: the board's output, or why the run failed.
#pragma once

#include <string>

namespace board_test {

struct Run {
    int status = -1;     // keypad-board's exit status
    std::string output;  // its standard output
};

// keypad-board --variant VARIANT [--state] with `script` as its file, on the
// machine that KEYPAD_BOARD_MACHINE names, or the default one.
Run run_on_board(int variant, const std::string& script, bool state = false);

} // namespace board_test
