// What a window's or a page's session leaves: the user's actions as a
// keypad-replay script (the window's --record), and what the window shows as
// keypad-replay prints it (--trace), each line stamped with the time the
// caller gives. Qt-free: the window writes the lines to files, the page keeps
// them for a download.
//
// The recording wraps the window's own keypad: each action is written before
// it goes on. A board's panel records each event once the board has told
// when it read it (session/board_clock.h). The trace is told what the window
// shows by the window's keypad::Host calls, whoever makes them.
#pragma once

#include "keypad/keypad.h"
#include "session/keypad_input.h"
#include "session/link.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace session {

// Where a session's lines go, each written whole with its LF.
class LineWriter {
  public:
    // False once writing has failed; the writer has told why.
    virtual bool write(std::string_view line) = 0;

  protected:
    ~LineWriter() = default;
};

// The stamp of what happens now, in milliseconds.
using Stamp = std::function<std::int64_t()>;

// Writes the action, with its time, as a script line.
void record(LineWriter& file, const session::Action& action);

// The comments that open a recording: the program, its version and variant,
// the clock of its times (`since`: since_window_opened, since_page_session or
// since_board_session()), and how to replay it.
std::string recording_header(std::string_view program, int variant, std::string_view since);
inline constexpr std::string_view since_window_opened = ", in milliseconds since its window opened.";
inline constexpr std::string_view since_page_session =
    ", in milliseconds since its session began in the page.";
std::string since_board_session(std::string_view board);

// Writes each action as a script line, then passes it on. Typing over Edit1 or
// Edit2 is no action of a script: it passes on unwritten.
class RecordingInput final : public KeypadInput {
  public:
    RecordingInput(KeypadInput& input, LineWriter& file, Stamp stamp)
        : input_(input), file_(file), stamp_(std::move(stamp)) {}

    void press(const keypad::Touche& touche, keypad::Bouton bouton) override;
    void release() override;
    void typed(std::string_view text) override;
    void field_edited(keypad::Champ champ) override { input_.field_edited(champ); }
    void stop() override;
    void quit() override;
    void play_at(std::optional<std::int64_t> script_ms) override { input_.play_at(script_ms); }

  private:
    void write(session::Action action);

    KeypadInput& input_;
    LineWriter& file_;
    Stamp stamp_;
};

// keypad-replay's output lines for what the window shows. A text drawn again
// unchanged (the user had typed over it) is no change to keypad-replay: it
// writes nothing.
class Trace {
  public:
    Trace(LineWriter& file, Stamp stamp) : sink_(file), out_(sink_), stamp_(std::move(stamp)) {}

    void text(keypad::Champ champ, std::string_view text);
    void image2(bool shown) { out_.image2(stamp_(), shown); }
    void cue(int n, bool failed) { out_.cue(stamp_(), n, failed); }
    void quit() { out_.word(stamp_(), session::link::Word::quit); }
    // Where the stamps come from: a board's panel stamps with the board's times.
    void set_stamp(Stamp stamp) { stamp_ = std::move(stamp); }

  private:
    // The pieces of a line, written to the file once it is whole.
    class LineSink final : public session::link::Sink {
      public:
        explicit LineSink(LineWriter& file) : file_(file) {}
        void write(std::string_view bytes) override;

      private:
        LineWriter& file_;
        std::string line_;
    };

    LineSink sink_;
    session::link::Output out_;
    Stamp stamp_;
    std::string shown_[2] = {"Edit1", "Edit2"}; // what Edit1 and Edit2 show
};

// A text that a script line can carry whole as "<ms> type TEXT", whatever the
// time: with --record the relay field takes no other, as with a board it takes
// no more than the link's line.
bool fits_a_script_line(std::string_view text);

} // namespace session
