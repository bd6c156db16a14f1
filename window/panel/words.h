// The window's words, in French, for what its link to a board tells: why the
// board cannot be reached, why a session failed, what it tells on the side,
// and why it gave up a cue. keypad-board says the same in English
// (tools/board_words.h).
#pragma once

#include "session/board_connection.h"
#include "session/board_panel.h"

#include <QString>

namespace window {

struct BoardWords {
    QString board; // "QEMU lm3s811evb", or the port's path
    int variant = 0;
    bool emulated = true;

    QString start_failure(const session::StartFailure& failure) const;
    QString failure(const session::BoardPanel::Failure& failure) const;
    QString warning(const session::BoardPanel::Warning& warning) const;
    // Nothing for a cue the window itself could not play: it knows why.
    QString cue_failure(session::BoardDriver::CueFailure why) const;
};

} // namespace window
