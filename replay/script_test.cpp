// Reading replay scripts: what is accepted, and what each bad line is told.

#include "replay/script.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using replay::Kind;
using replay::parse_script;

// The rows are filled by position, so reordering these fields changes what every row means.
struct BadLine {
    // Becomes the suffix of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    const char* name;
    int variant;
    std::string script;
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
// struct's raw bytes.
void PrintTo(const BadLine& b, std::ostream* os) {
    *os << b.name;
}

class BadScript : public testing::TestWithParam<BadLine> {};

TEST_P(BadScript, NamesTheLineAndTheFault) {
    const BadLine& b = GetParam();
    const auto& variante = b.variant == 1 ? keypad::variante_1 : keypad::variante_2;
    try {
        parse_script(b.script, variante);
        // FAIL records the failure and returns from the test, so a script that is wrongly accepted
        // cannot pass by skipping the catch block.
        FAIL() << "accepted";
    } catch (const replay::ScriptError& error) {
        EXPECT_EQ(error.what(), b.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadScript,
    testing::Values(
        BadLine{"unknown_action", 2, "0 jump\n", "line 1: unknown action \"jump\""},
        BadLine{"line_number_counts_comments_and_blanks", 2, "# c\n\n0 press 1\n10 hop\n",
                "line 4: unknown action \"hop\""},
        BadLine{"key_5_is_not_in_variant_2", 2, "0 press 5\n", "line 1: no key \"5\" in variant 2"},
        BadLine{"lower_case_v_is_no_key", 1, "0 press v\n", "line 1: no key \"v\" in variant 1"},
        BadLine{"press_without_key", 2, "0 press\n",
                "line 1: \"press\" takes a key and an optional mouse button"},
        BadLine{"press_with_two_buttons", 2, "0 press 1 left right\n",
                "line 1: \"press\" takes a key and an optional mouse button"},
        BadLine{"unknown_button", 2, "0 press 1 up\n",
                "line 1: unknown mouse button \"up\" (left, right or middle)"},
        BadLine{"release_with_argument", 2, "0 release 1\n",
                "line 1: \"release\" takes no argument"},
        BadLine{"sound_without_state", 2, "0 sound\n", "line 1: \"sound\" takes \"on\" or \"off\""},
        BadLine{"sound_loud", 2, "0 sound loud\n", "line 1: \"sound\" takes \"on\" or \"off\""},
        BadLine{"time_going_back", 2, "100 idle\n99 idle\n",
                "line 2: time 99 is before the previous line's 100"},
        BadLine{"negative_time", 2, "-5 idle\n",
                "line 1: bad time \"-5\": expected a whole number of milliseconds, at most "
                "1000000000000000"},
        BadLine{"time_with_unit", 2, "10ms idle\n",
                "line 1: bad time \"10ms\": expected a whole number of milliseconds, at most "
                "1000000000000000"},
        BadLine{"time_too_large", 2, "1000000000000001 idle\n",
                "line 1: bad time \"1000000000000001\": expected a whole number of "
                "milliseconds, at most 1000000000000000"},
        BadLine{"time_alone", 2, "5\n", "line 1: missing action after the time"},
        BadLine{"double_space", 2, "0  press 1\n",
                "line 1: words must be separated by single spaces"},
        BadLine{"leading_space", 2, " 0 press 1\n",
                "line 1: words must be separated by single spaces"},
        BadLine{"trailing_space", 2, "0 release \n",
                "line 1: words must be separated by single spaces"},
        BadLine{"tab_between_words", 2, "0\tidle\n",
                "line 1: words must be separated by single spaces"},
        BadLine{"indented_comment", 2, " # note\n",
                "line 1: words must be separated by single spaces"}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers in one script what must be accepted: mixed CRLF and LF endings, equal times on successive
// lines, and a last line with no newline. The comment, the empty line and the line of blanks yield
// no action, so 14 lines give 11 actions.
TEST(Script, ReadsEveryActionWithItsArguments) {
    const auto actions = parse_script("# a comment\r\n"
                                      "\n"
                                      "  \t \r\n"
                                      "0 press V\r\n"
                                      "0 press 4 right\n"
                                      "007 press 1 middle\n"
                                      "10 release\n"
                                      "10 type  two  spaces \n"
                                      "20 type\n"
                                      "20 stop\n"
                                      "30 sound off\n"
                                      "30 sound on\n"
                                      "40 idle\n"
                                      "50 quit",
                                      keypad::variante_2);
    // An ASSERT, since the indexing below would run past the end of a shorter vector.
    ASSERT_EQ(actions.size(), 11u);
    EXPECT_EQ(actions[0].kind, Kind::press);
    EXPECT_EQ(actions[0].key->poids, 16);
    EXPECT_EQ(actions[0].button, keypad::Bouton::gauche);
    EXPECT_EQ(actions[1].button, keypad::Bouton::droit);
    // Leading zeros are allowed: 007 reads as 7.
    EXPECT_EQ(actions[2].ms, 7);
    EXPECT_EQ(actions[2].button, keypad::Bouton::milieu);
    EXPECT_EQ(actions[3].kind, Kind::release);
    // Only the single space after the word type is a separator; the rest is kept as it stands,
    // outer and double spaces included.
    EXPECT_EQ(actions[4].text, " two  spaces ");
    EXPECT_EQ(actions[5].kind, Kind::type);
    // A bare type is valid and carries empty text, unlike a bare press or sound.
    EXPECT_EQ(actions[5].text, "");
    EXPECT_EQ(actions[6].kind, Kind::stop);
    EXPECT_EQ(actions[7].kind, Kind::sound_off);
    EXPECT_EQ(actions[8].kind, Kind::sound_on);
    EXPECT_EQ(actions[9].kind, Kind::idle);
    EXPECT_EQ(actions[10].kind, Kind::quit);
    EXPECT_EQ(actions[10].ms, 50);
}

// A key's poids depends on the variant: 16 belongs to V in variant 2 but to 5 in variant 1, where
// V has 32.
TEST(Script, VariantOneHasKeyFiveAndItsOwnV) {
    const auto actions = parse_script("0 press 5\n0 press V\n", keypad::variante_1);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].key->poids, 16);
    EXPECT_EQ(actions[1].key->poids, 32);
}

} // namespace
