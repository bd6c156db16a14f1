// Prints a random keypad-replay script for a variant, the same one for the same
// seed: held keys, whole codes right and wrong, taps, typed texts, the other
// buttons, sound off and on, pauses across lockouts, and keys pressed inside
// lockouts so that waits nest.
//
//   random_script VARIANT SEED

#include "keypad/keypad.h"
#include "session/action.h"
#include "session/script.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

namespace {

using session::Action;
using session::Kind;

class Generator {
  public:
    Generator(const keypad::Variante& v, std::uint32_t seed) : v_(v), rng_(seed) {}

    void run() {
        const int actions = 5 + pick(150);
        while (count_ < actions) {
            const int what = pick(100);
            if (what < 30) hold(any_key(), 1100 + pick(300));
            else if (what < 40) hold(any_key(), 20 + pick(1100));
            else if (what < 50) code(pick(3) == 0);
            else if (what < 56) nest();
            else if (what < 62) put(Kind::type, typed[pick(std::size(typed))]);
            else if (what < 66) put(Kind::stop);
            else if (what < 71) put(Kind::sound_off);
            else if (what < 76) put(Kind::sound_on);
            else if (what < 80) press(any_key(), pick(3) == 0 ? keypad::Bouton::droit : keypad::Bouton::milieu);
            else if (what < 84) put(Kind::release);
            else if (what < 85 && pick(4) == 0) put(Kind::quit);
            else put(Kind::idle);
            pause();
        }
    }

  private:
    static constexpr std::string_view typed[] = {"", "0", "1", "3", "5", "V", "x", "12", "3 ",
                                                 "é", "16", "moteur alimenté",
                                                 "a text longer than the field keeps, to see its hash"};

    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
    const keypad::Touche& any_key() { return v_.touches[pick(static_cast<int>(v_.touches.size()))]; }

    void put(Kind kind, std::string_view text = {}) {
        Action a;
        a.ms = ms_;
        a.kind = kind;
        a.text = text;
        emit(a);
    }
    void press(const keypad::Touche& key, keypad::Bouton button = keypad::Bouton::gauche) {
        Action a;
        a.ms = ms_;
        a.kind = Kind::press;
        a.key = &key;
        a.button = button;
        emit(a);
    }
    void emit(const Action& a) {
        std::printf("%s\n", session::format_line(a).c_str());
        ++count_;
    }
    void hold(const keypad::Touche& key, int ms) {
        press(key);
        ms_ += ms;
        put(Kind::release);
    }
    // The start code (the factory one unless changed) or keys that are likely wrong.
    void code(bool right) {
        for (int k = 0; k < v_.N; ++k) {
            const int weight = v_.code_usine / v_.valeurs_position[k] % 10;
            const keypad::Touche* key = right ? v_.touche_de_poids(weight) : nullptr;
            hold(key ? *key : any_key(), 1200);
            ms_ += 100;
        }
    }
    // During a lockout, a key held past the eleventh tick and a burst of presses
    // in the same millisecond enter a whole code inside the wait.
    void nest() {
        const int levels = 1 + pick(7);
        for (int level = 0; level < levels; ++level) {
            ms_ += 50;
            press(any_key());
            ms_ += 1050;
            for (int k = 0; k < v_.N; ++k)
                press(v_.touches[k % 2]);
        }
    }
    void pause() {
        const int kind = pick(100);
        if (kind < 20) return;
        if (kind < 60) ms_ += pick(200);
        else if (kind < 85) ms_ += 1000 + pick(400);
        else if (kind < 95) ms_ += 4000 + pick(3000);
        else if (kind < 99) ms_ += 29000 + pick(3000);
        else ms_ += 100000 + pick(1000000);
    }

    const keypad::Variante& v_;
    std::mt19937 rng_;
    std::int64_t ms_ = 0;
    int count_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    const keypad::Variante* v = argc == 3 ? keypad::variante(argv[1]) : nullptr;
    if (!v) {
        std::fprintf(stderr, "usage: random_script 1|2 SEED\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long seed = std::strtoul(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0') {
        std::fprintf(stderr, "random_script: bad seed \"%s\"\n", argv[2]);
        return 2;
    }
    std::printf("# random_script %s %lu\n", argv[1], seed);
    Generator(*v, static_cast<std::uint32_t>(seed)).run();
    return 0;
}
