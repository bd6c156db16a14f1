// Properties of the keypad that no single session shows.

#include "keypad/keypad.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

using namespace keypad;

// A window that does nothing but count the lockout's turns as ticks.
class TickingHost : public Host {
  public:
    Keypad* keypad = nullptr;
    int ticks = 0;
    void set_text(Champ, std::string_view) override {}
    void set_tempo_enabled(bool) override {}
    void set_image2_visible(bool) override {}
    void Bip(int) override {}
    void process_pending_events() override {
        ++ticks;
        keypad->TempoTimer();
    }
    void release_mouse() override {}
    void report_error(const ErreurSon&) override {}
};

std::uint16_t code_of(const Variante& v, std::initializer_list<int> weights) {
    TickingHost host;
    Keypad pad(v, host);
    for (int w : weights) {
        pad.etat.touche_validee = static_cast<std::int16_t>(w);
        pad.Acquerir_code_demarrage();
    }
    return pad.etat.code_saisi;
}

// Every sequence of N stored weights, the V weight included, gives a code
// other than 0, which means that nothing is pending.
TEST(Code, NoKeySequenceGivesZero) {
    for (const Variante* v : {&variante_1, &variante_2}) {
        const int keys = static_cast<int>(v->touches.size());
        int count = 1;
        for (int k = 0; k < v->N; ++k)
            count *= keys;
        std::set<std::uint16_t> codes;
        for (int n = 0; n < count; ++n) {
            TickingHost host;
            Keypad pad(*v, host);
            for (int k = 0, rest = n; k < v->N; ++k, rest /= keys) {
                pad.etat.touche_validee = v->touches[rest % keys].poids;
                pad.Acquerir_code_demarrage();
            }
            ASSERT_NE(pad.etat.code_saisi, 0) << "variant " << v->numero << " sequence " << n;
            ASSERT_EQ(pad.etat.rang, 0);
            codes.insert(pad.etat.code_saisi);
        }
        EXPECT_GT(codes.size(), 1u);
    }
}

TEST(Code, BuiltFromPlaceValuesModulo65536) {
    EXPECT_EQ(code_of(variante_2, {4, 1, 1, 2, 8}), 41128);
    EXPECT_EQ(code_of(variante_1, {8, 2, 1, 1}), 8211);
    EXPECT_EQ(code_of(variante_2, {16, 16, 16, 16, 16}), 177776 % 65536);
    EXPECT_EQ(code_of(variante_2, {1, 8, 8, 8, 2}), code_of(variante_2, {8, 4, 4, 1, 8}));
}

// The count of wrong codes stops at 127, so long lockouts never end.
TEST(Lockout, WrongCodeCountStopsAt127AndStaysLong) {
    for (const Variante* v : {&variante_1, &variante_2}) {
        TickingHost host;
        Keypad pad(*v, host);
        host.keypad = &pad;
        for (int i = 0; i < 130; ++i) {
            host.ticks = 0;
            pad.etat.code_saisi = 1;
            pad.Bloquer_scooter();
            EXPECT_EQ(host.ticks, i < 3 ? 51 : 301) << "lockout " << i + 1;
        }
        EXPECT_EQ(pad.etat.nb_erreurs, 127);
    }
}

// A host whose cues all fail and whose relay field behaves like the window's.
class FailingHost : public Host {
  public:
    Keypad* keypad = nullptr;
    std::string programme, log;
    void set_text(Champ champ, std::string_view text) override {
        if (champ != Champ::PROGRAMME || programme == text) return;
        programme = text;
        log += "run ";
        keypad->relay_changed();
    }
    void set_tempo_enabled(bool) override {}
    void set_image2_visible(bool) override {}
    void Bip(int n) override { throw ErreurSon(n, "no sound"); }
    void process_pending_events() override {}
    void release_mouse() override { log += "release_mouse "; }
    void report_error(const ErreurSon& e) override {
        log += "error" + std::to_string(e.cue()) + ' ';
    }
};

// Only a failed run started by a left press takes the mouse from the key,
// before the nested release step runs and before the error shows.
TEST(FailedCue, OnlyALeftPressLosesTheMouse) {
    for (Bouton bouton : {Bouton::gauche, Bouton::droit, Bouton::milieu}) {
        FailingHost host;
        Keypad pad(variante_2, host);
        host.keypad = &pad;
        pad.etat.delai_ecoule = true; // the press-time run accepts weight 0 and plays cue 1
        pad.press(variante_2.touches[0], bouton);
        EXPECT_EQ(host.log, bouton == Bouton::gauche ? "run release_mouse run error1 error1 "
                                                     : "run error1 ");
        EXPECT_EQ(pad.etat.touche_appuyee, 1) << "the press step completes after the error";
        // Typed text is not a press, even while the key is still held.
        host.log.clear();
        host.set_text(Champ::PROGRAMME, "x");
        EXPECT_EQ(host.log, "run error1 ");
    }
}

} // namespace
