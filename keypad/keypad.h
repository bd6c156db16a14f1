// The start-code keypad of a scooter, without any window.
//
// Keypad holds the one state record EtatSaisie and runs the keypad's routines
// on it: the press and release steps of the keys, the 100 ms tick, key reading,
// code entry and judgement, the lockout and the start-code change procedure.
// It also owns every rule that a window would otherwise carry: the text of each
// field and the no-op when it is unchanged, the relay field's change callback,
// Tempo's enable rule, the count of nested steps and the quit held until the
// outermost one ends, and the order of events around a failed cue.
//
// It never reads a clock, draws nothing and plays nothing: every effect goes
// through Host, which only does input and output. It allocates nothing, throws
// nothing, needs no RTTI, and its stack is bounded: lockout waits nest at most
// attentes_max deep.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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
    std::int64_t duree_longue; // lockout threshold, in ticks, after more than three wrong codes
    std::uint16_t code_usine;

    // The key with this caption, or nullptr when the variant has none.
    const Touche* touche(std::string_view legende) const;
    // The key of this weight, or nullptr.
    const Touche* touche_de_poids(int poids) const;
    // The keys that enter `code`, one per slot, when its decimal digits are
    // all key weights; false otherwise.
    bool touches_du_code(std::uint16_t code, std::array<const Touche*, max_chiffres>& keys) const;
};

extern const Variante variante_1;
extern const Variante variante_2;

// The variant numbered "1" or "2", or nullptr for any other text.
const Variante* variante(std::string_view numero);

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
    std::int8_t nb_erreurs = 0;
    // Whole tick counts: 64 bits hold every count a script can reach, with no
    // floating point for a board without a floating-point unit to emulate.
    std::int64_t compteur_tempo = 0;
    std::int64_t duree_tempo = 0;
};

enum class Champ { PROGRAMME, Edit1, Edit2 };
enum class Bouton : std::uint8_t { gauche, droit, milieu };

// What the keypad needs from its window: input and output, no rules.
class Host {
  public:
    // Draws a field's text; called only when the text changes. The relay
    // field PROGRAMME is hidden, so most hosts draw nothing for it.
    virtual void show_text(Champ champ, std::string_view text) = 0;
    // Starts a 100 ms periodic timer whose first tick comes 100 ms from now,
    // or stops it; called only when Tempo changes between running and stopped.
    virtual void start_tempo() = 0;
    virtual void stop_tempo() = 0;
    // Called only when the dashboard picture's visibility changes.
    virtual void show_image2(bool visible) = 0;
    // Starts sound cue n (1 to 3) and returns at once; false when it cannot.
    virtual bool Bip(int n) = 0;
    // Waits for the next window events and handles them, then returns; the
    // lockout calls it in a loop. False when no event can ever come again:
    // the keypad then abandons every running step and stops.
    virtual bool process_pending_events() = 0;
    // A failed cue's error box is about to show: a key pressed with the left
    // button loses the mouse.
    virtual void release_mouse() = 0;
    // Shows why cue n could not be played, after the run it ended was abandoned.
    virtual void report_error(int n) = 0;
    // The program ends now.
    virtual void end_program() = 0;

  protected:
    ~Host() = default;
};

// A field's text, held in place. Texts longer than the capacity (only typed
// into the relay field) keep their length and a hash beside their start, which
// is all that telling a change needs.
class Texte {
  public:
    static constexpr std::size_t capacite = 32;
    Texte() = default;
    explicit Texte(std::string_view text) { assign(text); }
    void assign(std::string_view text);
    bool operator==(std::string_view text) const;
    // The text, cut to the capacity when longer.
    std::string_view view() const { return {data_.data(), size_ < capacite ? size_ : capacite}; }
    std::size_t size() const { return size_; }

  private:
    std::array<char, capacite> data_{};
    std::size_t size_ = 0;
    std::uint32_t hash_ = 0;
};

class Keypad {
  public:
    // Deepest nesting of lockout waits. A deeper lockout counts its wrong code
    // and restarts the wait it happens in, instead of nesting one more.
    static constexpr int attentes_max = 4;

    Keypad(const Variante& variante, Host& host);
    Keypad(const Keypad&) = delete;
    Keypad& operator=(const Keypad&) = delete;

    // Events from the window, each one a step.
    void press(const Touche& touche, Bouton bouton); // press step of a key
    void TOUCHE1MouseUp();                           // release step shared by every key
    void TempoTimer();                               // one tick of Tempo
    void ticks(std::int64_t count);                  // that many ticks, nothing between them
    void relay_typed(std::string_view text);         // the user typed the relay field's text
    void field_edited(Champ champ);                  // the user typed into Edit1 or Edit2
    void arret_moteurClick();
    void QuitterClick();
    // The reset; the window also runs it once when it is created.
    void Initialiser();

    const EtatSaisie& etat() const { return etat_; }
    const Variante& variante() const { return variante_; }
    std::string_view texte(Champ champ) const;
    bool tempo_running() const { return tempo_running_; }
    // Tempo's ticks to come up to the one that ends its delay, the first to
    // take its count past its length: the next one when the count is past it.
    int ticks_to_delay() const;
    bool image2_visible() const { return image2_visible_; }
    int waits() const { return waits_; } // lockout waits running, nested
    bool stopped() const { return stopped_; }

  private:
    // A routine returns false when a failed cue abandoned the rest of its run.
    [[nodiscard]] bool PROGRAMME_principal();
    [[nodiscard]] bool Lire_Touche_1S();
    void Acquerir_code_demarrage();
    void Bloquer_scooter();
    [[nodiscard]] bool Changer_code_demarrage();
    [[nodiscard]] bool Bip(int n);

    void set_text(Champ champ, std::string_view text);
    void set_relay(std::string_view text, bool drawn);
    void relay_changed();
    void set_tempo(bool enabled);
    void set_image2(bool visible);
    void begin_step() { ++steps_; }
    void end_step();
    // Out of line: their text stays off the stack of the lockout waits that
    // nest in a key step (16 bytes a wait for show_key on a Cortex-M0).
    [[gnu::noinline]] void show_key();
    [[gnu::noinline]] void show_slots();

    EtatSaisie etat_;
    const Variante& variante_;
    Host& host_;
    Texte programme_, edit1_{"Edit1"}, edit2_{"Edit2"};
    bool edit_dirty_[2] = {false, false}; // Edit1, Edit2: typed into since last drawn
    bool tempo_running_ = false;
    bool image2_visible_ = false;
    // A failed run started by a left-button press makes the window let go of
    // the mouse, which releases the key before the error is shown.
    bool left_press_pending_ = false;
    int failed_cue_ = 0;
    int steps_ = 0;
    int waits_ = 0;
    bool quit_held_ = false;
    bool stopped_ = false;
};

} // namespace keypad
