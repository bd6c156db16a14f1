// Properties of the keypad that no single session shows, and the rules it
// keeps for every host: what reaches the host, and when.

#include "keypad/keypad.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace keypad;

// A window that logs what the keypad asks of it. A lockout's wait is one tick
// a turn, with `during_wait` run at the given turn.
class LogHost : public Host {
  public:
    Keypad* keypad = nullptr;
    std::string log;
    bool sound = true;
    int turns = 0;
    std::function<void(int turn)> during_wait;

    void show_text(Champ champ, std::string_view text) override {
        if (champ != Champ::PROGRAMME)
            log += (champ == Champ::Edit1 ? "edit1 " : "edit2 ") + std::string(text) + '\n';
    }
    void start_tempo() override { log += "start\n"; }
    void stop_tempo() override { log += "stop\n"; }
    void show_image2(bool visible) override { log += visible ? "shown\n" : "hidden\n"; }
    bool Bip(int n) override {
        log += "cue " + std::to_string(n) + (sound ? "\n" : " fails\n");
        return sound;
    }
    bool process_pending_events() override {
        ++turns;
        keypad->TempoTimer();
        if (during_wait) during_wait(turns);
        return true;
    }
    void release_mouse() override { log += "release_mouse\n"; }
    void report_error(int n) override { log += "error " + std::to_string(n) + '\n'; }
    void end_program() override { log += "end\n"; }
};

struct Fixture {
    LogHost host;
    Keypad pad;
    explicit Fixture(const Variante& v) : pad(v, host) {
        host.keypad = &pad;
        pad.Initialiser();
    }
    // Holds a key past its eleventh tick.
    void hold(const Touche& key) {
        pad.press(key, Bouton::gauche);
        pad.ticks(11);
        pad.TOUCHE1MouseUp();
    }
    void enter(std::string_view legendes) {
        for (char c : legendes)
            hold(*pad.variante().touche({&c, 1}));
    }
};

// Every sequence of N keys gives a code other than 0, which means that nothing
// is pending: each one either powers the engine or locks the keypad.
TEST(Code, NoKeySequenceGoesUnjudged) {
    for (const Variante* v : {&variante_1, &variante_2}) {
        const int keys = static_cast<int>(v->touches.size()) - 1; // V starts the change instead
        int count = 1;
        for (int k = 0; k < v->N; ++k)
            count *= keys;
        for (int n = 0; n < count; ++n) {
            Fixture f(*v);
            for (int k = 0, rest = n; k < v->N; ++k, rest /= keys)
                f.hold(v->touches[rest % keys]);
            const bool judged = f.host.log.find("moteur alimenté") != std::string::npos ||
                                f.host.log.find("clavier bloqué") != std::string::npos;
            ASSERT_TRUE(judged) << "variant " << v->numero << " sequence " << n;
            ASSERT_EQ(f.pad.etat().rang, 0);
            ASSERT_EQ(f.pad.etat().code_saisi, 0);
        }
    }
}

// The factory key sequence is read off code_usine, and powers the engine.
TEST(Code, FactorySequenceComesFromTheFactoryCode) {
    for (const Variante* v : {&variante_1, &variante_2}) {
        std::array<const Touche*, max_chiffres> keys;
        ASSERT_TRUE(v->touches_du_code(v->code_usine, keys));
        Fixture f(*v);
        std::string legendes;
        for (int k = 0; k < v->N; ++k)
            legendes += keys[k]->legende;
        EXPECT_EQ(legendes, v->numero == 1 ? "4211" : "31124");
        f.enter(legendes);
        EXPECT_NE(f.host.log.find("edit1 moteur alimenté\nshown\n"), std::string::npos);
    }
    std::array<const Touche*, max_chiffres> keys;
    EXPECT_FALSE(variante_2.touches_du_code(12345, keys)) << "3 and 5 are no weights";
    EXPECT_FALSE(variante_1.touches_du_code(12488, keys)) << "five digits in a four-key variant";
}

// The count of wrong codes stops at 127, so long lockouts never end.
TEST(Lockout, WrongCodeCountStopsAt127AndStaysLong) {
    for (const Variante* v : {&variante_1, &variante_2}) {
        Fixture f(*v);
        const std::string wrong = v->numero == 1 ? "4212" : "31123";
        for (int i = 0; i < 130; ++i) {
            f.host.turns = 0;
            f.enter(wrong);
            EXPECT_EQ(f.host.turns, i < 3 ? 51 : 301) << "lockout " << i + 1;
        }
        EXPECT_EQ(f.pad.etat().nb_erreurs, 127);
    }
}

// Fields, Tempo and the picture reach the host only when they change.
TEST(HostRules, OnlyChangesReachTheHost) {
    Fixture f(variante_2);
    EXPECT_EQ(f.host.log, "") << "a reset right after creation changes nothing";
    f.pad.press(variante_2.touches[2], Bouton::gauche);
    f.pad.press(variante_2.touches[2], Bouton::gauche); // relay text unchanged, Tempo running
    f.pad.ticks(11);
    f.pad.TOUCHE1MouseUp();
    f.pad.TOUCHE1MouseUp(); // the same text again: no run, no slot line
    EXPECT_EQ(f.host.log, "start\nedit1 4\ncue 1\nstop\nedit2 4 0 0 0\n");
    EXPECT_EQ(f.pad.texte(Champ::Edit2), "4 0 0 0");
    f.host.log.clear();
    f.pad.arret_moteurClick();
    f.pad.arret_moteurClick();
    EXPECT_EQ(f.host.log, "");
}

// Text typed over Edit1 is what it shows, so the keypad's next text shows even
// when it equals the last one the keypad set.
TEST(HostRules, TypedOverStatusLineIsRedrawn) {
    Fixture f(variante_2);
    f.enter("3");
    f.host.log.clear();
    f.pad.field_edited(Champ::Edit1);
    f.enter("3");
    EXPECT_EQ(f.host.log, "start\nedit1 4\ncue 1\nstop\nedit2 4 4 0 0\n");
}

// The relay field tells every change, whatever its length.
TEST(HostRules, RelayTextOfAnyLengthRunsTheMainRoutineOnChange) {
    Fixture f(variante_2);
    f.enter("3"); // delai_ecoule left set: every run shows "0" and plays cue 1
    f.pad.arret_moteurClick();
    const std::string long_text(100, 'x');
    const std::string other = long_text.substr(0, 99) + 'y';
    int runs = 0;
    for (const std::string* text : {&long_text, &long_text, &other, &other, &long_text}) {
        f.host.log.clear();
        f.pad.relay_typed(*text);
        runs += f.host.log.find("cue 1") != std::string::npos;
    }
    EXPECT_EQ(runs, 3);
}

// A quit asked inside a lockout's wait ends the program once the step around
// the outermost wait has ended; outside, at once.
TEST(HostRules, QuitWaitsForTheOutermostStep) {
    Fixture f(variante_2);
    f.pad.QuitterClick();
    EXPECT_EQ(f.host.log, "end\n");
    f.host.log.clear();
    f.host.during_wait = [&](int turn) {
        if (turn == 2) f.pad.QuitterClick();
        if (turn == 3) {
            EXPECT_EQ(f.host.log.find("end"), std::string::npos);
        }
    };
    f.enter("31123");
    EXPECT_NE(f.host.log.find("edit1 code erronée\nstop\nend\n"), std::string::npos)
        << f.host.log;
}

// Only a failed run started by a left press takes the mouse from the key,
// before the nested release step runs and before the error shows.
TEST(FailedCue, OnlyALeftPressLosesTheMouse) {
    for (Bouton bouton : {Bouton::gauche, Bouton::droit, Bouton::milieu}) {
        Fixture f(variante_2);
        f.enter("3"); // delai_ecoule left set: the next press-time run plays cue 1
        f.pad.arret_moteurClick();
        f.host.sound = false;
        f.host.log.clear();
        f.pad.press(variante_2.touches[0], bouton);
        EXPECT_EQ(f.host.log, bouton == Bouton::gauche
                                  ? "edit1 0\ncue 1 fails\nrelease_mouse\ncue 1 fails\nerror 1\n"
                                    "edit2 0 0 0 0\nerror 1\nstart\n"
                                  : "edit1 0\ncue 1 fails\nerror 1\nstart\n");
        EXPECT_EQ(f.pad.etat().touche_appuyee, 1) << "the press step completes after the error";
        // Typed text is not a press, even while the key is still held.
        f.host.log.clear();
        f.pad.relay_typed("x");
        EXPECT_EQ(f.host.log, "edit1 1\ncue 1 fails\nerror 1\n");
    }
}

// Wrong codes completed inside a wait nest waits only attentes_max deep; one
// more restarts the innermost wait, so the keypad stays locked for a whole
// lockout and counts every wrong code.
TEST(Lockout, NestingStopsAtTheDeepestWait) {
    Fixture f(variante_2);
    int deepest = 0, nested = 0, typed = 0;
    f.host.during_wait = [&](int) {
        deepest = std::max(deepest, f.pad.waits());
        // At the eleventh tick since a wait began, five typed texts complete
        // a code with the weight still held: a lockout inside the lockout.
        if (f.pad.etat().delai_ecoule && nested < 10) {
            ++nested;
            for (int k = 0; k < 5; ++k)
                f.pad.relay_typed("t" + std::to_string(typed++));
        }
    };
    f.enter("31123");
    EXPECT_EQ(deepest, Keypad::attentes_max);
    EXPECT_EQ(f.pad.waits(), 0);
    EXPECT_EQ(f.pad.etat().nb_erreurs, 11);
    EXPECT_EQ(f.pad.texte(Champ::Edit1), "code erronée");
}

} // namespace
