/*
 * Turns a script's text into a list of timed actions, checked against one variant's keys.
 * parse_script() cuts the text into lines, skips blanks and comments, and gives each other line to
 * parse_action() with the time of the action before it. The helpers report a mistake by throwing
 * ScriptError without knowing where they are, and parse_script() adds the line number. The first
 * mistake ends the parse, so a caller gets a full list or none.
 */
#include "replay/script.h"

#include <algorithm>
#include <array>
#include <optional>

namespace replay {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

bool is_blank(std::string_view line) {
    // True for an empty line as well, since all_of() holds for an empty range.
    return std::all_of(line.begin(), line.end(), is_space);
}

bool is_word(std::string_view word) {
    return !word.empty() && std::none_of(word.begin(), word.end(), is_space);
}

// The words of a line, split on single spaces; no line needs more than four.
struct Words {
    // Enough for the longest action: time, "press", key and button.
    std::array<std::string_view, 4> word;
    std::size_t count = 0;
    std::size_t size() const { return count; }
    // count goes on past the four stored words so that callers can refuse a long line. Reading
    // beyond the array gives an empty word.
    std::string_view operator[](std::size_t i) const { return i < word.size() ? word[i] : ""; }
};

constexpr const char* spacing_error = "words must be separated by single spaces";

Words words_of(std::string_view rest) {
    Words words;
    while (true) {
        const auto space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        // Two spaces in a row, or one at the end of the line, leave an empty word between the cuts
        // and are refused here. So is a word with a tab in it.
        if (!is_word(word)) throw ScriptError(spacing_error);
        if (words.count < words.word.size()) words.word[words.count] = word;
        ++words.count;
        if (space == std::string_view::npos) return words;
        rest.remove_prefix(space + 1);
    }
}

std::string quoted(std::string_view word) {
    return "\"" + std::string(word) + "\"";
}

std::optional<std::int64_t> parse_ms(std::string_view word) {
    if (word.empty()) return std::nullopt;
    // Leading zeros keep the number whole; the length check is on what remains.
    word.remove_prefix(std::min(word.find_first_not_of('0'), word.size() - 1));
    // Sixteen digits stay far below the 64-bit limit, so the loop cannot overflow before the
    // comparison with max_ms.
    if (word.size() > 16) return std::nullopt;
    std::int64_t ms = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        ms = ms * 10 + (c - '0');
    }
    if (ms > max_ms) return std::nullopt;
    return ms;
}

keypad::Bouton parse_button(std::string_view word) {
    if (word == "left") return keypad::Bouton::gauche;
    if (word == "right") return keypad::Bouton::droit;
    if (word == "middle") return keypad::Bouton::milieu;
    throw ScriptError("unknown mouse button " + quoted(word) + " (left, right or middle)");
}

// count includes the time and the action's name, so 2 means no argument.
void expect_words(const Words& words, std::size_t count) {
    if (words.size() != count)
        throw ScriptError(quoted(words[1]) +
                          (count == 2 ? " takes no argument" : " takes one argument"));
}

Action parse_action(std::string_view line, std::int64_t previous_ms,
                    const keypad::Variante& variante) {
    Action action;
    const auto space = line.find(' ');
    const std::string_view time_word = line.substr(0, space);
    // A line that begins with a space has an empty time word and fails here, before its time is
    // looked at.
    if (!is_word(time_word)) throw ScriptError(spacing_error);
    const auto ms = parse_ms(time_word);
    if (!ms)
        throw ScriptError("bad time " + quoted(time_word) +
                          ": expected a whole number of milliseconds, at most " +
                          std::to_string(max_ms));
    // Equal times pass, and such actions keep their order in the script.
    if (*ms < previous_ms)
        throw ScriptError("time " + std::to_string(*ms) + " is before the previous line's " +
                          std::to_string(previous_ms));
    action.ms = *ms;
    if (space == std::string_view::npos) throw ScriptError("missing action after the time");

    const std::string_view rest = line.substr(space + 1);
    // Handled before the split into words, because typed text may hold any spacing. "type" alone
    // and "type " both give an empty text, and "type  a" gives " a". The min() keeps the start
    // within bounds for the bare word, which is only four characters long.
    if (rest == "type" || rest.starts_with("type ")) {
        action.kind = Kind::type;
        action.text = rest.substr(std::min<std::size_t>(rest.size(), 5));
        return action;
    }
    // Splits the whole line, so words[0] is the time and arguments start at words[2].
    const Words words = words_of(line);
    const std::string_view name = words[1];
    if (name == "press") {
        if (words.size() < 3 || words.size() > 4)
            throw ScriptError("\"press\" takes a key and an optional mouse button");
        action.kind = Kind::press;
        action.key = variante.touche(words[2]);
        if (!action.key)
            throw ScriptError("no key " + quoted(words[2]) + " in variant " +
                              std::to_string(variante.numero));
        // Without a fourth word, action.button keeps the value Action starts with.
        if (words.size() == 4) action.button = parse_button(words[3]);
    } else if (name == "sound") {
        if (words.size() != 3 || (words[2] != "on" && words[2] != "off"))
            throw ScriptError("\"sound\" takes \"on\" or \"off\"");
        action.kind = words[2] == "on" ? Kind::sound_on : Kind::sound_off;
    } else if (name == "release" || name == "stop" || name == "quit" || name == "idle") {
        expect_words(words, 2);
        action.kind = name == "release" ? Kind::release
                      : name == "stop"  ? Kind::stop
                      : name == "quit"  ? Kind::quit
                                        : Kind::idle;
    } else {
        throw ScriptError("unknown action " + quoted(name));
    }
    return action;
}

} // namespace

std::vector<Action> parse_script(std::string_view script, const keypad::Variante& variante) {
    std::vector<Action> actions;
    // A line gives at most one action, and the extra one covers a last line without a newline, so
    // the list never has to grow.
    actions.reserve(std::size_t(std::count(script.begin(), script.end(), '\n')) + 1);
    std::int64_t previous_ms = 0;
    int number = 0;
    while (!script.empty()) {
        // Skipped lines count too, so the number in a message is the line's place in the script.
        ++number;
        const auto end = script.find('\n');
        std::string_view line = script.substr(0, end);
        // The last line may lack a newline. Without this case, npos + 1 would wrap to 0, nothing
        // would be removed and the loop would not end.
        script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
        // Drops the carriage return of a Windows line end, which would otherwise become part of
        // typed text or make the last word invalid.
        if (line.ends_with('\r')) line.remove_suffix(1);
        // A "#" marks a comment only as the first character. After an action it is read as one
        // more word or as typed text.
        if (line.starts_with('#') || is_blank(line)) continue;
        try {
            actions.push_back(parse_action(line, previous_ms, variante));
        } catch (const ScriptError& error) {
            throw ScriptError("line " + std::to_string(number) + ": " + error.what());
        }
        previous_ms = actions.back().ms;
    }
    return actions;
}

} // namespace replay
