// keypad-board's words for what its link to a board tells: why the board
// cannot be reached, why a session failed, and what it tells on the side.
// The window says the same in French (window/panel/words.h).
#pragma once

#include "session/board_connection.h"
#include "session/board_panel.h"

#include <string>

namespace tools {

// What a program running `variant` says of the board `board` (its name:
// "QEMU lm3s811evb" or a port's path).
struct BoardWords {
    std::string board;
    int variant = 0;
    bool emulated = true;

    std::string start_failure(const session::StartFailure& failure) const;
    std::string failure(const session::BoardPanel::Failure& failure) const;
    std::string warning(const session::BoardPanel::Warning& warning) const;
    std::string lag(session::BoardPanel::Ms lag, session::BoardPanel::Ms worst) const;

  private:
    std::string without_qemu(const session::BoardPanel::Failure& failure) const;
};

} // namespace tools
