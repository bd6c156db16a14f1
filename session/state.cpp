#include "session/state.h"

#include "session/text.h"

#include <cstdint>
#include <iterator>

namespace session {

namespace {

// The fields in the order they are printed, each after "state ": one string,
// no table of pointers for the board's flash to hold. The slots come third,
// as many as the variant has.
constexpr char fields[] =
    "touche_appuyee touche_memorisee touche_validee chiffres rang code_saisi code_demarrage "
    "nouveau_code mode_changement ancien_code_valide delai_ecoule compteur_tempo duree_tempo "
    "nb_erreurs ";
constexpr int slots_field = 3;

} // namespace

void write_state(const keypad::Keypad& keypad, LineWriter write, void* context) {
    const keypad::EtatSaisie& e = keypad.etat();
    const std::int64_t values[] = {
        e.touche_appuyee, e.touche_memorisee, e.touche_validee, 0, e.rang,
        e.code_saisi, e.code_demarrage, e.nouveau_code, e.mode_changement,
        e.ancien_code_valide, e.delai_ecoule, e.compteur_tempo, e.duree_tempo, e.nb_erreurs};
    const char* field = fields;
    for (int i = 0; i < int(std::size(values)); ++i) {
        const char* end = field;
        while (*end != ' ')
            ++end;
        // The longest line: five slots of 16 bits after "state chiffres".
        TextBuffer<64> line;
        line.add("state ").add({field, std::size_t(end - field)});
        field = end + 1;
        if (i == slots_field) {
            for (int k = 0; k < keypad.variante().N; ++k)
                line.add(' ').number(e.chiffres[k]);
        } else {
            line.add(' ').number(values[i]);
        }
        write(context, line.view());
    }
}

} // namespace session
