// Whole user sessions replayed on the virtual clock, with what they show.

#include "session/replay_host.h"
#include "session/scenarios.h"
#include "session/script.h"

#include <cctype>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace session;

// Replays on a host and a stream made for this call, so that nothing passes from one replay to the
// next. The state record, when asked for, is written once the run is over, after the lines shown.
std::string replay_script(int number, const std::string& script, bool with_state = false) {
    std::ostringstream out;
    ReplayHost host(variant(number), out);
    const auto actions = session::parse_script(script, variant(number));
    ActionList list(actions);
    host.run(list);
    if (with_state) host.write_state();
    return out.str();
}

class ReplayScenario : public testing::TestWithParam<Scenario> {};

TEST_P(ReplayScenario, ShowsWhatTheUserSees) {
    const Scenario& s = GetParam();
    const std::string output = replay_script(s.variant, s.script);
    // Only the output is filtered, so the expected text of a milestones scenario must already lack
    // the lines that milestones drops.
    EXPECT_EQ(s.only_milestones ? milestones(output) : output, s.expected);
}

// The scenario's name becomes part of the test's name, which GoogleTest wants unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sessions, ReplayScenario, testing::ValuesIn(scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

struct StateCheck {
    const char* name;
    int variant;
    std::string script;
    std::vector<std::string> expected; // lines the state must contain
};

// GoogleTest finds this by argument lookup and prints a failing parameter by its name.
void PrintTo(const StateCheck& s, std::ostream* os) {
    *os << s.name;
}

std::vector<StateCheck> state_checks() {
    // In variant 2 the keys 1 to 4 weigh 1, 2, 4 and 8, so 31124 leaves 4 1 1 2 8 in the slots.
    // The last time of a script decides what the state catches: the lockout after hold(0, "31123")
    // runs from 6400 to 11500, so an idle at 12000 finds it over, while the fourth lockout of
    // variant 1 starts at 36000 and an idle at 37000 finds it in force.
    return {
        {"v_as_first_key_stores_nothing",
         2,
         hold(0, "V"),
         {"state chiffres 0 0 0 0 0", "state rang 0", "state mode_changement 1",
          "state touche_validee 0"}},
        {"correct_code_leaves_its_keys_in_the_slots",
         2,
         hold(0, "31124"),
         {"state chiffres 4 1 1 2 8", "state rang 0", "state code_saisi 0"}},
        {"lockout_clears_the_entry_and_counts_the_error",
         2,
         hold(0, "31123") + "12000 idle\n",
         {"state chiffres 4 1 1 2 4", "state rang 0", "state code_saisi 0",
          "state touche_appuyee 0", "state nb_erreurs 1", "state compteur_tempo 0"}},
        {"wrong_current_code_counts_no_error",
         2,
         hold(0, "V"
                 "12344"),
         {"state nb_erreurs 0", "state mode_changement 1", "state ancien_code_valide 0"}},
        {"failed_v_cue_leaves_v_pending",
         2,
         "0 sound off\n0 press V\n1200 release\n1300 type a\n",
         {"state touche_validee 16", "state mode_changement 0", "state rang 0"}},
        {"weight_held_at_the_end_of_a_lockout_starts_the_next_code",
         2,
         hold(0, "31123") + "11500 press 2\n",
         {"state rang 1", "state chiffres 4 1 1 2 4"}},
        {"engine_stop_keeps_candidate_and_error_count",
         2,
         hold(0, "V"
                 "31124"
                 "12344"
                 "12344") +
             hold(20800, "31123") + "32500 stop\n",
         {"state code_demarrage 41128", "state nouveau_code 12488", "state nb_erreurs 1",
          "state mode_changement 0"}},
        {"long_lockout_threshold_in_force",
         1,
         hold(0, "4212") + hold(10300, "4212") + hold(20600, "4212") + hold(30900, "4212") +
             "37000 idle\n",
         {"state nb_erreurs 4", "state duree_tempo 300"}},
    };
}

class ReplayState : public testing::TestWithParam<StateCheck> {};

TEST_P(ReplayState, LeavesTheRecordAsExpected) {
    const StateCheck& s = GetParam();
    const std::string output = replay_script(s.variant, s.script, true);
    // The LF closes the match, so that "state nb_erreurs 4" is not found in a count of 40. The
    // order of the lines is not checked.
    for (const std::string& line : s.expected)
        EXPECT_NE(output.find(line + '\n'), std::string::npos) << line << "\nin:\n" << output;
}

INSTANTIATE_TEST_SUITE_P(Sessions, ReplayState, testing::ValuesIn(state_checks()),
                         [](const auto& info) { return std::string(info.param.name); });

// A long replay gives the same output every time, and ends each wait.
TEST(Replay, RepeatedWrongCodesReplayIdentically) {
    std::string script;
    long t = 0;
    for (int i = 0; i < 40; ++i) {
        script += hold(t, "31123");
        // The code's last release comes at t + 6400 and the first tick of its lockout at t + 6500.
        // A lockout of 301 ticks ends 30000 ms after that tick, at t + 36500, so the next code, at
        // t + 36700, starts once it is over.
        t += 6500 + 30200;
    }
    const std::string first = replay_script(2, script, true);
    EXPECT_EQ(first, replay_script(2, script, true));
    EXPECT_NE(first.find("state nb_erreurs 40\n"), std::string::npos);
    // A "locked" line would mean that a wait was left with nothing to end it.
    EXPECT_EQ(first.find("locked"), std::string::npos);
}

// The fuzzer and the soak see every top-level action and every turn of a wait:
// here a lockout with a key pressed and released inside it.
TEST(Replay, ReportsEachActionAndEachTurnOfAWait) {
    const std::string script = hold(0, "31123") + "7000 press 1\n7050 release\n";
    const auto actions = session::parse_script(script, variant(2));
    std::ostringstream out;
    ReplayHost host(variant(2), out);
    std::vector<std::size_t> after_actions;
    std::string turns;
    host.after_each_action = [&] { after_actions.push_back(host.actions_done()); };
    host.after_each_turn = [&](const ReplayHost::Turn& turn) {
        turns += std::to_string(turn.moment) + (turn.ticked ? " tick" : "") + ' ' +
                 std::to_string(turn.actions) + '\n';
    };
    ActionList list(actions);
    host.run(list);
    // The tenth action, the release that completes the code, never ends: the
    // release inside its wait stops Tempo, and the replay stops there ("locked").
    EXPECT_EQ(after_actions, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    std::string expected;
    // The lockout starts at 6400, so its turns before the press are the five ticks from 6500 to
    // 6900, none with an action.
    for (int ms = 6500; ms < 7000; ms += 100)
        expected += std::to_string(ms) + " tick 0\n";
    // The press at 7000 shares the turn of that moment's tick; the release at 7050 falls between
    // two ticks and makes a turn of its own.
    EXPECT_EQ(turns, expected + "7000 tick 1\n7050 1\n");
}

} // namespace
