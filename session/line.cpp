#include "session/line.h"

#include <array>

namespace session {

namespace {

constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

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
constexpr std::string_view after(std::string_view s, std::size_t start) {
    return start < s.size() ? std::string_view(s.data() + start, s.size() - start)
                            : std::string_view();
}

// The words of a line, split on single spaces; no good line has more than four.
struct Words {
    std::array<std::string_view, 4> word;
    std::size_t count = 0;
    std::string_view operator[](std::size_t i) const { return i < word.size() ? word[i] : ""; }
};

// False when two words are not separated by exactly one space.
bool split(std::string_view rest, Words& words) {
    while (true) {
        const auto space = rest.find(' ');
        const std::string_view word = before(rest, space);
        if (!is_word(word)) return false;
        if (words.count < words.word.size()) words.word[words.count] = word;
        ++words.count;
        if (space == std::string_view::npos) return true;
        rest = after(rest, space + 1);
    }
}

bool parse_ms(std::string_view word, std::int64_t& ms) {
    // Leading zeros keep the number whole; the length check is on what remains.
    const auto first = word.find_first_not_of('0');
    word.remove_prefix(first == std::string_view::npos ? word.size() - 1 : first);
    if (word.size() > 16) return false;
    ms = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return false;
        ms = ms * 10 + (c - '0');
    }
    return ms <= max_ms;
}

constexpr LineResult problem(LineProblem what, std::string_view word = {},
                             std::int64_t number = 0) {
    return {what, word, number};
}

} // namespace

bool is_ignored(std::string_view line) {
    return (!line.empty() && line.front() == '#') || is_blank(line);
}

LineResult parse_line(std::string_view line, std::int64_t previous_ms,
                      const keypad::Variante& variante, Action& action) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_ignored(line)) return problem(LineProblem::ignored);
    if (line.size() > max_line_bytes)
        return problem(LineProblem::too_long, {}, std::int64_t{max_line_bytes});

    Action read;
    const auto space = line.find(' ');
    const std::string_view time_word = before(line, space);
    if (!is_word(time_word)) return problem(LineProblem::spacing);
    if (!parse_ms(time_word, read.ms)) return problem(LineProblem::bad_time, time_word);
    if (read.ms < previous_ms) return problem(LineProblem::time_before, time_word, previous_ms);
    if (space == std::string_view::npos) return problem(LineProblem::missing_action);

    const std::string_view rest = after(line, space + 1);
    if (rest == "type" || before(rest, 5) == "type ") {
        read.kind = Kind::type;
        read.text = after(rest, 5);
        action = read;
        return {};
    }
    Words words;
    if (!split(line, words)) return problem(LineProblem::spacing);
    const std::string_view name = words[1];
    if (name == "press") {
        if (words.count < 3 || words.count > 4) return problem(LineProblem::press_arguments);
        read.kind = Kind::press;
        read.key = variante.touche(words[2]);
        if (!read.key) return problem(LineProblem::no_key, words[2], variante.numero);
        if (words.count == 4) {
            if (words[3] == "left") read.button = keypad::Bouton::gauche;
            else if (words[3] == "right") read.button = keypad::Bouton::droit;
            else if (words[3] == "middle") read.button = keypad::Bouton::milieu;
            else return problem(LineProblem::unknown_button, words[3]);
        }
    } else if (name == "sound") {
        if (words.count != 3 || (words[2] != "on" && words[2] != "off"))
            return problem(LineProblem::sound_argument);
        read.kind = words[2] == "on" ? Kind::sound_on : Kind::sound_off;
    } else if (name == "release" || name == "stop" || name == "quit" || name == "idle") {
        if (words.count != 2) return problem(LineProblem::takes_no_argument, name);
        read.kind = name == "release" ? Kind::release
                    : name == "stop"  ? Kind::stop
                    : name == "quit"  ? Kind::quit
                                      : Kind::idle;
    } else {
        return problem(LineProblem::unknown_action, name);
    }
    action = read;
    return {};
}

} // namespace session
