// The keypad's state record as keypad-replay prints it after `--state`:
// one "state <field> <value>" line a field, in a fixed order. Heap-free, so
// that the board can build it too; a board sends only the values, in the
// record's order (state_values), and the desktop writes the lines from them.
#pragma once

#include "keypad/keypad.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace session {

// Receives each line, without its line feed.
using LineTaker = void (*)(void* context, std::string_view line);

void write_state(const keypad::Keypad& keypad, LineTaker write, void* context);

// Each of the record's values to `visit`, in the order of its lines, the
// slots in their place, as many as the variant has.
template <class Visit> void each_state_value(const keypad::Keypad& keypad, Visit visit) {
    const keypad::EtatSaisie& e = keypad.etat();
    visit(e.touche_appuyee);
    visit(e.touche_memorisee);
    visit(e.touche_validee);
    for (int k = 0; k < keypad.variante().N; ++k)
        visit(e.chiffres[k]);
    visit(e.rang);
    visit(e.code_saisi);
    visit(e.code_demarrage);
    visit(e.nouveau_code);
    visit(e.mode_changement);
    visit(e.ancien_code_valide);
    visit(e.delai_ecoule);
    visit(e.compteur_tempo);
    visit(e.duree_tempo);
    visit(e.nb_erreurs);
}
inline constexpr std::size_t state_fields = 14; // the slots one of them
inline constexpr std::size_t state_values_max = state_fields - 1 + keypad::max_chiffres;
// The record's lines from its values, the slots as many as the values leave:
// false, with nothing written, when they leave none, or more than a variant has.
bool write_state(std::span<const std::int64_t> values, LineTaker write, void* context);

} // namespace session
