#include "session/played_script.h"

#include "session/text.h"

#include <algorithm>

namespace session {

namespace {

// A word of a script line between French quotes, escaped as keypad-replay escapes it.
std::string in_quotes(std::string_view word) {
    TextBuffer<echo_character_bytes * echo_characters + 3> echoed;
    echoed.echo(word);
    return "« " + std::string(echoed.view()) + " »";
}

std::string what_is_wrong(const BadLine& bad) {
    using P = LineProblem;
    const std::string word = in_quotes(bad.word);
    switch (bad.problem) {
    case P::none:
    case P::ignored: break;
    case P::too_long: return "plus de " + std::to_string(max_line_bytes) + " octets";
    case P::spacing: return "les mots doivent être séparés par une seule espace";
    case P::bad_time:
        return "temps " + word + " invalide : il faut un nombre entier de millisecondes, au plus " +
               std::to_string(max_ms);
    case P::time_before: {
        std::string_view time = bad.word; // as a number, without its leading zeros
        time.remove_prefix(std::min(time.find_first_not_of('0'), time.size() - 1));
        return "le temps " + std::string(time) + " est avant celui de la ligne d'avant, " +
               std::to_string(bad.context.previous_ms);
    }
    case P::missing_action: return "il manque l'action après le temps";
    case P::unknown_action: return "action " + word + " inconnue";
    case P::press_arguments:
        return "« press » prend une touche, et un bouton de la souris s'il le faut";
    case P::no_key:
        return "pas de touche " + word + " dans la variante " + std::to_string(bad.context.variant);
    case P::unknown_button: return "bouton de la souris " + word + " inconnu (left, right ou middle)";
    case P::takes_no_argument: return word + " ne prend pas d'argument";
    case P::sound_argument: return "« sound » prend « on » ou « off »";
    }
    return "ligne refusée";
}

} // namespace

std::optional<BadLine> read_script(std::string_view script, const keypad::Variante& variante,
                                   std::vector<Action>& actions) {
    actions.clear();
    if (script.starts_with(utf8_bom)) script.remove_prefix(utf8_bom.size());
    std::int64_t previous_ms = 0;
    std::uint64_t number = 0;
    while (!script.empty()) {
        ++number;
        const auto end = script.find('\n');
        const std::string_view line = script.substr(0, end);
        script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
        Action action;
        const LineResult result = parse_line(line, previous_ms, variante, action);
        if (result.problem == LineProblem::ignored) continue;
        if (result.problem != LineProblem::none) {
            actions.clear();
            return BadLine{result.problem, std::string(result.word),
                           {number, previous_ms, variante.numero}};
        }
        actions.push_back(action);
        previous_ms = action.ms;
    }
    return std::nullopt;
}

std::string format_line(const Action& action) {
    std::string line = std::to_string(action.ms) + ' ';
    TextBuffer<2 * max_line_bytes> words;
    format_action(action, words);
    return line.append(words.view());
}

std::string french_line_error(const BadLine& bad) {
    return "ligne " + std::to_string(bad.context.line_number) + " : " + what_is_wrong(bad);
}

} // namespace session
