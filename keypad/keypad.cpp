#include "keypad.h"

#include <cstring>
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

// 32 bits: the multiply is one instruction on every core the keypad runs on.
std::uint32_t fnv1a(std::string_view text) {
    std::uint32_t hash = 0x811c9dc5u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x01000193u;
    }
    return hash;
}

// Large enough for the longest decimal value of a 16-bit slot, sign included.
constexpr std::size_t nombre_max = 6;

// A 16-bit value in decimal at `out`; returns the end. The digits go straight
// to their places, with no second buffer on the stack.
char* decimal(char* out, std::int16_t value) {
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    if (value < 0) *out++ = '-';
    // n / 10, exact up to 81,919, with no division: the Cortex-M0 has none.
    const auto tenth = [](unsigned n) { return n * 0xCCCDu >> 19; };
    char* end = out + 1;
    for (unsigned rest = tenth(magnitude); rest; rest = tenth(rest))
        ++end;
    for (char* digit = end; digit != out; magnitude = tenth(magnitude))
        *--digit = static_cast<char>('0' + magnitude - tenth(magnitude) * 10);
    return end;
}

} // namespace

const Variante variante_1{1, 4, {1000, 100, 10, 1}, touches_1, 32, 300, 8211};
const Variante variante_2{2, 5, {10000, 1000, 100, 10, 1}, touches_2, 16, 300, 41128};

const Variante* variante(std::string_view numero) {
    return numero == "1" ? &variante_1 : numero == "2" ? &variante_2 : nullptr;
}

const Touche* Variante::touche(std::string_view legende) const {
    for (const Touche& t : touches)
        if (t.legende == legende) return &t;
    return nullptr;
}

const Touche* Variante::touche_de_poids(int poids) const {
    for (const Touche& t : touches)
        if (t.poids == poids) return &t;
    return nullptr;
}

bool Variante::touches_du_code(std::uint16_t code,
                               std::array<const Touche*, max_chiffres>& keys) const {
    keys.fill(nullptr);
    for (int k = 0; k < N; ++k) {
        keys[k] = touche_de_poids(code / valeurs_position[k] % 10);
        if (!keys[k]) return false;
    }
    return code < 10 * valeurs_position[0];
}

void Texte::assign(std::string_view text) {
    size_ = text.size();
    // Only a text cut to the capacity needs its hash to be told apart.
    hash_ = size_ > capacite ? fnv1a(text) : 0;
    const std::size_t kept = size_ < capacite ? size_ : capacite;
    if (kept > 0) std::memcpy(data_.data(), text.data(), kept); // an empty view may hold no pointer
}

bool Texte::operator==(std::string_view text) const {
    if (text.size() != size_) return false;
    if (size_ <= capacite) return view() == text;
    return view() == text.substr(0, capacite) && hash_ == fnv1a(text);
}

Keypad::Keypad(const Variante& variante, Host& host) : variante_(variante), host_(host) {}

std::string_view Keypad::texte(Champ champ) const {
    switch (champ) {
    case Champ::PROGRAMME: return programme_.view();
    case Champ::Edit1: return edit1_.view();
    case Champ::Edit2: return edit2_.view();
    }
    return {};
}

// Steps nest inside a lockout's wait; a quit asked meanwhile waits for the
// outermost one to end.
void Keypad::end_step() {
    if (--steps_ == 0 && quit_held_ && !stopped_) {
        quit_held_ = false;
        host_.end_program();
    }
}

void Keypad::press(const Touche& touche, Bouton bouton) {
    if (stopped_) return;
    begin_step();
    left_press_pending_ = bouton == Bouton::gauche;
    const char relais[] = {touche.relais};
    set_relay({relais, 1}, true);
    left_press_pending_ = false;
    if (!stopped_) {
        etat_.touche_appuyee = touche.poids;
        set_tempo(true);
    }
    end_step();
}

void Keypad::TOUCHE1MouseUp() {
    if (stopped_) return;
    begin_step();
    set_relay("0", true);
    if (!stopped_) {
        etat_.touche_appuyee = 0;
        set_tempo(false);
        etat_.compteur_tempo = 0;
        show_slots();
    }
    end_step();
}

void Keypad::show_key() {
    char text[nombre_max];
    const char* end = decimal(text, etat_.touche_validee);
    set_text(Champ::Edit1, {text, std::size_t(end - text)});
}

// Only the first four slots are shown, in both variants.
void Keypad::show_slots() {
    char text[4 * (nombre_max + 1)];
    char* end = text;
    for (int k = 0; k < 4; ++k) {
        if (k > 0) *end++ = ' ';
        end = decimal(end, etat_.chiffres[k]);
    }
    set_text(Champ::Edit2, {text, std::size_t(end - text)});
}

void Keypad::TempoTimer() {
    ticks(1);
}

// Only the last of a run of ticks can leave delai_ecoule set.
void Keypad::ticks(std::int64_t count) {
    if (stopped_ || count <= 0) return;
    etat_.delai_ecoule = false;
    etat_.compteur_tempo += count;
    if (etat_.compteur_tempo > etat_.duree_tempo) etat_.delai_ecoule = true;
}

int Keypad::ticks_to_delay() const {
    if (etat_.compteur_tempo >= etat_.duree_tempo) return 1;
    return static_cast<int>(etat_.duree_tempo - etat_.compteur_tempo) + 1;
}

void Keypad::relay_typed(std::string_view text) {
    if (stopped_) return;
    begin_step();
    set_relay(text, false);
    end_step();
}

void Keypad::field_edited(Champ champ) {
    if (champ != Champ::PROGRAMME) edit_dirty_[champ == Champ::Edit1 ? 0 : 1] = true;
}

void Keypad::arret_moteurClick() {
    if (!stopped_) Initialiser();
}

void Keypad::QuitterClick() {
    if (stopped_) return;
    if (steps_ > 0)
        quit_held_ = true;
    else
        host_.end_program();
}

void Keypad::set_text(Champ champ, std::string_view text) {
    Texte& field = champ == Champ::Edit1 ? edit1_ : edit2_;
    bool& dirty = edit_dirty_[champ == Champ::Edit1 ? 0 : 1];
    // Typed-over text is what the field shows: it must give way to ours.
    if (field == text && !dirty) return;
    field.assign(text);
    dirty = false;
    host_.show_text(champ, text);
}

void Keypad::set_relay(std::string_view text, bool drawn) {
    if (programme_ == text) return;
    programme_.assign(text);
    if (drawn) host_.show_text(Champ::PROGRAMME, text);
    relay_changed();
}

// Runs the main routine as the relay field's change notification does: a
// failed cue abandons the run, and its error is shown once the key it came
// from has been let go.
void Keypad::relay_changed() {
    const bool by_left_press = std::exchange(left_press_pending_, false);
    if (PROGRAMME_principal() || stopped_) return;
    const int cue = failed_cue_;
    if (by_left_press) {
        host_.release_mouse();
        TOUCHE1MouseUp();
        if (stopped_) return;
    }
    host_.report_error(cue);
}

void Keypad::set_tempo(bool enabled) {
    if (tempo_running_ == enabled) return;
    tempo_running_ = enabled;
    if (enabled)
        host_.start_tempo();
    else
        host_.stop_tempo();
}

void Keypad::set_image2(bool visible) {
    if (image2_visible_ == visible) return;
    image2_visible_ = visible;
    host_.show_image2(visible);
}

bool Keypad::Bip(int n) {
    if (host_.Bip(n)) return true;
    failed_cue_ = n;
    return false;
}

bool Keypad::Lire_Touche_1S() {
    etat_.duree_tempo = 10;
    if (etat_.touche_appuyee != 0) etat_.touche_memorisee = etat_.touche_appuyee;
    if (etat_.touche_appuyee == etat_.touche_memorisee && etat_.delai_ecoule) {
        etat_.touche_validee = etat_.touche_memorisee;
        show_key();
        return Bip(1);
    }
    return true;
}

bool Keypad::PROGRAMME_principal() {
    if (!Lire_Touche_1S()) return false;
    if (etat_.touche_validee == variante_.poids_V) {
        if (!Bip(2)) return false;
        etat_.rang = wrap8(etat_.rang - 1);
        etat_.mode_changement = true;
    }
    if (etat_.mode_changement) return Changer_code_demarrage();
    Acquerir_code_demarrage();
    if (etat_.code_saisi == 0) return true;
    if (etat_.code_saisi == etat_.code_demarrage) {
        etat_.code_saisi = 0;
        set_text(Champ::Edit1, "moteur alimenté");
        set_image2(true);
    } else {
        Bloquer_scooter();
    }
    return true;
}

void Keypad::Acquerir_code_demarrage() {
    if (etat_.touche_validee != 0) {
        etat_.rang = wrap8(etat_.rang + 1);
        if (etat_.rang >= 1 && etat_.rang <= variante_.N)
            etat_.chiffres[etat_.rang - 1] = etat_.touche_validee;
        if (etat_.rang == variante_.N) {
            std::uint16_t code = 0;
            for (int k = 0; k < variante_.N; ++k)
                code += static_cast<std::uint16_t>(static_cast<std::uint16_t>(etat_.chiffres[k]) *
                                                   std::uint32_t{variante_.valeurs_position[k]});
            etat_.code_saisi = code;
            etat_.rang = 0;
        }
    }
    etat_.touche_validee = 0;
}

void Keypad::Bloquer_scooter() {
    set_image2(false);
    // Stops at 127: wrapping to -128 would end the long lockouts.
    if (etat_.nb_erreurs < INT8_MAX) ++etat_.nb_erreurs;
    etat_.code_saisi = 0;
    etat_.duree_tempo = 50;
    etat_.compteur_tempo = 0;
    etat_.delai_ecoule = false;
    set_tempo(true);
    if (etat_.nb_erreurs > 3) etat_.duree_tempo = variante_.duree_longue;
    // At the deepest wait, the lockout just restarted is waited for by the
    // wait already running: the keypad stays locked and the stack bounded.
    if (waits_ == attentes_max) {
        set_text(Champ::Edit1, "clavier bloqué");
        return;
    }
    ++waits_;
    do {
        set_text(Champ::Edit1, "clavier bloqué");
        if (!host_.process_pending_events()) stopped_ = true;
    } while (!etat_.delai_ecoule && !stopped_);
    --waits_;
    if (stopped_) return;
    set_text(Champ::Edit1, "code erronée");
    set_tempo(false);
    etat_.compteur_tempo = 0;
}

bool Keypad::Changer_code_demarrage() {
    Acquerir_code_demarrage();
    if (etat_.code_saisi == 0) return true;
    if (etat_.ancien_code_valide && etat_.nouveau_code == etat_.code_saisi) {
        // Committed only once the current code was proven in this procedure.
        etat_.code_demarrage = etat_.nouveau_code;
        etat_.ancien_code_valide = false;
        etat_.mode_changement = false;
        if (!Bip(3)) return false;
    } else if (etat_.ancien_code_valide) {
        etat_.nouveau_code = etat_.code_saisi;
        if (!Bip(3)) return false;
    } else if (etat_.code_saisi == etat_.code_demarrage) {
        etat_.ancien_code_valide = true;
        if (!Bip(3)) return false;
    }
    etat_.code_saisi = 0;
    return true;
}

void Keypad::Initialiser() {
    etat_.chiffres.fill(0);
    etat_.touche_validee = 0;
    etat_.code_demarrage = variante_.code_usine;
    etat_.code_saisi = 0;
    etat_.touche_memorisee = 0;
    etat_.rang = 0;
    etat_.touche_appuyee = 0;
    etat_.mode_changement = false;
    set_tempo(false);
    etat_.ancien_code_valide = false;
    set_image2(false);
}

} // namespace keypad
