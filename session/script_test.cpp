// Reading replay scripts: what is accepted, and what each bad line is told.

#include "session/script.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#if __has_include(<unistd.h>)
#include <unistd.h>
#endif

namespace {

using namespace std::string_literals;
using session::Action;
using session::Kind;
using session::LineProblem;
using session::parse_script;

// Tail shared by the cases whose bad time holds bytes that need care. It follows the closing quote
// of the word.
const std::string bad_time_end =
    ": expected a whole number of milliseconds, at most 1000000000000000";

// One bad script and the exact message it must give. A case needs a name that gtest accepts:
// letters, digits and underscores, with no duplicates in the suite.
struct BadLine {
    const char* name;
    // 1 selects variante_1; any other value selects variante_2.
    int variant;
    // A std::string, so that it can hold NUL bytes. A case with an embedded NUL must give its
    // length, by an s literal or a count, or the script would end at the first NUL.
    std::string script;
    std::string message;
};

// gtest finds this by argument-dependent lookup, so it must stay in BadLine's namespace. Only the
// name is printed, which keeps the control bytes of a script out of the test log.
void PrintTo(const BadLine& b, std::ostream* os) {
    *os << b.name;
}

class BadScript : public testing::TestWithParam<BadLine> {};

TEST_P(BadScript, NamesTheLineAndTheFault) {
    const BadLine& b = GetParam();
    const auto& variante = b.variant == 1 ? keypad::variante_1 : keypad::variante_2;
    try {
        parse_script(b.script, variante);
        // FAIL returns from the test body and throws nothing itself, so the handler below sees
        // just what parse_script throws. An exception of another type leaves the body, and gtest
        // reports it as a failure.
        FAIL() << "accepted";
    } catch (const session::ScriptError& error) {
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
                "line 1: words must be separated by single spaces"},
        // Words are quoted so that they print safely on a terminal.
        BadLine{"nul_in_time", 2, "0\0 idle\n"s, "line 1: bad time \"0\\x00\"" + bad_time_end},
        BadLine{"escape_sequence", 2, "0 jump\x1b[2J\x1b]0;title\x07\n",
                "line 1: unknown action \"jump\\x1b[2J\\x1b]0;title\\x07\""},
        BadLine{"delete_and_c1_control_beside_utf8", 2, "0 press \x7f\xc2\x9b\xc3\xa9\n",
                "line 1: no key \"\\x7f\\xc2\\x9b\xc3\xa9\" in variant 2"},
        BadLine{"invalid_utf8", 1,
                "0 press \xff\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82\n",
                "line 1: no key \"\\xff\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xe2\\x82\" in "
                "variant 1"},
        BadLine{"quote_and_backslash", 2, "0 press \"\\\n",
                "line 1: no key \"\\\"\\\\\" in variant 2"},
        BadLine{"long_word_shortened", 2, "0 " + std::string(200, 'a') + "\n",
                "line 1: unknown action \"" + std::string(40, 'a') + "…\""},
        BadLine{"escaped_bytes_count_as_one_character", 2, "0 " + std::string(60, '\x1b') + "\n",
                [] {
                    std::string m = "line 1: unknown action \"";
                    // The limit counts characters of the word, not what is printed: 60 ESC bytes
                    // go in, and 40 escapes of four characters, 160 in all, come out before the
                    // ellipsis.
                    for (int i = 0; i < 40; ++i) m += "\\x1b";
                    return m + "…\"";
                }()},
        BadLine{"c1_controls_shortened_whole", 2, "0 " + [] {
                    std::string s;
                    // Each round adds one C1 control, a single character of two bytes in UTF-8.
                    for (int i = 0; i < 60; ++i) s += "\xc2\x9a";
                    return s;
                }() + "\n",
                [] {
                    std::string m = "line 1: unknown action \"";
                    // Both bytes of a control are escaped together and count once, so 40 controls
                    // print as 320 characters and the cut never falls between the two halves.
                    for (int i = 0; i < 40; ++i) m += "\\xc2\\x9a";
                    return m + "…\"";
                }()},
        BadLine{"long_utf8_word_shortened_by_characters", 2, [] {
                    // This script has no line feed at its end, so it also shows that an unended
                    // last line is still checked.
                    std::string s = "0 go";
                    for (int i = 0; i < 60; ++i) s += "é";
                    return s;
                }(),
                [] {
                    std::string m = "line 1: unknown action \"go";
                    // "go" uses two of the 40 characters, which leaves 38 for the two-byte
                    // letters. A limit in bytes would have stopped after 19 of them.
                    for (int i = 0; i < 38; ++i) m += "é";
                    return m + "…\"";
                }()},
        // Action lines have a bound, so that reading needs no more than a fixed buffer.
        BadLine{"line_of_100_kilobytes", 2, "0 type " + std::string(100'000, 'x') + "\n",
                "line 1: longer than 256 bytes"},
        BadLine{"line_of_257_bytes", 2, "0 type " + std::string(250, 'x') + "\r\n",
                "line 1: longer than 256 bytes"},
        BadLine{"nul_filled_line", 2, std::string(1000, '\0'), "line 1: longer than 256 bytes"},
        BadLine{"long_white_space_then_a_word", 2, "0 idle\n" + std::string(300, ' ') + "x\n",
                "line 2: longer than 256 bytes"},
        BadLine{"long_indented_comment", 2, " #" + std::string(300, '#') + "\n",
                "line 1: longer than 256 bytes"},
        BadLine{"line_number_counts_long_comments_and_blanks", 2,
                "#" + std::string(100'000, 'c') + "\n" + std::string(100'000, ' ') + "\n0 hop\n",
                "line 3: unknown action \"hop\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Script, ReadsEveryActionWithItsArguments) {
    // Fourteen lines with mixed line ends, of which the first three (a comment, an empty line and
    // white space) give no action. That leaves eleven, and the last has no line end at all.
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
    // An assertion that stops the test, because the indexing below would read past the end of a
    // shorter vector.
    ASSERT_EQ(actions.size(), 11u);
    EXPECT_EQ(actions[0].kind, Kind::press);
    EXPECT_EQ(actions[0].key->poids, 16);
    // A press that names no button means the left one.
    EXPECT_EQ(actions[0].button, keypad::Bouton::gauche);
    EXPECT_EQ(actions[1].button, keypad::Bouton::droit);
    // Leading zeros are allowed and the number is still decimal: "007" is 7.
    EXPECT_EQ(actions[2].ms, 7);
    EXPECT_EQ(actions[2].button, keypad::Bouton::milieu);
    EXPECT_EQ(actions[3].kind, Kind::release);
    // Just one space after "type" separates it from the text. The second space, the inner pair and
    // the trailing one all belong to the text, though other actions refuse such spacing.
    EXPECT_EQ(actions[4].text, " two  spaces ");
    EXPECT_EQ(actions[5].kind, Kind::type);
    // "type" with nothing after it is an empty text, not a missing argument.
    EXPECT_EQ(actions[5].text, "");
    EXPECT_EQ(actions[6].kind, Kind::stop);
    EXPECT_EQ(actions[7].kind, Kind::sound_off);
    EXPECT_EQ(actions[8].kind, Kind::sound_on);
    EXPECT_EQ(actions[9].kind, Kind::idle);
    EXPECT_EQ(actions[10].kind, Kind::quit);
    EXPECT_EQ(actions[10].ms, 50);
}

TEST(Script, SkipsCommentsAndBlankLinesOfAnyLength) {
    // Anything may follow the #, even bytes that no action line could hold.
    const std::string comment = "#" + std::string(100'000, '\0') + std::string(100'000, 'c');
    // White space here includes vertical tab, form feed and a carriage return inside the line, not
    // just spaces and tabs.
    const std::string blank = std::string(100'000, ' ') + std::string(100'000, '\t') + "\v\f\r";
    // The byte order mark stands before a comment, so it must be dropped before the # is looked
    // for. The last comment has no line feed.
    const std::string script = "\xef\xbb\xbf" + comment + "\n" + blank + "\n0 press 3\n" + comment +
                               "\r\n" + blank + "\n1150 release\n" + comment;
    const auto actions = parse_script(script, keypad::variante_2);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].kind, Kind::press);
    EXPECT_EQ(actions[1].kind, Kind::release);
    EXPECT_EQ(actions[1].ms, 1150);
}

// The same label can carry another weight: V is 32 here because key 5 takes 16, while in variant
// 2, which has no key 5, V is 16. A key must therefore be looked up in the variant being replayed.
TEST(Script, VariantOneHasKeyFiveAndItsOwnV) {
    const auto actions = parse_script("0 press 5\n0 press V\n", keypad::variante_1);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].key->poids, 16);
    EXPECT_EQ(actions[1].key->poids, 32);
}

TEST(Script, SkipsAByteOrderMarkAtTheStartOnlyAndTakesLinesOf256Bytes) {
    const std::string longest_text(249, 't'); // "0 type " and it: 256 bytes, then CR LF
    // The actions' texts view into the script: it must outlive them.
    const std::string script = "\xef\xbb\xbf" "0 press 3\r\n"
                               "0 type " + longest_text + "\r\n"
                               "1150 release\r\n";
    const auto actions = parse_script(script, keypad::variante_2);
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].key->poids, 4);
    EXPECT_EQ(actions[1].text, longest_text);
    EXPECT_EQ(actions[2].ms, 1150);
    try {
        // The literal is split after the mark because a hex escape takes every hex digit that
        // follows: "\xbf1" would be read as one escape too large for a char.
        parse_script("0 idle\n\xef\xbb\xbf" "1 idle\n", keypad::variante_2);
        FAIL() << "a byte order mark on line 2 accepted";
    } catch (const session::ScriptError& error) {
        // Past the start of the script the mark is simply part of the first word, which makes the
        // time bad. It is valid UTF-8 and no control character, so the message shows it unescaped.
        EXPECT_EQ(error.what(), "line 2: bad time \"\xef\xbb\xbf" "1\"" + bad_time_end);
    }
}

// What the firmware sees: views into its own line, and its action untouched by a bad line.
TEST(Line, GivesViewsIntoTheLineAndLeavesTheActionOnAFault) {
    const auto& v2 = keypad::variante_2;
    const std::string typed = "0099 type  hello \r";
    // One action serves the whole test. What the first good line puts in it must survive every
    // later line that is refused or ignored.
    Action action;
    // The second argument is the time of the previous line, which this line's 99 must not be
    // below.
    auto result = session::parse_line(typed, 5, v2, action);
    EXPECT_EQ(result.problem, LineProblem::none);
    EXPECT_EQ(action.ms, 99);
    // The carriage return belongs to the line's end and is dropped, but the space before it is
    // kept.
    EXPECT_EQ(action.text, " hello ");
    // The text starts 10 bytes in: four digits, a space, "type" and its one separating space.
    // Equal pointers prove that nothing was copied, so the line must outlive the action.
    EXPECT_EQ(action.text.data(), typed.data() + 10);

    const std::string late = "0050 press 2";
    result = session::parse_line(late, 99, v2, action);
    EXPECT_EQ(result.problem, LineProblem::time_before);
    EXPECT_EQ(result.word.data(), late.data());
    // The result keeps the word as it was typed, zeros included, while the message below gives the
    // number, 50.
    EXPECT_EQ(result.word, "0050");
    EXPECT_EQ(action.ms, 99);
    EXPECT_EQ(action.kind, Kind::type);
    // The braces hold what the line itself cannot tell: its number, the previous time and the
    // variant's number.
    EXPECT_EQ(session::describe(result, {3, 99, 2}), "line 3: time 50 is before the previous line's 99");

    const std::string unknown = "7 press 9";
    result = session::parse_line(unknown, 0, v2, action);
    EXPECT_EQ(result.problem, LineProblem::no_key);
    // "7 press " takes 8 bytes, so the faulty word is the key and not the whole line.
    EXPECT_EQ(result.word.data(), unknown.data() + 8);
    EXPECT_EQ(session::describe(result, {4, 0, 2}), "line 4: no key \"9\" in variant 2");

    for (const std::string_view nothing : {"", "\r", " \t\v\f", "#", "#7 press 1"}) {
        // An ignored line has a result of its own, distinct from none, so a caller knows that the
        // action was not filled in.
        EXPECT_EQ(session::parse_line(nothing, 0, v2, action).problem, LineProblem::ignored)
            << '"' << nothing << '"';
    }
    EXPECT_EQ(action.ms, 99);
}

TEST(Describe, ShortensAWordOfAHundredKilobytes) {
    // Passed straight to describe, because a line this long would be refused for its length before
    // its key was looked up.
    const std::string word(100'000, 'w');
    EXPECT_EQ(session::describe({LineProblem::no_key, word}, {12, 0, 1}),
              "line 12: no key \"" + std::string(40, 'w') + "…\" in variant 1");
}

// Every action that a script can hold, for variant v; the texts views of literals.
std::vector<Action> every_action(const keypad::Variante& v) {
    std::vector<Action> actions;
    std::int64_t ms = 0;
    // The reference points into the vector and is good only until the next add, which may move the
    // elements. Each use below finishes with it first.
    const auto add = [&](Kind kind) -> Action& {
        Action& a = actions.emplace_back();
        a.ms = ms;
        a.kind = kind;
        // The time doubles and gains one: 0, 1, 3, 7, 15. The action at index n gets 2^n - 1, so
        // index 50 would pass the largest time a script accepts; keep the list shorter than that.
        ms += 1 + ms; // small steps and large ones
        return a;
    };
    for (const keypad::Touche& key : v.touches)
        for (const auto button : {keypad::Bouton::gauche, keypad::Bouton::droit,
                                  keypad::Bouton::milieu}) {
            Action& press = add(Kind::press);
            // Points into the variant's own table, so the variant must outlive the actions.
            press.key = &key;
            press.button = button;
        }
    for (const Kind kind : {Kind::release, Kind::stop, Kind::quit, Kind::sound_off,
                            Kind::sound_on, Kind::idle})
        add(kind);
    // Texts that could be taken for something else: nothing at all, a key, a comment, an action's
    // name. After "type " they must all stay plain text.
    for (const std::string_view text : {"", "3", " two  spaces ", "é", "# not a comment", "type"})
        add(Kind::type).text = text;
    // Replaces the time that add chose with the largest one allowed. It has to come last, since no
    // later action could have a greater time.
    add(Kind::idle).ms = session::max_ms;
    return actions;
}

// Keys are compared by address, so V of one variant differs from V of the other. Texts are
// compared by content, so they may lie in different buffers.
bool same(const Action& a, const Action& b) {
    return a.ms == b.ms && a.kind == b.kind && a.key == b.key && a.button == b.button &&
           a.text == b.text;
}

TEST(FormatLine, ReadsBackAsTheSameActionForEveryKindKeyAndButton) {
    for (const keypad::Variante* v : {&keypad::variante_1, &keypad::variante_2}) {
        std::string script;
        for (const Action& action : every_action(*v)) {
            const std::string line = session::format_line(action);
            Action back;
            // Each line is read with 0 as the previous time, so that it stands alone. The order of
            // the times is tested afterwards, when the joined script is parsed.
            ASSERT_EQ(session::parse_line(line, 0, *v, back).problem, LineProblem::none) << line;
            EXPECT_TRUE(same(back, action)) << line;
            script += line + '\n';
        }
        const auto actions = parse_script(script, *v);
        EXPECT_EQ(actions.size(), every_action(*v).size());
    }
    Action right;
    right.ms = 1150;
    right.kind = Kind::press;
    right.key = keypad::variante_2.touche("3");
    right.button = keypad::Bouton::droit;
    // Reading back would still succeed if writer and reader changed in the same way; this pins the
    // written form itself.
    EXPECT_EQ(session::format_line(right), "1150 press 3 right");
}

TEST(ActionStore, GivesBackEveryActionAsAdded) {
    // Both variants' keys: more than the store's tag byte holds.
    auto actions = every_action(keypad::variante_1);
    for (Action& a : every_action(keypad::variante_2)) {
        // The first list ends with the action at max_ms, so every action of the second list gets
        // that same time.
        a.ms = actions.back().ms; // equal times, a step of zero
        actions.push_back(a);
    }
    // Two bytes more than the 249 that the longest line leaves after "0 type ", so the store is
    // tried beyond what a script line can give it.
    const std::string longest(251, 'L');
    actions.back().kind = Kind::type;
    actions.back().text = longest;
    session::ActionStore store(1 << 20);
    for (const Action& a : actions)
        ASSERT_TRUE(store.add(a));
    EXPECT_EQ(store.size(), actions.size());
    session::ActionStore::Reader reader(store);
    // Reused for every read, so the comparison also shows that next clears what the action before
    // left behind, such as the key of a press followed by a release.
    Action back;
    for (const Action& a : actions) {
        ASSERT_TRUE(reader.next(back));
        EXPECT_TRUE(same(back, a)) << session::format_line(a) << " read back as "
                                   << session::format_line(back);
    }
    EXPECT_FALSE(reader.next(back));
}

TEST(ActionStore, KeepsPressesInAFewBytesAndRefusesPastItsLimit) {
    constexpr std::size_t limit = 30'000;
    session::ActionStore store(limit);
    Action press;
    press.kind = Kind::press;
    press.key = keypad::variante_2.touche("V");
    std::int64_t ms = 0;
    while (true) {
        press.ms = ms += 1300;
        // Taken before the attempt, to show that a refused action adds no bytes.
        const std::size_t bytes = store.bytes();
        // The only way out of the loop: the store must refuse at some point or the test never
        // ends.
        if (!store.add(press)) {
            EXPECT_EQ(store.bytes(), bytes);
            break;
        }
    }
    // Together with the check below this bounds the cost of a press: at least 10,000 of them
    // within 30,000 bytes is three bytes each or fewer on average.
    EXPECT_LE(store.bytes(), limit);
    // Tens of millions of actions in the bound that keypad-replay gives a pipe.
    EXPECT_GE(store.size(), limit / 3);
    session::ActionStore::Reader reader(store);
    Action back;
    std::uint64_t count = 0;
    while (reader.next(back)) {
        // The count goes up before it is used, so the first press is expected at 1300, the second
        // at 2600. The assertion stops at the first mismatch instead of reporting thousands.
        ASSERT_EQ(back.ms, std::int64_t(++count) * 1300);
        ASSERT_EQ(back.key, press.key);
    }
    EXPECT_EQ(count, store.size());
}

#if __has_include(<unistd.h>) // pipes and files changed in place

// A stream of `data`: a regular file, or a pipe fed by a thread so that any size fits.
class Stream {
  public:
    Stream(const std::string& data, bool pipe) {
        if (!pipe) {
            file_ = std::tmpfile();
            std::fwrite(data.data(), 1, data.size(), file_);
            // Going from writing to reading on one stream needs a repositioning between them; this
            // also puts the reader at the first byte.
            std::rewind(file_);
            return;
        }
        // Holds for the whole process from here on. Without it, writing to a pipe whose reader has
        // closed would kill the test program instead of making write fail.
        std::signal(SIGPIPE, SIG_IGN); // the reader may stop at a bad line
        int ends[2];
        // The :: is needed because the parameter named pipe hides the function.
        if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
        file_ = fdopen(ends[0], "rb");
        // Both are captured by value: the thread runs on after the constructor returns, when the
        // array is gone and the caller's string may be too.
        writer_ = std::thread([fd = ends[1], data] {
            for (std::size_t done = 0; done < data.size();) {
                // A pipe may take only part of what is offered, so each round goes on from what
                // has been written.
                const auto wrote = ::write(fd, data.data() + done, data.size() - done);
                // Reached when the reader has closed its end early, as it does after a bad line;
                // the rest is dropped.
                if (wrote <= 0) break;
                done += std::size_t(wrote);
            }
            ::close(fd);
        });
    }
    ~Stream() {
        // Must come before the join. A writer blocked on a full pipe wakes only when the reading
        // end closes, so joining first could wait for ever.
        std::fclose(file_);
        if (writer_.joinable()) writer_.join();
    }
    // Stays owned by the Stream, which closes it, so the Stream must outlive any ScriptInput that
    // reads from it. The tests declare it first for that reason.
    std::FILE* file() const { return file_; }

  private:
    std::FILE* file_ = nullptr;
    std::thread writer_;
};

std::vector<std::string> lines_given(session::ScriptInput& input) {
    std::vector<std::string> lines;
    Action action;
    while (input.next(action))
        lines.push_back(session::format_line(action));
    return lines;
}

std::string script_error(const std::string& script, bool pipe) {
    Stream stream(script, pipe);
    try {
        // No action is asked for, so an error here proves that the constructor reads the whole
        // script and tells a bad line before anything is replayed.
        session::ScriptInput input(stream.file(), "test", keypad::variante_2);
        return "accepted";
    } catch (const session::ScriptError& error) {
        return error.what();
    }
}

// Lines of every length up to the longest, so that they fall across the
// reading buffer's edges in every way.
std::string long_script() {
    std::string script = "\xef\xbb\xbf# lines of every length\r\n";
    for (int i = 0; i < 3000; ++i) {
        // Text lengths run from 0 to 239. With four digits and " type " the longest line is 249
        // bytes, within the bound of 256.
        script += std::to_string(i) + " type " + std::string(std::size_t(i % 240), 'a' + i % 26);
        script += i % 3 ? "\n" : "\r\n";
        if (i % 7 == 0) script += "\n# note\n";
        // Repeats the time of the line above, which is allowed: times may stay equal but not go
        // back.
        script += std::to_string(i) + (i % 2 ? " press V middle\n" : " release\n");
    }
    return script;
}

TEST(ScriptInput, FileAndPipeGiveTheScriptsActions) {
    const std::string script = long_script();
    // Guards the point of the test, a script of several buffers. The texts alone come to 351,300
    // bytes, well above the 196,608 asked for.
    ASSERT_GT(script.size(), 3u * 65536);
    std::vector<std::string> expected;
    // The parser that works in memory serves as the reference for the one that reads a stream.
    for (const Action& action : parse_script(script, keypad::variante_2))
        expected.push_back(session::format_line(action));
    for (const bool pipe : {false, true}) {
        Stream stream(script, pipe);
        session::ScriptInput input(stream.file(), "test", keypad::variante_2);
        // A file can be rewound, so it is checked once and read again for the replay. A pipe
        // cannot, so its actions are kept from the first reading.
        EXPECT_EQ(input.read_twice(), !pipe);
        EXPECT_EQ(lines_given(input), expected) << (pipe ? "pipe" : "file");
    }
}

TEST(ScriptInput, StopsAtTheFirstBadLineOfFileOrPipe) {
    const std::string script = long_script();
    // The script ends with a line feed, so a line appended to it has this count plus one as its
    // number.
    const auto lines = std::count(script.begin(), script.end(), '\n');
    const struct {
        const char* name;
        std::string script, message;
    } cases[] = {
        {"bad_last_line", script + "9999 hop\n",
         "line " + std::to_string(lines + 1) + ": unknown action \"hop\""},
        {"long_line_at_the_end", script + "1 type " + std::string(1'000'000, 'x'),
         "line " + std::to_string(lines + 1) + ": longer than 256 bytes"},
        {"long_line_then_more", script + std::string(300, 'x') + "\n9 idle\n",
         "line " + std::to_string(lines + 1) + ": longer than 256 bytes"},
        {"longest_line_then_a_bad_one", "0 type " + std::string(249, 'x') + "\r\n0 hop\n",
         "line 2: unknown action \"hop\""},
        {"nul_bytes_without_end", std::string(5'000'000, '\0'), "line 1: longer than 256 bytes"},
        {"bom_then_a_long_line", "\xef\xbb\xbf" + std::string(257, 'x') + "\n",
         "line 1: longer than 256 bytes"},
        // White space is read past many buffers before the word shows it was no blank line.
        {"megabyte_of_white_space_then_a_word", script + std::string(1'000'000, ' ') + "x\n",
         "line " + std::to_string(lines + 1) + ": longer than 256 bytes"},
        {"white_space_then_a_word_without_end", std::string(200'000, '\t') + "0",
         "line 1: longer than 256 bytes"},
        {"bad_line_after_long_comment_and_blank",
         "\xef\xbb\xbf#" + std::string(1'000'000, 'c') + "\n" + std::string(1'000'000, ' ') +
             "\r\n0 hop\n",
         "line 3: unknown action \"hop\""},
    };
    for (const auto& c : cases)
        for (const bool pipe : {false, true})
            EXPECT_EQ(script_error(c.script, pipe), c.message) << c.name << (pipe ? " pipe" : " file");
    // The mark and the 256 signs make 259 bytes before the line's end, yet the bound does not
    // apply to a comment.
    EXPECT_EQ(script_error("\xef\xbb\xbf" + std::string(256, '#') + "\r\n", true), "accepted");
}

TEST(ScriptInput, FileAndPipeSkipCommentsAndBlankLinesOfAnyLength) {
    const std::string bom = "\xef\xbb\xbf";
    const std::string comment = "# " + std::string(10'000'000, '#');
    const std::string blank = std::string(5'000'000, ' ') + std::string(5'000'000, '\t');
    const struct {
        const char* name;
        std::string script;
    } cases[] = {
        {"bom_then_a_long_comment", bom + comment + "\n0 press 3\n1150 release\n"},
        {"bom_then_a_long_blank_line", bom + blank + "\r\n0 press 3\n1150 release\n"},
        {"long_lines_between_actions",
         "0 press 3\n" + comment + "\r\n" + blank + "\n1150 release\n"},
        {"long_comment_without_an_end", "0 press 3\n1150 release\n" + comment},
        {"long_blank_line_without_an_end", "0 press 3\n1150 release\n" + blank},
    };
    // The left button is left out when an action is written, so a plain press comes back as it was
    // typed.
    const std::vector<std::string> expected = {"0 press 3", "1150 release"};
    for (const auto& c : cases)
        for (const bool pipe : {false, true}) {
            Stream stream(c.script, pipe);
            session::ScriptInput input(stream.file(), "test", keypad::variante_2);
            EXPECT_EQ(lines_given(input), expected) << c.name << (pipe ? " pipe" : " file");
        }
}

TEST(ScriptInput, KeepsAPipeWithinItsLimitButNotAFile) {
    std::string script;
    for (int i = 0; i < 1000; ++i)
        script += std::to_string(i) + " press 1\n";
    Stream file(script, false);
    // The last argument limits the bytes of actions kept in memory. A file's actions are read
    // again instead of kept, so a limit of 100 does not stop it from giving all 1000.
    session::ScriptInput whole(file.file(), "test", keypad::variante_2, 100);
    EXPECT_EQ(lines_given(whole).size(), 1000u);
    Stream pipe(script, true);
    try {
        // The refusal comes from the constructor, before any action is given. The name passed here
        // opens the message.
        session::ScriptInput kept(pipe.file(), "standard input", keypad::variante_2, 100);
        FAIL() << "kept past the limit";
    } catch (const session::InputError& error) {
        // Converted to a std::string so that the characters are compared; two C strings would be
        // compared by address.
        EXPECT_EQ(std::string(error.what()),
                  "standard input: the script is too long to keep for its replay (over 100 bytes "
                  "of actions); give it as a file, which is read twice instead");
    }
}

TEST(ScriptInput, TellsAFileThatChangedBeforeItsReplay) {
    const std::string script = "0 press 1\n1200 release\n1300 press 2\n2500 release\n";
    const struct {
        const char* name;
        // What the file holds by the time it is replayed. The first two lines never change, so the
        // difference shows only later, and the bad line keeps the file's length, so a check of the
        // size alone would miss it.
        std::string now;
    } cases[] = {
        {"shorter", "0 press 1\n1200 release\n"},
        {"longer", script + "2600 idle\n"},
        {"bad_line", "0 press 1\n1200 release\n1300 press 9\n2500 release\n"},
    };
    for (const auto& c : cases) {
        Stream stream(script, false);
        // The first reading happens here and must find the script good; the file is changed only
        // after it.
        session::ScriptInput input(stream.file(), "f.txt", keypad::variante_2);
        ASSERT_EQ(::ftruncate(fileno(stream.file()), 0), 0);
        // Writes through the same open file at offset 0 without moving its position, so the second
        // reading meets the new content.
        ASSERT_EQ(::pwrite(fileno(stream.file()), c.now.data(), c.now.size(), 0),
                  ssize_t(c.now.size()));
        try {
            lines_given(input);
            // Records the failure without returning, unlike FAIL, so that the remaining cases
            // still run.
            ADD_FAILURE() << c.name << ": not told";
        } catch (const session::InputError& error) {
            // All three changes give the same message. Even the unknown key is told as a changed
            // file, since the script was good when it was first read.
            EXPECT_EQ(std::string(error.what()), "f.txt changed while it was replayed") << c.name;
        }
    }
}

#endif

} // namespace
