/*
 * Makes scripts for the keypad and pairs them with the exact lines their replay must give. hold
 * writes timed presses and releases, nesting_script puts more input inside a lockout, and
 * scenarios joins such pieces by literal start times. Those times and the expected lines rest on
 * hold's steps of 1200 and 1300 ms: change either step and the table no longer fits. milestones
 * cuts an output down to its main events, for the scenarios whose last field is true. No function
 * here keeps state between calls.
 */
#include "session/scenarios.h"

#include <cctype>
#include <sstream>
#include <string>

namespace session {

// The number goes to the lookup as text and the result is dereferenced at once, so it must name a
// variant that exists; the scripts here use 1 and 2.
const keypad::Variante& variant(int number) {
    return *keypad::variante(std::to_string(number));
}

// Holds each key of `keys` for 1.2 s, one key every 1.3 s from `start`.
std::string hold(long start, std::string_view keys) {
    std::string script;
    for (char key : keys) {
        script += std::to_string(start) + " press " + key + '\n';
        // 1200 ms is long enough for a key to be accepted: ticks come every 100 ms, and the
        // scenarios show a key pressed at 0 accepted when released at 1100, on the eleventh tick,
        // but rejected at 1050.
        script += std::to_string(start + 1200) + " release\n";
        // With n keys the last release comes at start + 1300 n - 100, and start + 1300 n is the
        // first free time for the next piece. Five keys from 0 are pressed at 0, 1300, 2600, 3900
        // and 5200, end at 6400, and let the next piece begin at 6500. V counts as a key like the
        // others.
        start += 1300;
    }
    return script;
}

// Enters a wrong code, then adds six actions for each level: one 50 ms after the level's start and
// five together 1100 ms after it. With two levels the times after the code are 6450, five times
// 7500, 7550 and five times 8600, so they never go back, as a script's times must not. With no
// level the script is the wrong code alone.
std::string nesting_script(long levels, bool by_keys) {
    std::string script = hold(0, "31123");
    const char* first = by_keys ? " press 3\n" : " type a\n";
    // Two pairs in one table: keys 1 and 2 when playing by keys, texts b and a otherwise. Each
    // action differs from the one before, across levels too: a, then b a b a b, then a again. This
    // matters for texts, since typing the same one twice runs nothing the second time, as
    // typed_text_runs_the_main_routine shows.
    const char* five[] = {" press 1\n", " press 2\n", " type b\n", " type a\n"};
    // The fifth key of 31123 goes down at 5200 and comes up at 6400, which completes the wrong
    // code. Any change to the code's length or to hold's steps moves this time.
    long start = 6400; // the first lockout
    for (long level = 0; level < levels; ++level, start += 1100) {
        // 50 ms puts the action between two ticks. From 6450, the ticks at 6500 to 7500 are
        // eleven, the count that accepts a held key, so the five actions of the level arrive in
        // the turn of that eleventh tick.
        script += std::to_string(start + 50) + first;
        // Five is also the number of keys in a code of variant 2, the variant in which 31123 is a
        // wrong code.
        for (int k = 0; k < 5; ++k)
            script += std::to_string(start + 1100) + five[(by_keys ? 0 : 2) + k % 2];
    }
    return script;
}

// Works line by line on a copy and keeps the order and the times of the lines that stay. What
// stays is the messages of edit1, the picture, the cues other than a plain cue 1, and the end of
// the replay. Each kept line gets its LF back, as getline removes it.
std::string milestones(const std::string& output) {
    std::istringstream in(output);
    std::string kept, line;
    while (std::getline(in, line)) {
        // Skips the time, up to the first space: "1200 edit1 4" gives "edit1 4". In a line without
        // a space, npos + 1 wraps to 0 and the whole line is looked at.
        const std::string what = line.substr(line.find(' ') + 1);
        // "edit1 " takes six characters, so what[6] is the first one of the text: "edit1 4" is a
        // weight and is dropped, "edit1 moteur alimenté" is a message and is kept. With an empty
        // text what[6] is the string's closing null, which is no digit.
        const bool weight = what.starts_with("edit1 ") && std::isdigit(what[6]);
        // cue 1 is compared whole, so that "cue 1 failed" stays:
        // failed_chime_leaves_the_code_pending expects it at 7700.
        if (weight || what.starts_with("edit2 ") || what == "cue 1") continue;
        kept += line + '\n';
    }
    return kept;
}

namespace {

// Entering 3 1 1 2 3 in variant 2, a wrong code: the lockout starts at 6400.
const std::string wrong_code_v2 = "1200 edit1 4\n1200 cue 1\n1200 edit2 4 0 0 0\n"
                                  "2500 edit1 1\n2500 cue 1\n2500 edit2 4 1 0 0\n"
                                  "3800 cue 1\n3800 edit2 4 1 1 0\n"
                                  "5100 edit1 2\n5100 cue 1\n5100 edit2 4 1 1 2\n"
                                  "6400 edit1 4\n6400 cue 1\n6400 edit1 clavier bloqué\n";

} // namespace

// Factory codes: variant 2's 41128 is keys 3 1 1 2 4, variant 1's 8211 is 4 2 1 1.
// In variant 2, keys 1 2 3 4 4 make the code 12488.
std::vector<Scenario> scenarios() {
    // Sixteen keys: V, the current code, then the new code twice. Key i, counted from 0, is
    // released at 1300 i + 1200, so cue 2 is expected at 1200 with V, and cue 3 at 7700, 14200 and
    // 20700, as each group of five ends. What follows may start at 20800. Keys 1 2 3 4 4 weigh 1 2
    // 4 8 8, hence 12488.
    const std::string change_to_12488 = hold(0, "V"
                                                "31124"
                                                "12344"
                                                "12344");
    // In the wrap scenario codes meet modulo 65536: keys 43314 weigh 8 4 4 1 8, and 84418 - 65536
    // = 18882, the code of keys 14442. A lockout's first tick comes 100 ms after a start on a
    // tick: 51 ticks from 6400 end at 6500 + 50 * 100 = 11500, and 301 from 41200 end at 71300. A
    // held key can end one sooner, on an eleventh tick: at 7500 for a press at 6900, but at 8200
    // when that press was only a tap and the hold starts at 7100.
    return {
        // Key timing
        {"accepted_after_eleventh_tick", 2, "0 press 3\n1150 release\n",
         "1150 edit1 4\n1150 cue 1\n1150 edit2 4 0 0 0\n"},
        {"accepted_at_the_eleventh_tick_itself", 2, "0 press 3\n1100 release\n",
         "1100 edit1 4\n1100 cue 1\n1100 edit2 4 0 0 0\n"},
        {"rejected_between_tenth_and_eleventh_tick", 2, "0 press 3\n1050 release\n",
         "1050 edit2 0 0 0 0\n"},
        {"quick_tap_after_accepted_key_is_accepted", 2,
         "0 press 3\n1150 release\n1200 press 4\n1250 release\n",
         "1150 edit1 4\n1150 cue 1\n1150 edit2 4 0 0 0\n"
         "1250 edit1 8\n1250 cue 1\n1250 edit2 4 8 0 0\n"},
        {"tap_within_first_tick_at_start_is_rejected", 2, "0 press 1\n50 release\n",
         "50 edit2 0 0 0 0\n"},
        {"right_and_middle_buttons_press_too", 2,
         "0 press 1 right\n1150 release\n1200 press 4 middle\n2400 release\n",
         "1150 edit1 1\n1150 cue 1\n1150 edit2 1 0 0 0\n"
         "2400 edit1 8\n2400 cue 1\n2400 edit2 1 8 0 0\n"},
        {"press_after_reset_shows_zero_and_clicks", 2,
         "0 press 3\n1150 release\n1200 stop\n1300 press 1\n1350 release\n",
         "1150 edit1 4\n1150 cue 1\n1150 edit2 4 0 0 0\n"
         "1300 edit1 0\n1300 cue 1\n1350 edit1 1\n1350 cue 1\n1350 edit2 1 0 0 0\n"},
        {"v_key_shows_16_in_variant_2", 2, "0 press V\n1150 release\n",
         "1150 edit1 16\n1150 cue 1\n1150 cue 2\n1150 edit2 0 0 0 0\n"},
        {"v_key_shows_32_in_variant_1", 1, "0 press V\n1150 release\n",
         "1150 edit1 32\n1150 cue 1\n1150 cue 2\n1150 edit2 0 0 0 0\n"},
        {"key_5_of_variant_1_weighs_16", 1, "0 press 5\n1150 release\n",
         "1150 edit1 16\n1150 cue 1\n1150 edit2 16 0 0 0\n"},
        {"slots_line_after_keys_1_and_8_in_variant_1", 1, hold(0, "14"),
         "1200 edit1 1\n1200 cue 1\n1200 edit2 1 0 0 0\n"
         "2500 edit1 8\n2500 cue 1\n2500 edit2 1 8 0 0\n"},
        {"typed_text_runs_the_main_routine", 2,
         "0 press 3\n1150 release\n1200 stop\n1300 type x\n1400 type x\n1500 type 1\n",
         "1150 edit1 4\n1150 cue 1\n1150 edit2 4 0 0 0\n1300 edit1 0\n1300 cue 1\n1500 cue 1\n"},
        {"typed_empty_text_is_a_change_too", 2, "0 press 3\n1150 release\n1200 stop\n1300 type\n",
         "1150 edit1 4\n1150 cue 1\n1150 edit2 4 0 0 0\n1300 edit1 0\n1300 cue 1\n"},
        {"typed_relay_character_makes_the_press_run_nothing", 2,
         "0 type 3\n0 press 3\n1150 release\n", "1150 edit1 4\n1150 cue 1\n1150 edit2 4 0 0 0\n"},
        {"v_after_two_keys_replaces_the_second_slot", 2, hold(0, "12V3"),
         "1200 edit1 1\n1200 cue 1\n1200 edit2 1 0 0 0\n"
         "2500 edit1 2\n2500 cue 1\n2500 edit2 1 2 0 0\n"
         "3800 edit1 16\n3800 cue 1\n3800 cue 2\n3800 edit2 1 16 0 0\n"
         "5100 edit1 4\n5100 cue 1\n5100 edit2 1 16 4 0\n"},

        // Code judgement and lockout
        {"factory_code_powers_engine_variant_2", 2, hold(0, "31124"),
         "6400 edit1 moteur alimenté\n6400 image2 shown\n", true},
        {"factory_code_powers_engine_variant_1", 1, hold(0, "4211"),
         "5100 edit1 moteur alimenté\n5100 image2 shown\n", true},
        {"wrap_makes_two_sequences_one_code", 2,
         hold(0, "V31124"
                 "14442"
                 "14442") +
             hold(20800, "43314"),
         "1200 cue 2\n7700 cue 3\n14200 cue 3\n20700 cue 3\n"
         "27200 edit1 moteur alimenté\n27200 image2 shown\n",
         true},
        {"wrong_code_locks_for_51_ticks", 2, hold(0, "31123"),
         wrong_code_v2 + "11500 edit1 code erronée\n"},
        {"wrong_code_hides_the_dashboard", 2, hold(0, "31124") + hold(6500, "31123"),
         "6400 edit1 moteur alimenté\n6400 image2 shown\n"
         "12900 image2 hidden\n12900 edit1 clavier bloqué\n18000 edit1 code erronée\n",
         true},
        {"fourth_wrong_code_locks_for_301_ticks_variant_1", 1,
         hold(0, "4212") + hold(10300, "4212") + hold(20600, "4212") + hold(30900, "4212"),
         "5100 edit1 clavier bloqué\n10200 edit1 code erronée\n"
         "15400 edit1 clavier bloqué\n20500 edit1 code erronée\n"
         "25700 edit1 clavier bloqué\n30800 edit1 code erronée\n"
         "36000 edit1 clavier bloqué\n66100 edit1 code erronée\n",
         true},
        {"fourth_wrong_code_locks_for_301_ticks_variant_2", 2,
         hold(0, "31123") + hold(11600, "31123") + hold(23200, "31123") + hold(34800, "31123"),
         "6400 edit1 clavier bloqué\n11500 edit1 code erronée\n"
         "18000 edit1 clavier bloqué\n23100 edit1 code erronée\n"
         "29600 edit1 clavier bloqué\n34700 edit1 code erronée\n"
         "41200 edit1 clavier bloqué\n71300 edit1 code erronée\n",
         true},
        {"key_held_during_lockout_ends_it_and_is_not_accepted", 2,
         hold(0, "31123") + "6900 press 1\n8000 release\n",
         wrong_code_v2 + "7500 edit1 code erronée\n"},
        {"tap_during_lockout_waits_for_a_new_hold", 2,
         hold(0, "31123") + "6900 press 1\n7000 release\n7100 press 2\n8300 release\n",
         wrong_code_v2 + "8200 edit1 code erronée\n"},
        {"tap_during_lockout_then_input_ends_is_locked", 2,
         hold(0, "31123") + "6900 press 1\n7000 release\n", wrong_code_v2 + "7000 locked\n"},
        {"engine_stop_during_lockout_waits_for_a_press", 2,
         hold(0, "31123") + "7000 stop\n8000 press 1\n9000 release\n",
         wrong_code_v2 + "8500 edit1 code erronée\n8500 edit2 0 0 0 0\n9000 edit1 0\n9000 cue 1\n"},
        {"release_in_the_turn_of_the_ending_tick_is_accepted", 2,
         hold(0, "31123") + "6450 press 1\n7500 release\n",
         wrong_code_v2 + "7500 edit1 1\n7500 cue 1\n7500 edit2 1 1 1 2\n7500 edit1 code erronée\n"},
        {"press_in_the_turn_of_the_ending_tick_accepts_the_held_weight", 2,
         hold(0, "31123") + "11500 press 2\n",
         wrong_code_v2 + "11500 edit1 4\n11500 cue 1\n11500 edit1 code erronée\n"},

        // Quitting
        {"quit_ends_at_once_and_nothing_runs_after", 2, "0 press 3\n500 quit\n1150 release\n",
         "500 quit\n"},
        {"quit_during_lockout_waits_for_its_end", 2, hold(0, "31123") + "7000 quit\n",
         wrong_code_v2 + "11500 edit1 code erronée\n11500 quit\n"},
        {"quit_held_when_locked_is_not_printed", 2,
         hold(0, "31123") + "6900 press 1\n7000 release\n7050 quit\n",
         wrong_code_v2 + "7050 locked\n"},

        // Start-code change
        {"change_code_then_new_code_powers_engine", 2, change_to_12488 + hold(20800, "12344"),
         "1200 cue 2\n7700 cue 3\n14200 cue 3\n20700 cue 3\n"
         "27200 edit1 moteur alimenté\n27200 image2 shown\n",
         true},
        {"engine_stop_restores_factory_code", 2,
         change_to_12488 + "20800 stop\n" + hold(20900, "12344") + hold(32500, "31124"),
         "1200 cue 2\n7700 cue 3\n14200 cue 3\n20700 cue 3\n"
         "27300 edit1 clavier bloqué\n32400 edit1 code erronée\n"
         "38900 edit1 moteur alimenté\n38900 image2 shown\n",
         true},
        {"second_change_in_one_run_succeeds", 2,
         change_to_12488 + hold(20800, "V"
                                       "12344"
                                       "21111"
                                       "21111"
                                       "21111"),
         "1200 cue 2\n7700 cue 3\n14200 cue 3\n20700 cue 3\n"
         "22000 cue 2\n28500 cue 3\n35000 cue 3\n41500 cue 3\n"
         "48000 edit1 moteur alimenté\n48000 image2 shown\n",
         true},
        {"old_candidate_needs_the_current_code_after_engine_stop", 2,
         change_to_12488 + "20800 stop\n" +
             hold(20900, "V"
                         "12344") +
             "28700 stop\n" + hold(28800, "12344"),
         "1200 cue 2\n7700 cue 3\n14200 cue 3\n20700 cue 3\n22100 cue 2\n"
         "35200 edit1 clavier bloqué\n40300 edit1 code erronée\n",
         true},
        {"new_code_equal_to_old_candidate_is_taken_at_once", 2,
         change_to_12488 + "20800 stop\n" +
             hold(20900, "V"
                         "31124"
                         "12344") +
             hold(35200, "12344"),
         "1200 cue 2\n7700 cue 3\n14200 cue 3\n20700 cue 3\n"
         "22100 cue 2\n28600 cue 3\n35100 cue 3\n"
         "41600 edit1 moteur alimenté\n41600 image2 shown\n",
         true},
        {"wrong_current_code_is_dropped_without_lockout", 2,
         hold(0, "V"
                 "12344"
                 "12344"),
         "1200 cue 2\n", true},
        {"current_code_as_new_code_leaves_it_unchanged", 2,
         hold(0, "V"
                 "31124"
                 "31124"
                 "31124"
                 "31124"),
         "1200 cue 2\n7700 cue 3\n14200 cue 3\n20700 cue 3\n"
         "27200 edit1 moteur alimenté\n27200 image2 shown\n",
         true},
        {"v_again_while_changing_plays_cue_2", 2, hold(0, "V31V"), "1200 cue 2\n5100 cue 2\n",
         true},
        {"change_works_in_variant_1", 1,
         hold(0, "V"
                 "4211"
                 "1234"
                 "1234"
                 "1234"),
         "1200 cue 2\n6400 cue 3\n11600 cue 3\n16800 cue 3\n"
         "22000 edit1 moteur alimenté\n22000 image2 shown\n",
         true},

        // Failing sound cues
        {"failed_key_cue_stores_the_key_one_run_late", 2,
         "0 sound off\n0 press 3\n1200 release\n1250 sound on\n1300 press 1\n2500 release\n",
         "1200 edit1 4\n1200 cue 1 failed\n1200 edit2 0 0 0 0\n"
         "2500 edit1 1\n2500 cue 1\n2500 edit2 4 1 0 0\n"},
        {"failed_left_press_releases_the_key_first", 2,
         "0 press 3\n1150 release\n1200 stop\n1300 sound off\n1300 press 1\n2500 release\n",
         "1150 edit1 4\n1150 cue 1\n1150 edit2 4 0 0 0\n"
         "1300 edit1 0\n1300 cue 1 failed\n1300 edit2 0 0 0 0\n1300 cue 1 failed\n"},
        {"failed_right_press_keeps_the_key_held", 2,
         "0 press 3\n1150 release\n1200 stop\n1300 sound off\n1300 press 1 right\n2500 release\n",
         "1150 edit1 4\n1150 cue 1\n1150 edit2 4 0 0 0\n"
         "1300 edit1 0\n1300 cue 1 failed\n"
         "2500 edit1 1\n2500 cue 1 failed\n2500 edit2 0 0 0 0\n"},
        {"failed_right_press_of_v_past_the_edge_is_released_over_it", 1,
         "0 press 1\n1200 release\n1300 stop\n1300 sound off\n1300 press V right\n"
         "1400 stop\n1500 release\n",
         "1200 edit1 1\n1200 cue 1\n1200 edit2 1 0 0 0\n"
         "1300 edit1 0\n1300 cue 1 failed\n1500 edit2 0 0 0 0\n"},
        {"failed_v_cue_keeps_v_pending_until_sound_returns", 2,
         "0 sound off\n0 press V\n1200 release\n1300 type a\n1400 sound on\n1400 type b\n",
         "1200 edit1 16\n1200 cue 1 failed\n1200 edit2 0 0 0 0\n"
         "1300 cue 2 failed\n1400 cue 2\n"},
        {"failed_chime_leaves_the_code_pending", 2,
         hold(0, "V3112") + "6500 press 4\n7600 sound off\n7700 release\n"
                            "7800 type a\n7900 type b\n8000 type c\n8100 type d\n",
         "1200 cue 2\n7700 cue 1 failed\n"
         "7800 cue 3 failed\n7900 cue 3 failed\n8000 cue 3 failed\n"
         "8100 edit1 moteur alimenté\n8100 image2 shown\n",
         true},
    };
}

} // namespace session
