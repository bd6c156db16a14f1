#include "session/state.h"

#include "session/text.h"

namespace session {

namespace {

// The fields in the order they are printed, each after "state ": one string,
// no table of pointers. The slots come third, as many as the variant has.
constexpr char fields[] =
    "touche_appuyee touche_memorisee touche_validee chiffres rang code_saisi code_demarrage "
    "nouveau_code mode_changement ancien_code_valide delai_ecoule compteur_tempo duree_tempo "
    "nb_erreurs ";
constexpr std::size_t slots_field = 3;

} // namespace

bool write_state(std::span<const std::int64_t> values, LineTaker write, void* context) {
    if (values.size() < state_fields || values.size() > state_values_max) return false;
    const std::size_t slots = values.size() - (state_fields - 1);
    const char* field = fields;
    std::size_t at = 0;
    for (std::size_t i = 0; i < state_fields; ++i) {
        const char* end = field;
        while (*end != ' ')
            ++end;
        // The longest line: five slots of 16 bits after "state chiffres".
        TextBuffer<64> line;
        line.add("state ").add({field, std::size_t(end - field)});
        field = end + 1;
        for (std::size_t k = 0; k < (i == slots_field ? slots : 1); ++k)
            line.add(' ').number(values[at++]);
        write(context, line.view());
    }
    return true;
}

void write_state(const keypad::Keypad& keypad, LineTaker write, void* context) {
    std::int64_t values[state_values_max];
    std::size_t count = 0;
    each_state_value(keypad, [&](std::int64_t value) { values[count++] = value; });
    write_state({values, count}, write, context);
}

} // namespace session
