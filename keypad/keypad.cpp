#include "keypad.h"

#include <utility>

namespace keypad {

namespace {

constexpr Touche touches_1[] = {
    {"TOUCHE1", "1", 1, '1'}, {"TOUCHE2", "2", 2, '2'},  {"TOUCHE3", "3", 4, '3'},
    {"TOUCHE4", "4", 8, '4'}, {"TOUCHE6", "5", 16, '5'}, {"SpeedButton1", "V", 32, 'V'},
};

constexpr Touche touches_2[] = {
    {"TOUCHE1", "1", 1, '1'}, {"TOUCHE2", "2", 2, '2'},  {"TOUCHE3", "3", 4, '3'},
    {"TOUCHE4", "4", 8, '4'}, {"TOUCHE5", "V", 16, '5'},
};

// The widths of the original record: 8-bit counters and 16-bit codes wrap.
std::int8_t wrap8(int value) {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(value));
}

} // namespace

const Variante variante_1{1, 4, {1000, 100, 10, 1}, touches_1, 32, 300.0, 8211};
const Variante variante_2{2, 5, {10000, 1000, 100, 10, 1}, touches_2, 16, 300.0, 41128};

const Touche* Variante::touche(std::string_view legende) const {
    for (const Touche& t : touches)
        if (t.legende == legende) return &t;
    return nullptr;
}

void Keypad::press(const Touche& touche, Bouton bouton) {
    left_press_pending_ = bouton == Bouton::gauche;
    host_.set_text(Champ::PROGRAMME, std::string(1, touche.relais));
    left_press_pending_ = false;
    etat.touche_appuyee = touche.poids;
    host_.set_tempo_enabled(true);
}

void Keypad::TOUCHE1MouseUp() {
    host_.set_text(Champ::PROGRAMME, "0");
    etat.touche_appuyee = 0;
    host_.set_tempo_enabled(false);
    etat.compteur_tempo = 0.0;
    host_.set_text(Champ::Edit2, slots_text());
}

std::string Keypad::slots_text() const {
    // Only the first four slots are shown, in both variants.
    std::string text;
    for (int k = 0; k < 4; ++k) {
        if (k > 0) text += ' ';
        text += std::to_string(etat.chiffres[k]);
    }
    return text;
}

void Keypad::TempoTimer() {
    etat.delai_ecoule = false;
    etat.compteur_tempo += 1.0;
    if (etat.compteur_tempo > etat.duree_tempo) etat.delai_ecoule = true;
}

void Keypad::relay_changed() {
    const bool by_left_press = std::exchange(left_press_pending_, false);
    try {
        PROGRAMME_principal();
    } catch (const ErreurSon& error) {
        if (by_left_press) {
            host_.release_mouse();
            TOUCHE1MouseUp();
        }
        host_.report_error(error);
    }
}

void Keypad::Lire_Touche_1S() {
    etat.duree_tempo = 10.0;
    if (etat.touche_appuyee != 0) etat.touche_memorisee = etat.touche_appuyee;
    if (etat.touche_appuyee == etat.touche_memorisee && etat.delai_ecoule) {
        etat.touche_validee = etat.touche_memorisee;
        host_.set_text(Champ::Edit1, std::to_string(etat.touche_validee));
        host_.Bip(1);
    }
}

void Keypad::PROGRAMME_principal() {
    Lire_Touche_1S();
    if (etat.touche_validee == variante_.poids_V) {
        host_.Bip(2);
        etat.rang = wrap8(etat.rang - 1);
        etat.mode_changement = true;
    }
    if (etat.mode_changement) {
        Changer_code_demarrage();
        return;
    }
    Acquerir_code_demarrage();
    if (etat.code_saisi == 0) return;
    if (etat.code_saisi == etat.code_demarrage) {
        etat.code_saisi = 0;
        host_.set_text(Champ::Edit1, "moteur alimenté");
        host_.set_image2_visible(true);
    } else {
        Bloquer_scooter();
    }
}

void Keypad::Acquerir_code_demarrage() {
    if (etat.touche_validee != 0) {
        etat.rang = wrap8(etat.rang + 1);
        if (etat.rang >= 1 && etat.rang <= variante_.N)
            etat.chiffres[etat.rang - 1] = etat.touche_validee;
        if (etat.rang == variante_.N) {
            std::uint16_t code = 0;
            for (int k = 0; k < variante_.N; ++k)
                code += static_cast<std::uint16_t>(static_cast<std::uint16_t>(etat.chiffres[k]) *
                                                   std::uint32_t{variante_.valeurs_position[k]});
            etat.code_saisi = code;
            etat.rang = 0;
        }
    }
    etat.touche_validee = 0;
}

void Keypad::Bloquer_scooter() {
    host_.set_image2_visible(false);
    // Stops at 127: wrapping to -128 would end the long lockouts.
    if (etat.nb_erreurs < INT8_MAX) ++etat.nb_erreurs;
    etat.code_saisi = 0;
    etat.duree_tempo = 50.0;
    etat.compteur_tempo = 0.0;
    etat.delai_ecoule = false;
    host_.set_tempo_enabled(true);
    if (etat.nb_erreurs > 3) etat.duree_tempo = variante_.duree_longue;
    do {
        host_.set_text(Champ::Edit1, "clavier bloqué");
        host_.process_pending_events();
    } while (!etat.delai_ecoule);
    host_.set_text(Champ::Edit1, "code erronée");
    host_.set_tempo_enabled(false);
    etat.compteur_tempo = 0.0;
}

void Keypad::Changer_code_demarrage() {
    Acquerir_code_demarrage();
    if (etat.code_saisi == 0) return;
    if (etat.ancien_code_valide && etat.nouveau_code == etat.code_saisi) {
        // Committed only once the current code was proven in this procedure.
        etat.code_demarrage = etat.nouveau_code;
        etat.ancien_code_valide = false;
        etat.mode_changement = false;
        host_.Bip(3);
    } else if (etat.ancien_code_valide) {
        etat.nouveau_code = etat.code_saisi;
        host_.Bip(3);
    } else if (etat.code_saisi == etat.code_demarrage) {
        etat.ancien_code_valide = true;
        host_.Bip(3);
    }
    etat.code_saisi = 0;
}

void Keypad::Initialiser() {
    etat.chiffres.fill(0);
    etat.touche_validee = 0;
    etat.code_demarrage = variante_.code_usine;
    etat.code_saisi = 0;
    etat.touche_memorisee = 0;
    etat.rang = 0;
    etat.touche_appuyee = 0;
    etat.mode_changement = false;
    host_.set_tempo_enabled(false);
    etat.ancien_code_valide = false;
    host_.set_image2_visible(false);
}

} // namespace keypad
