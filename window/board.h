// A board that runs the keypad, as the window sees it: the window sends the
// keypad's events to its panel (window/panel/) and is told of the board
// through BoardWatcher. The window knows nothing of the link: the program's
// start makes the panel, when the command line names a board.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"
#include "session/keypad_input.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace window {

// What a board tells the window.
class BoardWatcher {
  public:
    // The board introduced itself: what the window shows is the board's.
    virtual void board_started() = 0;
    // The board is gone, silent or broken, in French: the program must end.
    virtual void board_failed(const QString& why) = 0;
    // The board's clock is `lag` ms behind the host's, 0 once it caught up; `worst` at most.
    virtual void board_lagging(std::int64_t lag, std::int64_t worst) = 0;
    // The board gave up cue n for this reason, in French; its box follows.
    virtual void board_cue_failed(int n, const QString& why) = 0;

  protected:
    ~BoardWatcher() = default;
};

// The board's panel: the keypad's events go to it.
class Board : public session::KeypadInput {
  public:
    // "QEMU lm3s811evb", or the serial port's path, for the title.
    virtual QString name() const = 0;
    // The relay field's text takes at most so many bytes of UTF-8 on the link.
    virtual std::size_t longest_text() const = 0;
    // Keeps the session on the board's clock for --record, --trace and --play;
    // `placed` is told each event that went to the board, with its time on it.
    virtual void keep_time(std::function<void(const session::Action&)> placed) = 0;
    // The time of the board's line being shown, on that clock.
    virtual std::int64_t time() const = 0;
};

// The board cannot be reached; the message is in French and names the cause.
class BoardError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Makes the board's panel, its lines shown through `host`; throws BoardError.
using BoardMaker = std::function<std::unique_ptr<Board>(keypad::Host& host, BoardWatcher& watcher)>;

} // namespace window
