/*
 * Turns the text of a script into a list of actions, an action back into its line, and a refused
 * line into a French message. read_script feeds the lines one by one to parse_line, handing each
 * the time of the last action kept, and stops at the first refusal. Its BadLine carries the
 * problem, the word and the context, which is what french_line_error needs to word the message
 * without the script.
 */
#include "session/played_script.h"

#include "session/text.h"

#include <algorithm>

namespace session {

namespace {

// A word of a script line between French quotes, escaped as keypad-replay escapes it.
Text& quoted(Text& out, std::string_view word) {
    return out.add("« ").echo(word).add(" »");
}

void what_is_wrong(const BadLine& bad, Text& out) {
    using P = LineProblem;
    switch (bad.problem) {
    case P::none:
    case P::ignored: break;
    case P::too_long: out.add("plus de ").number(max_line_bytes).add(" octets"); return;
    case P::spacing: out.add("les mots doivent être séparés par une seule espace"); return;
    case P::bad_time:
        quoted(out.add("temps "), bad.word)
            .add(" invalide : il faut un nombre entier de millisecondes, au plus ")
            .number(max_ms);
        return;
    case P::time_before: {
        std::string_view time = bad.word; // as a number, without its leading zeros
        // For a time of zeros alone find_first_not_of gives npos, and the min then keeps the last
        // digit: "007" becomes "7" and "000" becomes "0".
        time.remove_prefix(std::min(time.find_first_not_of('0'), time.size() - 1));
        out.add("le temps ").add(time).add(" est avant celui de la ligne d'avant, ");
        out.number(bad.context.previous_ms);
        return;
    }
    case P::missing_action: out.add("il manque l'action après le temps"); return;
    case P::unknown_action: quoted(out.add("action "), bad.word).add(" inconnue"); return;
    case P::press_arguments:
        out.add("« press » prend une touche, et un bouton de la souris s'il le faut");
        return;
    case P::no_key:
        quoted(out.add("pas de touche "), bad.word).add(" dans la variante ").number(bad.context.variant);
        return;
    case P::unknown_button:
        quoted(out.add("bouton de la souris "), bad.word).add(" inconnu (left, right ou middle)");
        return;
    case P::takes_no_argument: quoted(out, bad.word).add(" ne prend pas d'argument"); return;
    case P::sound_argument: out.add("« sound » prend « on » ou « off »"); return;
    }
    // Reached by none and ignored, so that the message still has a reason after "ligne N : ".
    out.add("ligne refusée");
}

} // namespace

std::optional<BadLine> read_script(std::string_view script, const keypad::Variante& variante,
                                   std::vector<Action>& actions) {
    actions.clear();
    if (script.starts_with(utf8_bom)) script.remove_prefix(utf8_bom.size());
    std::int64_t previous_ms = 0;
    std::uint64_t number = 0;
    while (!script.empty()) {
        // Ignored lines count too, so that the number is the line's place in the text.
        ++number;
        const auto end = script.find('\n');
        const std::string_view line = script.substr(0, end);
        // The last line may lack its LF: end is then npos, substr took all the rest, and the
        // script is emptied. A final LF leaves nothing after it, so it adds no line.
        script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
        Action action;
        const LineResult result = parse_line(line, previous_ms, variante, action);
        if (result.problem == LineProblem::ignored) continue;
        if (result.problem != LineProblem::none) {
            actions.clear();
            // The word is copied into a string, so that the error may outlive the script's bytes.
            return BadLine{result.problem, std::string(result.word),
                           {number, previous_ms, variante.numero}};
        }
        actions.push_back(action);
        // Reached only by a line that gave an action: an ignored line leaves the time to compare
        // with as it was.
        previous_ms = action.ms;
    }
    return std::nullopt;
}

std::string format_line(const Action& action) {
    TextBuffer<decimal_max + 1 + 2 * max_line_bytes> line;
    line.number(action.ms).add(' ');
    format_action(action, line);
    return std::string(line.view());
}

std::string french_line_error(const BadLine& bad) {
    // Room for the longest: a time's echoed word and the largest time.
    TextBuffer<echo_character_bytes * echo_characters + 256> out;
    out.add("ligne ").number(std::int64_t(bad.context.line_number)).add(" : ");
    what_is_wrong(bad, out);
    return std::string(out.view());
}

} // namespace session
