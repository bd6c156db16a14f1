/*
 * Writes and reads the text lines exchanged by a program and a board, one message a line. A header
 * opens in script mode, whose lines carry times, or in live mode, whose lines do not. The encode
 * functions write the program's side, read by decode_header, decode_script_line and decode_live;
 * Output writes the board's side to a sink, and decode_board reads it into a BoardLine.
 * Complaints, faults and states may cross as bare numbers, which the worded functions turn into
 * words. Decoded texts are views into the line, which must outlive them.
 */
#include "session/link.h"

#include "session/keywords.h"

#include <algorithm>

namespace session::link {

using namespace std::string_view_literals;

namespace {

// Empty both when the prefix is missing and when nothing follows it; parse_number refuses either.
std::string_view rest_after(std::string_view line, std::string_view prefix) {
    return line.starts_with(prefix) ? line.substr(prefix.size()) : std::string_view();
}

// A whole number of at most 18 digits, no sign, no leading "+".
bool parse_number(std::string_view word, std::int64_t& value) {
    // The largest 18-digit number is below the 64-bit limit of about 9.2e18, so the loop cannot
    // overflow.
    if (word.empty() || word.size() > 18) return false;
    value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// A whole number that may have a minus sign.
bool parse_signed(std::string_view word, std::int64_t& value) {
    const bool minus = word.starts_with('-');
    // A lone "-" leaves an empty word and "--5" leaves "-5": both are refused.
    if (!parse_number(word.substr(minus ? 1 : 0), value)) return false;
    if (minus) value = -value;
    return true;
}

// "N" and what follows the space after it, for "cue N failed", "ack N ok"...
bool parse_cue(std::string_view text, int& n, std::string_view& after) {
    // One digit from 1 to 3, then a space or the end: "1 failed" gives 1 and "failed", while "10"
    // is refused. `n` and `after` are written only on success.
    if (text.size() < 1 || text[0] < '1' || text[0] > '3') return false;
    if (text.size() > 1 && text[1] != ' ') return false;
    n = text[0] - '0';
    after = text.size() > 1 ? text.substr(2) : std::string_view();
    return true;
}

// In the order of Complaint, each ended by a line feed: one string, no table
// of pointers.
constexpr char complaint_texts[] =
    "not a header\n"
    "line too long\n"
    "not understood\n"
    "words must be separated by single spaces\n"
    "not an event\n"
    "unknown event\n"
    "press takes a key and maybe a button\n"
    "no such key\n"
    "unknown mouse button\n"
    "this event takes no argument\n"
    "sound takes on or off\n"
    "no cue is waiting for an answer\n"
    "not the answer awaited\n"
    "no answer in time\n"
    "too many lines before the answer\n"
    "no answer before the end of the input\n";

// In the order of Fault, the same way.
constexpr char fault_texts[] =
    "exception\n"
    "damaged image\n"
    "pure virtual call\n"
    "out of range\n"
    "length error\n"
    "logic error\n";

// The text of entry n of such a string.
std::string_view nth_text(const char* texts, int n) {
    // Steps over n line feeds, then runs to the next: entry 1 of the complaints is "line too
    // long". Nothing checks n against the end of the string, so the callers must bring the number
    // of an entry, and the strings must keep their enum's order.
    const char* at = texts;
    for (; n > 0; --n)
        while (*at++ != '\n') {
        }
    const char* end = at;
    while (*end != '\n')
        ++end;
    return {at, std::size_t(end - at)};
}

// Each entry pairs a line's shape with an example of it. "reset" is the one that decode_live does
// not know: ResetWatch finds it byte by byte.
constexpr Form program_forms[] = {
    {"script [state] [stack] [cost]", "script state"},
    {"live [noack] [state] [stack]", "live noack"},
    {"press K [left|right|middle]", "press 3 right"},
    {"release", "release"},
    {"type TEXT", "type 12"},
    {"stop", "stop"},
    {"quit", "quit"},
    {"sound off", "sound off"},
    {"sound on", "sound on"},
    {"idle", "idle"},
    {"edited edit1", "edited edit1"},
    {"edited edit2", "edited edit2"},
    {"ping", "ping"},
    {"end", "end"},
    {"reset", "reset"},
    {"ack N ok", "ack 1 ok"},
    {"ack N failed", "ack 2 failed"},
    {"ack N shown", "ack 3 shown"},
};

// The 5 in the error example is a Complaint's number, "unknown event"; the word after it is the
// one complained of.
constexpr Form board_forms[] = {
    {"ready variant N", "ready variant 2"},
    {"<ms> edit1 TEXT", "1150 edit1 4"},
    {"<ms> edit2 TEXT", "1150 edit2 4 0 0 0"},
    {"<ms> image2 shown", "6400 image2 shown"},
    {"<ms> image2 hidden", "6400 image2 hidden"},
    {"<ms> cue N", "1150 cue 1"},
    {"<ms> cue N failed", "1150 cue 1 failed"},
    {"<ms> quit", "7000 quit"},
    {"<ms> locked", "7000 locked"},
    {"<ms> release_mouse", "1150 release_mouse"},
    {"<ms> pong", "2000 pong"},
    {"<ms> error N [ECHOED]", "2000 error 5 bogus"},
    {"state VALUE...", "state 0 1 0 4 1 0 0 0 2 0 41128 0 0 0 1 0 10 0"},
    {"cost tick|release CALLS CYCLES MAX", "cost tick 12 1890 176"},
    {"stack N", "stack 1328"},
    {"received OVERRUN FRAMING", "received 0 2"},
    {"done", "done"},
    {"fault WHY N", "fault 0 3"},
};

} // namespace

// --- The program to the board ---

void encode(const Header& header, Text& out) {
    out.add(text_of(header.live ? Keyword::live : Keyword::script));
    const auto option = [&out](bool on, Keyword word) {
        if (on) out.add(' ').add(text_of(word));
    };
    // noack goes only with live, and cost only with script: decode_header refuses the whole header
    // otherwise, so an option set for the wrong mode is left out here.
    option(header.live && header.noack, Keyword::noack);
    option(header.state, Keyword::state);
    option(header.stack, Keyword::stack);
    option(!header.live && header.cost, Keyword::cost);
}

bool decode_header(std::string_view line, Header& header) {
    const Keywords words = split(line);
    // split() stores four words but counts on, so a fifth is refused here rather than lost. Four
    // are enough for a mode with each of its options once.
    if (!words.spaced || words.count > Keywords::most) return false;
    Header read;
    read.live = words[0] == Keyword::live;
    if (!read.live && words[0] != Keyword::script) return false;
    // The options may come in any order, though encode writes them in one.
    for (std::size_t i = 1; i < words.count; ++i) {
        switch (words[i]) {
        case Keyword::state: read.state = true; break;
        case Keyword::stack: read.stack = true; break;
        case Keyword::cost:
            if (read.live) return false;
            read.cost = true;
            break;
        case Keyword::noack:
            if (!read.live) return false;
            read.noack = true;
            break;
        default: return false;
        }
    }
    header = read;
    return true;
}

void encode_answer(int cue, Answer answer, Text& out) {
    // The cue's number is written unchecked; decode_live takes only 1 to 3.
    out.add("ack ").number(cue).add(answer == Answer::ok       ? " ok"
                                    : answer == Answer::failed ? " failed"
                                                               : " shown");
}

void encode_event(const Action& action, Text& out) {
    if (action.kind != Kind::type) return format_action(action, out);
    TextBuffer<max_line_bytes + 1> text;
    // A line feed inside typed text would end the line early and make a second one of the rest, so
    // it goes as a space.
    for (const char c : action.text)
        text.add(c == '\n' ? ' ' : c);
    Action typed = action;
    // A view into the local buffer: `typed` must not outlive this function.
    typed.text = text.view();
    format_action(typed, out);
    // The reader drops one CR at the end of a line, so text that ends in a CR gets a second one to
    // lose.
    if (typed.text.ends_with('\r')) out.add('\r');
}

void encode_script_line(const Action& action, Text& out) {
    // The time comes first, with a single space, as decode_script_line reads it.
    out.number(action.ms).add(' ');
    encode_event(action, out);
}

void encode_edited(keypad::Champ champ, Text& out) {
    // Any field but Edit1 goes out as edit2.
    out.add(champ == keypad::Champ::Edit1 ? "edited edit1" : "edited edit2");
}

// Stricter than parse_line: comments and blank lines are refused as well, and no reason is given.
// On false `action` is as it was, since parse_action assigns only on success.
bool decode_script_line(std::string_view line, std::int64_t previous_ms, const keypad::Variante& variante,
                        Action& action) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t space = 0; // by hand: find() would bring memchr to the board for this alone
    while (space < line.size() && line[space] != ' ')
        ++space;
    std::int64_t ms = 0;
    // Times may repeat but not go back, as in parse_line.
    if (space == line.size() || !parse_ms({line.data(), space}, ms) || ms < previous_ms) return false;
    if (parse_action({line.data() + space + 1, line.size() - space - 1}, variante, action).problem !=
        LineProblem::none)
        return false;
    // After parse_action, which replaces the whole action.
    action.ms = ms;
    return true;
}

// Must see every byte of the stream, as `matched_` carries the state from one to the next: 0 to 5
// for the letters of "reset" matched so far, 6 once a CR has followed them. "reset", CR, LF goes
// through 5 and 6 and gives true at the LF; "resets" falls to 7 at its last letter and gives
// false.
bool ResetWatch::arrived(char byte) {
    constexpr std::uint8_t other = 7; // a line that is not "reset", nor "reset" and a CR
    if (byte == '\n') {
        const bool whole = matched_ == 5 || matched_ == 6;
        matched_ = 0;
        return whole;
    }
    const bool next = matched_ < 5 ? byte == reset[matched_] : matched_ == 5 && byte == '\r';
    // Once at `other` it stays there until the next LF, so "xreset" does not count.
    matched_ = next ? matched_ + 1 : other;
    return false;
}

// The link's own words are tried first; anything else is read as a script action without its time.
// When that fails, `problem` tells why.
LiveLine decode_live(std::string_view line, const keypad::Variante& variante) {
    LiveLine decoded;
    // Typed text is split here too, to no harm: only the first word matters for it, and
    // parse_action reads the line again whole.
    const Keywords words = split(line);
    const bool alone = words.spaced && words.count == 1;
    if (alone && (words[0] == Keyword::ping || words[0] == Keyword::end)) {
        decoded.kind = words[0] == Keyword::ping ? Live::ping : Live::end;
    } else if (words.spaced && words.count == 2 && words[0] == Keyword::edited &&
               (words[1] == Keyword::edit1 || words[1] == Keyword::edit2)) {
        decoded.kind = Live::edited;
        decoded.field = words[1] == Keyword::edit1 ? keypad::Champ::Edit1 : keypad::Champ::Edit2;
    } else if (words[0] == Keyword::ack) {
        // Empty when the line has no second word; the count is checked before it is used.
        const std::string_view n = words.text[1];
        if (words.spaced && words.count == 3 && n.size() == 1 && n[0] >= '1' && n[0] <= '3' &&
            words[2] >= Keyword::ok && words[2] <= Keyword::shown) {
            decoded.kind = Live::answer;
            decoded.cue = n[0] - '0';
            // Needs ok, failed and shown side by side in Keyword and in the same order in Answer:
            // "ack 2 failed" gives cue 2 and value 1.
            decoded.answer = static_cast<Answer>(int(words[2]) - int(Keyword::ok));
        } else {
            // A malformed ack is complained of as a whole line, and does not go on to
            // parse_action.
            decoded.problem = {LineProblem::unknown_action, line};
        }
    } else {
        decoded.problem = parse_action(line, variante, decoded.action);
        if (decoded.problem.problem == LineProblem::none) decoded.kind = Live::event;
    }
    return decoded;
}

// --- The board to the program ---

std::string_view complaint_text(Complaint complaint) {
    return nth_text(complaint_texts, static_cast<int>(complaint));
}

std::string_view fault_text(Fault fault) {
    return nth_text(fault_texts, static_cast<int>(fault));
}

Complaint complaint_about(LineProblem problem) {
    // parse_action never gives the first five as a problem: four belong to parse_line's checks of
    // a whole line, and `none` is success. The switch has no default, so that a compiler can warn
    // when a LineProblem is added without its complaint.
    switch (problem) {
    case LineProblem::none:
    case LineProblem::ignored:
    case LineProblem::bad_time:
    case LineProblem::time_before:
    case LineProblem::missing_action: return Complaint::not_an_event;
    case LineProblem::too_long: return Complaint::line_too_long;
    case LineProblem::spacing: return Complaint::spacing;
    case LineProblem::unknown_action: return Complaint::unknown_event;
    case LineProblem::press_arguments: return Complaint::press_arguments;
    case LineProblem::no_key: return Complaint::no_such_key;
    case LineProblem::unknown_button: return Complaint::unknown_button;
    case LineProblem::takes_no_argument: return Complaint::takes_no_argument;
    case LineProblem::sound_argument: return Complaint::sound_argument;
    }
    return Complaint::not_an_event;
}

namespace {

// "N [ECHOED]", a complaint this program knows; or words, number -1.
bool decode_complaint(BoardLine& read) {
    // -1 tells that the text is words rather than a complaint's number, and `text` then stays
    // whole.
    read.number = -1;
    if (read.text.empty() || read.text[0] < '0' || read.text[0] > '9') return true;
    const std::size_t space = read.text.find(' ');
    // The upper bound matters to complaint_text, which would otherwise walk past the end of its
    // string.
    if (!parse_number(read.text.substr(0, space), read.number) ||
        read.number > static_cast<int>(last_complaint))
        return false;
    read.text = space == read.text.npos ? std::string_view() : read.text.substr(space + 1);
    return true;
}

// A state record's values, at most state_values_max: their number, 0 for
// anything else.
std::size_t parse_state(std::string_view text, std::int64_t (&values)[state_values_max]) {
    for (std::size_t n = 0; n < state_values_max;) {
        const std::size_t space = text.find(' ');
        // A doubled space, or one at the end, leaves an empty word, which parse_signed refuses,
        // and so the whole record is refused.
        if (!parse_signed(text.substr(0, space), values[n++])) return 0;
        if (space == text.npos) return n;
        text.remove_prefix(space + 1);
    }
    // Reached when there are more values than the array holds.
    return 0;
}

// "VALUE...", as many as a record has; or words, number -1.
bool decode_state(BoardLine& read) {
    read.number = -1;
    if (read.text.empty() || (read.text[0] != '-' && (read.text[0] < '0' || read.text[0] > '9'))) return true;
    // Only their count is kept, in `number`; worded_state parses the text again when it needs the
    // values.
    std::int64_t values[state_values_max];
    read.number = static_cast<std::int64_t>(parse_state(read.text, values));
    // A malformed record has count 0 and fails here like a short one. Values beyond state_fields
    // are accepted, up to state_values_max.
    return read.number >= static_cast<std::int64_t>(state_fields);
}

// What follows the time of a timed line.
bool decode_timed(std::string_view what, BoardLine& read) {
    int n = 0;
    std::string_view after;
    // The space is required even when the field is empty, and Output::text always writes it, so an
    // emptied field is still a valid line.
    if (what.starts_with("edit1 ") || what.starts_with("edit2 ")) {
        read.word = what[4] == '1' ? Word::edit1 : Word::edit2;
        read.text = what.substr(6);
    } else if (what == "image2 shown" || what == "image2 hidden") {
        read.word = what == "image2 shown" ? Word::image2_shown : Word::image2_hidden;
    } else if (what.starts_with("cue ") && parse_cue(what.substr(4), n, after) &&
               (after.empty() || after == "failed")) {
        // The number is kept for a failed cue too; only the word differs.
        read.word = after.empty() ? Word::cue : Word::cue_failed;
        read.number = n;
    } else if (what.starts_with("error ")) {
        read.word = Word::error;
        read.text = what.substr(6);
        return decode_complaint(read);
    } else if (what == "quit" || what == "locked" || what == "release_mouse" || what == "pong") {
        read.word = what == "quit"     ? Word::quit
                    : what == "locked" ? Word::locked
                    : what == "pong"   ? Word::pong
                                       : Word::release_mouse;
    } else {
        return false;
    }
    return true;
}

// "tick|release CALLS CYCLES MAX"
bool decode_cost(std::string_view rest, BoardLine& read) {
    const Keywords words = split(rest);
    // Four is also the most that split() stores, so each of the words read below is there.
    if (!words.spaced || words.count != 4) return false;
    read.text = words.text[0];
    return (read.text == "tick" || read.text == "release") && parse_number(words.text[1], read.calls) &&
           parse_number(words.text[2], read.cycles) && parse_number(words.text[3], read.max);
}

} // namespace

// The first word decides; if it is none of the known ones it must be a time, and decode_timed
// reads what follows. `decoded` is assigned only at the end, so a refused line leaves it as it
// was.
bool decode_board(std::string_view line, BoardLine& decoded) {
    BoardLine read;
    const std::size_t space = line.find(' ');
    const std::string_view first = line.substr(0, space);
    const std::string_view rest = space == line.npos ? std::string_view() : line.substr(space + 1);
    if (first == "ready") {
        read.word = Word::ready;
        // For "ready variant 2" the rest is "variant 2", and the number 2.
        if (!parse_number(rest_after(rest, "variant "), read.number)) return false;
    } else if (line == "done") {
        read.word = Word::done;
    } else if (first == "stack") {
        read.word = Word::stack;
        if (!parse_number(rest, read.number)) return false;
    } else if (first == "cost") {
        read.word = Word::cost;
        if (!decode_cost(rest, read)) return false;
    } else if (first == "state" || first == "received" || first == "fault") {
        read.word = first == "state"      ? Word::state
                    : first == "received" ? Word::received
                                          : Word::fault;
        // Kept whole as a view; "received" is checked no further here, and worded_received copes
        // with what it finds.
        read.text = rest;
        if (rest.empty()) return false;
        if (read.word == Word::state && !decode_state(read)) return false;
        if (read.word == Word::fault) {
            // The last word is the number, so that what comes before it may be several words:
            // "fault 0 3" gives 3 and keeps "0 3" as its text.
            const std::size_t last = rest.rfind(' ');
            if (last == rest.npos || !parse_number(rest.substr(last + 1), read.number)) return false;
        }
    } else if (!parse_number(first, read.ms) || !decode_timed(rest, read)) {
        return false;
    }
    decoded = read;
    return true;
}

// --- The one writer ---

// Each piece of a line goes through here: one indirect call to the sink in
// the board's flash, where each piece would otherwise make its own.
void Output::put(std::string_view bytes) {
    sink_.write(bytes);
}

void Output::number(std::int64_t value) {
    char buffer[decimal_max];
    // decimal() fills the buffer from its end backwards and returns a view into it, so the bytes
    // must be written before this function returns.
    put(decimal(value, buffer + decimal_max));
}

// The digits and their space in one write: one frame less at the deepest
// point of a lockout's nested waits, where a stamp is written.
void Output::stamp(std::int64_t ms) {
    char buffer[decimal_max + 1];
    buffer[decimal_max] = ' ';
    // The digits end just before the space set above, so one view a byte longer covers both: 1150
    // goes out as "1150 ".
    const std::string_view digits = decimal(ms, buffer + decimal_max);
    // Straight to the sink: each line starts here, at the deepest point too.
    sink_.write({digits.data(), digits.size() + 1});
}

void Output::ready(int variant) {
    put("ready variant "sv);
    number(variant);
    put("\n"sv);
}

void Output::text(std::int64_t ms, keypad::Champ champ, std::string_view text) {
    // The link has no line for this field. Returning before the stamp keeps half a line from going
    // out.
    if (champ == keypad::Champ::PROGRAMME) return;
    stamp(ms);
    put(champ == keypad::Champ::Edit1 ? "edit1 "sv : "edit2 "sv);
    put(text);
    put("\n"sv);
}

void Output::image2(std::int64_t ms, bool shown) {
    stamp(ms);
    put(shown ? "image2 shown\n"sv : "image2 hidden\n"sv);
}

void Output::cue(std::int64_t ms, int n, bool failed) {
    stamp(ms);
    put("cue "sv);
    number(n);
    put(failed ? " failed\n"sv : "\n"sv);
}

void Output::word(std::int64_t ms, Word word) {
    stamp(ms);
    // Takes only the four words that have no argument; any other Word would go out as
    // release_mouse.
    put(word == Word::quit     ? "quit\n"sv
                : word == Word::locked ? "locked\n"sv
                : word == Word::pong   ? "pong\n"sv
                                       : "release_mouse\n"sv);
}

void Output::error(std::int64_t ms, Complaint complaint, std::string_view echoed) {
    stamp(ms);
    put("error "sv);
    number(static_cast<int>(complaint));
    // Only what needs no escaping: the board has no flash to spare for a
    // UTF-8 decoder. The desktop cuts it.
    bool plain = !echoed.empty();
    // A single byte outside the printable ASCII range, or a backslash, drops the whole echo, and
    // the complaint's number goes alone.
    for (const char c : echoed)
        if (c < ' ' || c > '~' || c == '\\') plain = false;
    if (plain) {
        put(" "sv);
        put(echoed);
    }
    put("\n"sv);
}

void Output::line_error(std::int64_t ms, std::uint32_t line, Complaint complaint) {
    char digits[decimal_max];
    error(ms, complaint, decimal(line, digits + decimal_max));
}

void Output::state(const keypad::Keypad& keypad) {
    // The lambda captures nothing, so that it can pass as a plain function pointer; the sink comes
    // back to it through `context`.
    write_state(
        keypad,
        [](void* context, std::string_view line) {
            Sink& sink = *static_cast<Sink*>(context);
            sink.write(line);
            sink.write("\n"sv);
        },
        &sink_);
}

// The same state as bare numbers, for the other end to put into words with worded_state. Each
// value brings its own space before it, so none is left at the end for parse_state to refuse.
void Output::state_values(const keypad::Keypad& keypad) {
    put("state"sv);
    each_state_value(keypad, [this](std::int64_t value) { spaced_number(value); });
    put("\n"sv);
}

void Output::spaced_number(std::int64_t value) {
    put(" "sv);
    number(value);
}

void Output::cost(std::string_view what, std::uint32_t calls, std::uint32_t cycles,
                  std::uint32_t max) {
    put("cost "sv);
    // decode_cost accepts only "tick" and "release" here.
    put(what);
    for (const std::uint32_t n : {calls, cycles, max}) {
        put(" "sv);
        number(n);
    }
    put("\n"sv);
}

void Output::stack(std::size_t bytes) {
    put("stack "sv);
    number(static_cast<std::int64_t>(bytes));
    put("\n"sv);
}

void Output::received(std::uint32_t overrun, std::uint32_t framing) {
    put("received"sv);
    // The order is what tells the two counts apart: overrun first, then framing.
    spaced_number(overrun);
    spaced_number(framing);
    put("\n"sv);
}

void Output::done() {
    put("done\n"sv);
}

// For a state line that came as values. One that came as words, with `number` at -1, parses to no
// values, so the caller must tell the two apart first.
void worded_state(const BoardLine& state, LineTaker write, void* context) {
    std::int64_t values[state_values_max];
    write_state({values, parse_state(state.text, values)}, write, context);
}

void worded_error(const BoardLine& error, Text& out) {
    // `number` must be a complaint's, not the -1 that decode_complaint gives to words. "2000 error
    // 5 bogus" becomes "2000 error unknown event: bogus".
    out.number(error.ms).add(" error ");
    const auto complaint = static_cast<Complaint>(error.number);
    const bool about_line = complaint == Complaint::line_too_long || complaint == Complaint::not_understood;
    if (about_line && !error.text.empty()) {
        // Script mode's: the line's number, counted from the header.
        out.add("line ").add(error.text).add(complaint == Complaint::line_too_long ? " too long" : " not understood");
    } else {
        out.add(complaint_text(complaint));
        // Output::error echoes printable ASCII only, so a cut at a byte count does not split a
        // character of its echo.
        if (!error.text.empty()) out.add(": ").add(error.text.substr(0, echo_characters));
        if (error.text.size() > echo_characters) out.add("…");
    }
}

// Built backwards from `end`, with no sink and no second buffer. For fault 0 and exception 3 the
// bytes grow from "3" to " 3", "0 3" and "fault 0 3". The caller's buffer must have room for all
// of it before `end`, and the view returned points into it. No line feed is added.
std::string_view encode_fault(Fault why, std::uint32_t exception, char* end) {
    char* first = end - decimal(exception, end).size();
    *--first = ' ';
    first -= decimal(static_cast<int>(why), first).size();
    constexpr std::string_view word = "fault ";
    // Copies the word from its last letter to its first, as `first` moves down.
    for (std::size_t i = word.size(); i > 0; --i)
        *--first = word[i - 1];
    return {first, std::size_t(end - first)};
}

void worded_received(const BoardLine& received, Text& out) {
    const std::size_t space = received.text.find(' ');
    std::int64_t n = 0;
    out.add("received ");
    // `n` only tests that both words are numbers: "0 2" becomes "overrun 0 framing 2", and
    // anything else goes out as it came.
    if (space != received.text.npos && parse_number(received.text.substr(0, space), n) &&
        parse_number(received.text.substr(space + 1), n))
        out.add("overrun ").add(received.text.substr(0, space)).add(" framing ").add(received.text.substr(space + 1));
    else
        out.add(received.text);
}

void worded_fault(const BoardLine& fault, Text& out) {
    const std::size_t space = fault.text.find(' ');
    std::int64_t why = 0;
    out.add("fault ");
    // Checked here because decode_board does not look at the first number, and fault_text must not
    // be asked for an entry past its last. "0 3" becomes "exception 3"; the text from `space` on
    // brings its own space.
    if (space != fault.text.npos && parse_number(fault.text.substr(0, space), why) &&
        why <= static_cast<int>(last_fault))
        out.add(fault_text(static_cast<Fault>(why))).add(fault.text.substr(space));
    else
        out.add(fault.text);
}

// Views of constant tables, valid for the whole run.
std::span<const Form> program_lines() {
    return program_forms;
}

std::span<const Form> board_lines() {
    return board_forms;
}

} // namespace session::link
