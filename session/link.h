// The board's link: every line that passes between a board running the keypad
// and the program at its other end (keypad-board, or the window as the board's
// front panel), encoded and decoded here and nowhere else. Script lines are
// session/line.h's. firmware/LINK.md describes these lines; a test holds it to
// the vocabulary below.
//
// It does not move bytes: the board's port and the desktop's transport do.
// Heap-free and exception-free: the board builds it too.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"
#include "session/line.h"
#include "session/sink.h"
#include "session/state.h"
#include "session/text.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace session::link {

// A line of the link holds at most this many bytes, without its LF and one CR
// before it: the board keeps one whole line and no more.
inline constexpr std::size_t max_line_bytes = session::max_line_bytes;
// The longest text a live "type TEXT" line carries.
inline constexpr std::size_t max_typed_bytes = max_line_bytes - 5;

// --- The program to the board ---

// The first line of a session.
struct Header {
    bool live = false;
    bool noack = false; // live: no panel answers the cues
    bool state = false; // the state record at the end
    bool stack = false; // "stack N" at the end
    bool cost = false;  // script: "cost ..." at the end
};
void encode(const Header& header, Text& out);
bool decode_header(std::string_view line, Header& header);

// A panel's answer to cue N: it plays (ok) or cannot (failed); its error box
// was shown and closed (shown).
// In the order of their words (session/keywords.h).
enum class Answer { ok, failed, shown };
void encode_answer(int cue, Answer answer, Text& out);

// A live event is a script line's action without its time. The board reads
// a line up to its LF and drops one CR before it: a line break in a typed
// text goes as a space, and a text that ends with a CR takes one more, past
// max_line_bytes.
void encode_event(const Action& action, Text& out);
// A script line as the board reads it back: "<ms> " and the event.
void encode_script_line(const Action& action, Text& out);
void encode_edited(keypad::Champ champ, Text& out);
inline constexpr std::string_view ping = "ping";
inline constexpr std::string_view end = "end";
// Restarts the board as its reset button does, whatever it is doing: it then
// says "ready variant N" again, as a board just powered on.
inline constexpr std::string_view reset = "reset";
// Watches the bytes that reach a board, as they come, for a "reset" line (a
// CR before its LF dropped), so that the board resets as soon as it reads or
// sleeps again, whatever it is doing and whatever it has not read yet. It
// starts at the start of a line.
class ResetWatch {
  public:
    // True at the LF that ends a reset line.
    bool arrived(char byte);

  private:
    std::uint8_t matched_ = 0; // of "reset" and a CR, since the line began
};
// A script's pause longer than this is cut to it on the board: nothing can
// happen in it.
inline constexpr std::int64_t max_pause_ms = 600'000;

// A script line as the board reads it: "<ms> <action>", as keypad-board
// sends it, no earlier than the line before; the action as a live event's.
// keypad-board checked every line of the script, so the board reads these
// and no more (no comment, no blank line, no spacing but one space), and a
// line it cannot read means a broken link. A CR at its end is dropped, as
// keypad-replay drops it.
bool decode_script_line(std::string_view line, std::int64_t previous_ms, const keypad::Variante& variante,
                        Action& action);

// A live line as the board reads it.
enum class Live { event, edited, ping, end, answer, bad };
struct LiveLine {
    Live kind = Live::bad;
    Action action;                                // event
    keypad::Champ field = keypad::Champ::Edit1; // edited
    int cue = 0;                                  // answer
    Answer answer = Answer::ok;                   // answer
    LineResult problem;                           // bad: why, and the word to echo
};
LiveLine decode_live(std::string_view line, const keypad::Variante& variante);

// --- The board to the program ---

enum class Word {
    ready,         // ready variant N
    edit1,         // <ms> edit1 TEXT
    edit2,         // <ms> edit2 TEXT
    image2_shown,  // <ms> image2 shown
    image2_hidden, // <ms> image2 hidden
    cue,           // <ms> cue N
    cue_failed,    // <ms> cue N failed
    quit,          // <ms> quit
    locked,        // <ms> locked
    release_mouse, // <ms> release_mouse
    pong,          // <ms> pong
    error,         // <ms> error N [ECHOED]
    state,         // state VALUE... (the record's values, which the desktop words)
    cost,          // cost tick|release CALLS CYCLES MAX
    stack,         // stack N
    received,      // received OVERRUN FRAMING (the desktop words it)
    done,          // done
    fault,         // fault WHY N (the reason's number, which the desktop words)
};

// The board's complaints, after "<ms> error ": each goes as its number, which
// the desktop words (worded_error). The board has no flash to spare for their
// words. The numbers are the link's: a new complaint comes last.
enum class Complaint {
    not_a_header,
    line_too_long,
    not_understood, // script mode: a line that keypad-board had checked
    spacing,
    not_an_event,
    unknown_event,
    press_arguments,
    no_such_key,
    unknown_button,
    takes_no_argument,
    sound_argument,
    no_cue_waiting,
    not_this_answer,
    no_answer_in_time,
    answer_behind,
    input_ended,
};
std::string_view complaint_text(Complaint complaint);
inline constexpr Complaint last_complaint = Complaint::input_ended;
// The complaint about a live line that is no event.
Complaint complaint_about(LineProblem problem);

struct BoardLine {
    Word word = Word::error;
    std::int64_t ms = 0;     // the lines that carry a time
    std::int64_t number = 0; // ready: the variant; cue, cue_failed: N; stack: N; fault: N;
                             // error: the complaint's number; state: the values' number;
                             // -1 for either in words
    std::string_view text;   // edit1, edit2: the text; cost: tick or release;
                             // error: what follows the number, or the words;
                             // state, received, fault: the rest
    std::int64_t calls = 0, cycles = 0, max = 0; // cost
};
// False for a line outside the vocabulary. An error or state line in words is
// the desktop's own (worded_error, worded_state), or a board's with older
// firmware.
bool decode_board(std::string_view line, BoardLine& decoded);
// The lines of a state record from its values, as keypad-replay prints them
// ("state FIELD VALUE"), each to `write`.
void worded_state(const BoardLine& state, LineTaker write, void* context);
// A numbered error line as the desktop shows it, the complaint in words, as
// the board once sent it: "<ms> error unknown event: bogus", "<ms> error line
// 3 too long". The echoed part is cut after echo_characters, with "…".
void worded_error(const BoardLine& error, Text& out);
// The longest line the desktop words (worded_error, worded_fault, worded_received).
inline constexpr std::size_t worded_bytes = 160;
// The lines that carry the board's time ("<ms> ..."): edit1 to error.
inline bool carries_time(Word word) {
    return word >= Word::edit1 && word <= Word::error;
}

// The one writer of the board's lines, keypad-replay's output among them.
class Output {
  public:
    explicit Output(Sink& sink) : sink_(sink) {}

    void ready(int variant);
    // edit1 or edit2; the hidden relay field prints nothing.
    void text(std::int64_t ms, keypad::Champ champ, std::string_view text);
    void image2(std::int64_t ms, bool shown);
    void cue(std::int64_t ms, int n, bool failed);
    // quit, locked, release_mouse or pong.
    void word(std::int64_t ms, Word word);
    // The echoed part goes only when it is printable ASCII without a backslash.
    void error(std::int64_t ms, Complaint complaint, std::string_view echoed = {});
    // Script mode: the complaint about line N, counted from the header.
    void line_error(std::int64_t ms, std::uint32_t line, Complaint complaint);
    // The state record, "state FIELD VALUE" lines as keypad-replay prints
    // them; the board sends only its values (state_values), in one line.
    void state(const keypad::Keypad& keypad);
    void state_values(const keypad::Keypad& keypad);
    void cost(std::string_view what, std::uint32_t calls, std::uint32_t cycles, std::uint32_t max);
    void stack(std::size_t bytes);
    void received(std::uint32_t overrun, std::uint32_t framing);
    void done();

  private:
    [[gnu::noinline]] void put(std::string_view bytes);
    void number(std::int64_t value);
    [[gnu::noinline]] void spaced_number(std::int64_t value);
    void stamp(std::int64_t ms);
    Sink& sink_;
};

// Why a board stopped, after "fault ": each goes as its number, which the
// desktop words (worded_fault). The numbers are the link's.
enum class Fault { exception, damaged_image, pure_virtual_call, out_of_range, length_error, logic_error };
inline constexpr Fault last_fault = Fault::logic_error;
std::string_view fault_text(Fault fault);
// "fault WHY N", N the exception running or 0, for a fault handler that
// trusts nothing else: written backwards, so that it ends just before `end`,
// which needs fault_bytes before it.
inline constexpr std::size_t fault_bytes = 6 + 2 * decimal_max;
std::string_view encode_fault(Fault why, std::uint32_t exception, char* end);
// A fault line as the desktop shows it, its reason in words, as the board
// once sent it: "fault exception 3". One in words is shown as it came.
void worded_fault(const BoardLine& fault, Text& out);
// "received OVERRUN FRAMING" as the desktop shows it, as the board once sent
// it: "received overrun 0 framing 2". One in words is shown as it came.
void worded_received(const BoardLine& received, Text& out);
// A fault that comes while a line is half written ends that line with this
// byte first: readers drop a line that ends so, since it would lie. (A reset
// comes between two lines of the board's.)
inline constexpr char cut_line = '\x18';
inline bool was_cut(std::string_view line) {
    return !line.empty() && line.back() == cut_line;
}

// The vocabulary, for LINK.md's test: each line's form as LINK.md writes it.
struct Form {
    std::string_view form;
    std::string_view example;
};
std::span<const Form> program_lines(); // the program to the board
std::span<const Form> board_lines();   // the board to the program

} // namespace session::link
