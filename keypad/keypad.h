// The start-code keypad of a scooter, without any window.
//
// Keypad holds the one state record EtatSaisie and runs the keypad's routines
// on it: the press and release steps of the keys, the 100 ms tick, key reading,
// code entry and judgement, the lockout and the start-code change procedure.
// It never reads a clock, draws nothing and plays nothing: every effect goes
// through Host, which the window, the replay tool and the tests implement.
// It allocates nothing and keeps no state outside EtatSaisie.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace keypad {

// One on-screen key of a variant.
struct Touche {
    std::string_view nom;     // the button's name in the window, "TOUCHE1"
    std::string_view legende; // its caption, "1"
    std::int8_t poids;        // weight, a power of two
    char relais;              // character its press writes into the relay field
};

inline constexpr int max_chiffres = 5;

struct Variante {
    int numero;
    int N; // number of code slots
    std::array<std::uint16_t, max_chiffres> valeurs_position;
    std::span<const Touche> touches;
    std::int8_t poids_V;
    double duree_longue; // lockout threshold, in ticks, after more than three wrong codes
    std::uint16_t code_usine;

    // The key with this caption, or nullptr when the variant has none.
    const Touche* touche(std::string_view legende) const;
};

extern const Variante variante_1;
extern const Variante variante_2;

// Every field starts at zero, as when the program starts.
struct EtatSaisie {
    std::int8_t touche_appuyee = 0;
    std::int8_t touche_memorisee = 0;
    std::int16_t touche_validee = 0;
    std::array<std::int16_t, max_chiffres> chiffres{}; // slot k (1..N) is chiffres[k - 1]
    std::int8_t rang = 0;
    std::uint16_t code_saisi = 0;
    std::uint16_t code_demarrage = 0;
    std::uint16_t nouveau_code = 0;
    bool mode_changement = false;
    bool ancien_code_valide = false;
    bool delai_ecoule = false;
    double compteur_tempo = 0.0;
    double duree_tempo = 0.0;
    std::int8_t nb_erreurs = 0;
};

// A sound cue that could not be played. Thrown by Host::Bip; it ends the run of
// the main routine that played the cue.
class ErreurSon : public std::runtime_error {
  public:
    ErreurSon(int cue, const std::string& message) : std::runtime_error(message), cue_(cue) {}
    int cue() const { return cue_; }

  private:
    int cue_;
};

enum class Champ { PROGRAMME, Edit1, Edit2 };
enum class Bouton { gauche, droit, milieu };

// What the keypad needs from its window.
class Host {
  public:
    virtual ~Host() = default;
    // Does nothing when the field already shows text. A different text on the
    // relay field runs Keypad::relay_changed() before returning.
    virtual void set_text(Champ champ, std::string_view text) = 0;
    // Enabling a running Tempo changes nothing; enabling a stopped one starts a
    // fresh 100 ms period.
    virtual void set_tempo_enabled(bool enabled) = 0;
    virtual void set_image2_visible(bool visible) = 0;
    // Starts sound cue n and returns at once; throws ErreurSon when it cannot.
    virtual void Bip(int n) = 0;
    // Handles the window events that are due; the lockout calls it in a loop.
    virtual void process_pending_events() = 0;
    // A failed cue's error box is about to show: a key pressed with the left
    // button loses the mouse, and its release step runs next.
    virtual void release_mouse() = 0;
    // A failed cue, after the run it ended was abandoned.
    virtual void report_error(const ErreurSon& error) = 0;
};

class Keypad {
  public:
    Keypad(const Variante& variante, Host& host) : variante_(variante), host_(host) {}
    Keypad(const Keypad&) = delete;
    Keypad& operator=(const Keypad&) = delete;

    // Press step of a key, with the mouse button that pressed it.
    void press(const Touche& touche, Bouton bouton);
    // Release step shared by every key.
    void TOUCHE1MouseUp();
    void TempoTimer();
    // The relay field's change notification: runs the main routine and reports
    // a failed cue there, as the window toolkit does.
    void relay_changed();
    void Initialiser();

    void PROGRAMME_principal();
    void Lire_Touche_1S();
    void Acquerir_code_demarrage();
    void Bloquer_scooter();
    void Changer_code_demarrage();

    const Variante& variante() const { return variante_; }
    EtatSaisie etat;

  private:
    std::string slots_text() const;

    const Variante& variante_;
    Host& host_;
    // A failed run started by a left-button press makes the window let go of
    // the mouse, which releases the key before the error is shown.
    bool left_press_pending_ = false;
};

} // namespace keypad
