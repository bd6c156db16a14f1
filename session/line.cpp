/*
 * Reads one line of a replay script into an Action, and writes an Action's words back. parse_line
 * drops a CR, passes over comments and blanks, checks the time against the previous one, and gives
 * the rest to parse_action. That one fills a local Action and assigns it only once the words are
 * all good, so a refused line changes nothing. format_action writes the forms that parse_action
 * reads. No state is kept between lines: the caller brings the previous time.
 */
#include "session/line.h"

#include "session/keywords.h"


namespace session {

namespace {

constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// True for an empty line too.
constexpr bool is_blank(std::string_view line) {
    for (const char c : line)
        if (!is_space(c)) return false;
    return true;
}

constexpr bool is_word(std::string_view word) {
    for (const char c : word)
        if (is_space(c)) return false;
    return !word.empty();
}

// substr() without its range check: the firmware has no exception to throw.
constexpr std::string_view before(std::string_view s, std::size_t end) {
    return {s.data(), end < s.size() ? end : s.size()};
}
// A start past the end gives an empty view, which is how "type" alone gets its empty text.
constexpr std::string_view after(std::string_view s, std::size_t start) {
    return start < s.size() ? std::string_view(s.data() + start, s.size() - start)
                            : std::string_view();
}

// Ten times n as 8n + 2n.
std::int64_t times_ten(std::int64_t n) {
    std::int64_t eight = n << 3;
#if defined(__ARM_ARCH_6M__)
    // The Cortex-M0 has no long multiply, and -Os would fold the shifts into a
    // call to the library's: kept as shifts, the micro:bit's image is 90 bytes smaller.
    asm("" : "+r"(eight));
#endif
    return eight + (n << 1);
}

} // namespace

bool parse_ms(std::string_view word, std::int64_t& ms) {
    // Leading zeros keep the number whole; the length check is on what remains.
    const auto first = word.find_first_not_of('0');
    // Of a word that is all zeros the last one stays: "000" becomes "0", and "050" becomes "50".
    word.remove_prefix(first == std::string_view::npos ? word.size() - 1 : first);
    // max_ms has 16 digits, and any 16 digits fit in 64 bits, so the loop cannot overflow before
    // the last comparison. On false, `ms` may hold part of a number.
    if (word.size() > 16) return false;
    ms = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return false;
        ms = times_ten(ms) + (c - '0');
    }
    return ms <= max_ms;
}

namespace {

constexpr LineResult problem(LineProblem what, std::string_view word = {}) {
    return {what, word};
}

} // namespace

bool is_ignored(std::string_view line) {
    // The `#` must be the very first byte: " # x" is not a comment, and parse_line calls it a
    // spacing problem.
    return (!line.empty() && line.front() == '#') || is_blank(line);
}

LineResult parse_line(std::string_view line, std::int64_t previous_ms,
                      const keypad::Variante& variante, Action& action) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Comes before the length check, so that long comments pass.
    if (is_ignored(line)) return problem(LineProblem::ignored);
    if (line.size() > max_line_bytes)
        return problem(LineProblem::too_long);

    std::int64_t ms = 0;
    const auto space = line.find(' ');
    const std::string_view time_word = before(line, space);
    if (!is_word(time_word)) return problem(LineProblem::spacing);
    if (!parse_ms(time_word, ms)) return problem(LineProblem::bad_time, time_word);
    // Equal times are allowed: several actions may share a millisecond.
    if (ms < previous_ms) return problem(LineProblem::time_before, time_word);
    if (space == std::string_view::npos) return problem(LineProblem::missing_action);
    const LineResult result = parse_action(after(line, space + 1), variante, action);
    // Set last, as parse_action assigns a whole new Action when it succeeds.
    if (result.problem == LineProblem::none) action.ms = ms;
    return result;
}

LineResult parse_action(std::string_view rest, const keypad::Variante& variante, Action& action) {
    Action read;
    // Read before the split into words, since typed text may hold doubled spaces or tabs. "typed"
    // is not "type": a space or the end must follow.
    if (before(rest, 4) == "type" && (rest.size() == 4 || rest[4] == ' ')) {
        read.kind = Kind::type;
        read.text = after(rest, 5);
        action = read;
        return {};
    }
    const Keywords words = split(rest);
    if (!words.spaced) return problem(LineProblem::spacing);
    switch (words[0]) {
    case Keyword::press:
        // split() counts words beyond those it stores, so this check also keeps the indexes below
        // within the stored ones.
        if (words.count < 2 || words.count > 3) return problem(LineProblem::press_arguments);
        read.kind = Kind::press;
        read.key = variante.touche(words.text[1]);
        if (!read.key) return problem(LineProblem::no_key, words.text[1]);
        if (words.count == 3) {
            // Needs left, right and middle side by side in Keyword, and Bouton in the same order
            // from 0: "right" gives 1.
            if (words[2] < Keyword::left || words[2] > Keyword::middle)
                return problem(LineProblem::unknown_button, words.text[2]);
            read.button = static_cast<keypad::Bouton>(int(words[2]) - int(Keyword::left));
        }
        break;
    case Keyword::sound:
        if (words.count != 2 || (words[1] != Keyword::on && words[1] != Keyword::off))
            return problem(LineProblem::sound_argument);
        read.kind = words[1] == Keyword::on ? Kind::sound_on : Kind::sound_off;
        break;
    case Keyword::release:
    case Keyword::stop:
    case Keyword::quit:
    case Keyword::idle:
        if (words.count != 1) return problem(LineProblem::takes_no_argument, words.text[0]);
        read.kind = words[0] == Keyword::release ? Kind::release
                    : words[0] == Keyword::stop  ? Kind::stop
                    : words[0] == Keyword::quit  ? Kind::quit
                                              : Kind::idle;
        break;
    // Also takes words of the vocabulary that are no script action, such as "ping".
    default: return problem(LineProblem::unknown_action, words.text[0]);
    }
    action = read;
    return {};
}

void format_action(const Action& action, Text& out) {
    switch (action.kind) {
    case Kind::press:
        // A press must have its key set.
        out.add(text_of(Keyword::press)).add(' ').add(action.key->legende);
        if (action.button != keypad::Bouton::gauche)
            out.add(' ').add(text_of(static_cast<Keyword>(int(Keyword::left) + int(action.button))));
        return;
    case Kind::type:
        out.add(text_of(Keyword::type));
        // Empty text leaves "type" alone, without a space at the end.
        if (!action.text.empty()) out.add(' ').add(action.text);
        return;
    case Kind::sound_off:
    case Kind::sound_on:
        out.add(text_of(Keyword::sound)).add(' ').add(text_of(action.kind == Kind::sound_on ? Keyword::on : Keyword::off));
        return;
    case Kind::release: out.add(text_of(Keyword::release)); return;
    case Kind::stop: out.add(text_of(Keyword::stop)); return;
    case Kind::quit: out.add(text_of(Keyword::quit)); return;
    case Kind::idle: out.add(text_of(Keyword::idle)); return;
    }
}

} // namespace session
