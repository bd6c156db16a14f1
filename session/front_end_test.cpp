// The front end that the window and the page share, with a Face whose event
// loop comes late by random amounts: its trace is what keypad-replay prints
// of its recording, and of the script it played; and a bad script is told in
// French as keypad-replay tells it.

#include "fuzz/events.h"
#include "session/front_end.h"
#include "session/played_script.h"
#include "session/replayed.h"
#include "session/scenarios.h"
#include "session/script.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using session::Action;

// Keeps what the front end writes as one string, joined as given and with no line feed added, so
// that a test can compare it whole with what session::shown returns.
struct Lines final : session::LineWriter {
    std::string text;
    bool write(std::string_view line) override {
        text.append(line);
        return true;
    }
};

// A toolkit's part: the user's actions arrive when the loop gets to them,
// late; the cues fail while the sound is off, as with the sound folder gone;
// an error box keeps the loop turning a while.
class LateFace final : public session::FrontEnd::Face {
  public:
    // `front` is declared first and so gets a reference to a face whose other members are not
    // built yet. The calls that may come back into the face wait for the constructor's body, when
    // the clock, the timers and both writers exist; the writers are set before start() so that
    // they miss nothing of it.
    LateFace(const keypad::Variante& v, std::uint32_t seed, int late_ms)
        : front(v, *this, session::tick_ms), random_(seed), late_ms_(late_ms) {
        front.record_to(recording);
        front.trace_to(trace);
        front.start();
    }

    // The user's actions, each handed on when the loop comes to it.
    void act(const std::vector<Action>& actions) {
        // `arrived_` is not set back to 0, so a face serves for one call of act().
        user_ = actions;
        // One wake-up may hand over several actions: with actions at 0, 100 and 200 and a clock
        // that lands on 250, all three go in one round. So the loop looks at `arrived_` afresh
        // rather than walking the list.
        while (!ended_ && !front.keypad().stopped() && arrived_ < user_.size())
            come_late(user_[arrived_].ms);
        finish();
    }
    void play(const std::vector<Action>& script) {
        front.play(script, 0);
        // Goes on for as long as the front end keeps `played_` armed: each run() may set the next
        // time through arm_timers, or clear it.
        while (!ended_ && !front.keypad().stopped() && played_) {
            come_late(*played_);
            front.run();
        }
        finish();
    }

    session::FrontEnd front;
    Lines recording, trace;

  private:
    // Whatever Tempo still has to do, up to a lockout's end.
    void finish() {
        // Bounded, so that a tick armed again and again fails a comparison rather than hanging the
        // test.
        for (int i = 0; i < 1000 && !ended_ && !front.keypad().stopped() && tick_; ++i) {
            come_late(*tick_);
            front.run();
        }
    }
    // The loop wakes past `due`; the user's actions that came meanwhile go on.
    void come_late(std::int64_t due) {
        // The clock never goes back: at 1000, with a due time of 900 and a lateness of up to 7, it
        // lands between 1000 and 1007. With a lateness of 0 it lands exactly on a due time still
        // ahead.
        clock_ = std::max(clock_, due) + std::uniform_int_distribution<int>(0, late_ms_)(random_);
        while (!ended_ && arrived_ < user_.size() && user_[arrived_].ms <= clock_) {
            // The index moves on before the action is handed over: front.act() may come back here
            // through show_error or wait_for_events, and must not find the same action again.
            const Action& action = user_[arrived_++];
            // The sound belongs to the face, so these two only change what play_cue answers.
            if (action.kind == session::Kind::sound_off || action.kind == session::Kind::sound_on)
                sound_on_ = action.kind == session::Kind::sound_on;
            else
                front.act(action);
        }
    }

    std::int64_t now() override { return clock_; }
    void show_text(keypad::Champ, std::string_view) override {}
    void show_image2(bool) override {}
    // `why` is written only on failure.
    bool play_cue(int n, std::string& why) override {
        if (!sound_on_) why = "Le fichier son « " + std::to_string(n) + ".wav » est introuvable";
        return sound_on_;
    }
    void show_error(std::string_view message) override {
        // The message is copied, as the view may not outlive the call; user actions that fall due
        // while the box is open are then handed on from inside this call.
        errors.emplace_back(message);
        come_late(clock_);
    }
    void release_mouse() override {}
    void arm_timers(std::optional<std::int64_t> tick, std::optional<std::int64_t> played) override {
        // Both are replaced at each call, so an empty one disarms its timer.
        tick_ = tick;
        played_ = played;
    }
    // Wakes for the earliest of the tick, the played script and the user's next action; value_or
    // lets an absent one stand aside. With a tick at 1150 and a played action at 1000, it wakes
    // for 1000. False means that nothing more can come, so a caller need not wait for ever.
    bool wait_for_events() override {
        std::optional<std::int64_t> due = tick_;
        if (played_) due = std::min(due.value_or(*played_), *played_);
        if (arrived_ < user_.size()) due = std::min(due.value_or(user_[arrived_].ms), user_[arrived_].ms);
        if (due) come_late(*due);
        return due.has_value();
    }
    void show_played(const Action&, const keypad::Touche*) override {}
    void script_ended() override {}
    void end_program() override { ended_ = true; }

  public:
    std::vector<std::string> errors;

  private:
    std::mt19937 random_;
    int late_ms_;
    std::int64_t clock_ = 0;
    std::optional<std::int64_t> tick_, played_;
    std::vector<Action> user_;
    std::size_t arrived_ = 0;
    bool sound_on_ = true;
    bool ended_ = false;
};

// The spaces on both sides pick the word between a time and its argument, as in "0 sound off".
bool has_sound_lines(const std::string& script) {
    return script.find(" sound ") != std::string::npos;
}

TEST(FrontEnd, TracesWhatKeypadReplayPrintsOfItsRecording) {
    // A new seed for each face, yet the same ones on each run, so that a failure can be repeated.
    std::uint32_t seed = 1;
    for (const int late_ms : {0, 7, 450})
        for (const session::Scenario& s : session::scenarios()) {
            const keypad::Variante& v = session::variant(s.variant);
            // A user cannot turn the sound off: keypad-replay does not know why a cue failed.
            if (has_sound_lines(s.script)) continue;
            LateFace face(v, seed++, late_ms);
            face.act(session::parse_script(s.script, v));
            EXPECT_EQ(session::shown(v, face.recording.text), face.trace.text)
                << s.name << ", late by up to " << late_ms << " ms";
            // Without lateness the actions arrive at their own times, so the script itself must
            // give the same trace. With lateness only the recording has the times at which they
            // arrived.
            if (late_ms == 0) {
                EXPECT_EQ(face.trace.text, session::shown(v, s.script)) << s.name;
            }
        }
}

TEST(FrontEnd, RecordsAndTracesAPlayedScriptAsKeypadReplayPlaysIt) {
    std::uint32_t seed = 1;
    for (const session::Scenario& s : session::scenarios()) {
        const keypad::Variante& v = session::variant(s.variant);
        const std::vector<Action> script = session::parse_script(s.script, v);
        LateFace face(v, seed++, 450);
        face.play(script);
        // The loop is up to 450 ms late, yet the trace must be that of the script: played actions
        // count at their script times, not at the wake-ups.
        EXPECT_EQ(face.trace.text, session::shown(v, s.script)) << s.name;
        if (!has_sound_lines(s.script)) {
            EXPECT_EQ(session::shown(v, face.recording.text), face.trace.text) << s.name;
        }
    }
}

TEST(FrontEnd, TellsWhyACueFailed) {
    // Two presses alike, each held 1150 ms: the cue of the first falls while the sound is off,
    // that of the second at 3150 after it is back on. So exactly one error is expected.
    const auto script = session::parse_script("0 sound off\n0 press 3\n1150 release\n"
                                              "2000 sound on\n2000 press 3\n3150 release\n",
                                              keypad::variante_2);
    LateFace face(keypad::variante_2, 1, 0);
    face.play(script);
    ASSERT_EQ(face.errors.size(), 1u);
    EXPECT_EQ(face.errors[0], "Le son 1 n'a pas été joué : le script a coupé le son.");
    EXPECT_NE(face.trace.text.find("1150 cue 1 failed\n"), std::string::npos) << face.trace.text;
    EXPECT_NE(face.trace.text.find("3150 cue 1\n"), std::string::npos) << face.trace.text;
}

TEST(FrontEnd, OpensARecordingWithWhatReplaysIt) {
    // Both lines start with `#`, which script readers ignore, so a recording with its header is
    // still a script.
    EXPECT_EQ(session::recording_header("pavenor_1", 1, session::since_page_session),
              "# Recorded by pavenor_1 " PAVENOR_VERSION
              " (variant 1), in milliseconds since its session began in the page.\n"
              "# Replay it with: keypad-replay --variant 1 FILE\n");
}

TEST(FrontEnd, EndsAnErrorBoxsMessageWithAPeriodUnlessItHasASign) {
    EXPECT_EQ(session::with_period("Le son 1"), "Le son 1.");
    EXPECT_EQ(session::with_period("Le son 1 !"), "Le son 1 !");
    // A closing guillemet is no end of sentence, so the period follows it; an empty message stays
    // empty.
    EXPECT_EQ(session::with_period("« 1.wav »"), "« 1.wav ».");
    EXPECT_EQ(session::with_period(""), "");
}

// Each problem of a line, in French, with the word escaped as keypad-replay escapes it.
struct FrenchCase {
    const char* name;
    const char* script;
    int variant;
    const char* expected;
};

// The time in time_before is told as a number, 50 for "050", and bad_time counts the comment and
// the blank line to reach 3. Key 5 is missing from variant 2, so unknown_button needs variant 1 to
// get as far as the button.
const FrenchCase french_cases[] = {
    {"too_long", "0 type %s\n", 2, "ligne 1 : plus de 256 octets"},
    {"spacing", "0  press 3\n", 2, "ligne 1 : les mots doivent être séparés par une seule espace"},
    {"bad_time", "# a comment\n\nx1 press 3\n", 2,
     "ligne 3 : temps « x1 » invalide : il faut un nombre entier de millisecondes, au plus "
     "1000000000000000"},
    {"time_before", "100 idle\n050 idle\n", 2,
     "ligne 2 : le temps 50 est avant celui de la ligne d'avant, 100"},
    {"missing_action", "100\n", 2, "ligne 1 : il manque l'action après le temps"},
    {"unknown_action_escaped", "0 jump\x01%2\n", 2, "ligne 1 : action « jump\\x01%2 » inconnue"},
    {"press_arguments", "0 press\n", 2,
     "ligne 1 : « press » prend une touche, et un bouton de la souris s'il le faut"},
    {"no_key", "0 press 5\n", 2, "ligne 1 : pas de touche « 5 » dans la variante 2"},
    {"unknown_button", "0 press 5 up\n", 1,
     "ligne 1 : bouton de la souris « up » inconnu (left, right ou middle)"},
    {"takes_no_argument", "0 stop now\n", 2, "ligne 1 : « stop » ne prend pas d'argument"},
    {"sound_argument", "0 sound loud\n", 2, "ligne 1 : « sound » prend « on » ou « off »"},
};

TEST(PlayedScript, TellsTheFirstBadLineInFrench) {
    for (const FrenchCase& c : french_cases) {
        std::string script = c.script;
        // 300 letters after "0 type " make 307 bytes, over the 256 allowed.
        if (const auto at = script.find("%s"); at != std::string::npos)
            script.replace(at, 2, std::string(300, 'a'));
        std::vector<Action> actions;
        const auto bad = session::read_script(script + "0 press 1\n", session::variant(c.variant),
                                              actions);
        ASSERT_TRUE(bad) << c.name;
        EXPECT_EQ(session::french_line_error(*bad), c.expected) << c.name;
        // Nothing is handed over from a bad script, not even the good line that comes before the
        // bad one in time_before.
        EXPECT_TRUE(actions.empty()) << c.name;
    }
}

TEST(PlayedScript, ReadsAGoodScriptWhole) {
    std::vector<Action> actions;
    // The byte order mark, the comment and the CRs must all leave no trace in the actions.
    EXPECT_FALSE(session::read_script("\xEF\xBB\xBF# by hand\r\n0 press 3\r\n1200 release\n",
                                      keypad::variante_2, actions));
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[1].ms, 1200);
    EXPECT_EQ(actions[1].kind, session::Kind::release);
}

} // namespace
