// The board's sessions on a virtual clock: a script gives keypad-replay's
// output to the byte, and a live session keeps every line that comes while
// a cue or a box waits for the panel, whatever the panel does: answers early,
// late, never, twice, or behind other lines. Each case runs with the receive
// ring at its default size and at its smallest.

#include "session/board_session.h"
#include "session/fake_port.h"
#include "session/replayed.h"
#include "session/scenarios.h"
#include "session/script.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace session;

constexpr std::size_t ring_sizes[] = {32, 4};

struct Sent {
    std::int64_t ms;
    std::string bytes;
};

// The board's lines as the desktop shows them: its numbered complaints in
// words, its state record a line a field.
std::string worded(const std::string& output) {
    std::istringstream in(output);
    std::string lines;
    for (std::string line; std::getline(in, line);) {
        link::BoardLine board;
        const bool known = link::decode_board(line, board);
        if (known && board.word == link::Word::error) {
            TextBuffer<link::worded_bytes> text;
            link::worded_error(board, text);
            line = text.view();
        } else if (known && board.word == link::Word::state) {
            link::worded_state(
                board, [](void* to, std::string_view field) { *static_cast<std::string*>(to) += std::string(field) + '\n'; },
                &lines);
            continue;
        }
        lines += line + '\n';
    }
    return lines;
}

// The board's output for what is sent to it, its "ready" line left out and
// its complaints in words; the board runs sessions until its input is over.
std::string on_board(const keypad::Variante& variante, const std::vector<Sent>& sent,
                     std::size_t ring_bytes, std::int64_t clock_step_ms = 1) {
    FakePort port(ring_bytes, FakePort::Flow::held_back, clock_step_ms);
    Board board(port, variante);
    board.start();
    for (const Sent& s : sent)
        port.send(s.ms, s.bytes);
    while (board.run_session()) {
    }
    EXPECT_FALSE(port.stalled()) << "the board slept for ever with bytes unread";
    EXPECT_EQ(port.unread(), 0u);
    const std::string ready = "ready variant " + std::to_string(variante.numero) + "\n";
    EXPECT_EQ(port.output().substr(0, ready.size()), ready);
    return worded(port.output().substr(ready.size()));
}

class BoardScript : public testing::TestWithParam<Scenario> {};

TEST_P(BoardScript, PrintsWhatKeypadReplayPrints) {
    const Scenario& s = GetParam();
    const keypad::Variante& v = variant(s.variant);
    std::string lines = "script state\n";
    for (const Action& action : parse_script(s.script, v))
        lines += format_line(action) + '\n';
    for (const std::size_t ring : ring_sizes)
        EXPECT_EQ(on_board(v, {{0, lines + "end\n"}}, ring), replayed(v, s.script) + "done\n")
            << "ring of " << ring << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Sessions, BoardScript, testing::ValuesIn(scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

// keypad-board sends a script's lines as "<ms> <action>", checked: the board
// reads those and no more. Any other line is a broken link, which it names by
// its number from the header, and skips.
TEST(ScriptLines, OnlyWhatKeypadBoardSendsIsRead) {
    const std::string key_counted = "1200 edit1 4\n1200 cue 1\n1200 edit2 4 0 0 0\n";
    const struct {
        const char* name;
        std::string second_line;
        std::string expected;
    } cases[] = {
        {"sent_as_keypad_board_sends_it", "1200 release", key_counted},
        {"crlf", "1200 release\r", key_counted},
        {"comment", "# a comment", "0 error line 2 not understood\n"},
        {"blank", " ", "0 error line 2 not understood\n"},
        {"spaces_doubled", "1200  release", "0 error line 2 not understood\n"},
        {"time_before_the_line_before", "1200 release\n1100 idle", key_counted + "1200 error line 3 not understood\n"},
        {"no_time", "release", "0 error line 2 not understood\n"},
        {"unknown_action", "1200 jump", "0 error line 2 not understood\n"},
        {"too_long", "1200 type " + std::string(300, 'x'), "0 error line 2 too long\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(on_board(keypad::variante_2, {{0, "script\n0 press 3\n" + c.second_line + "\nend\n"}}, 32),
                  c.expected + "done\n")
            << c.name;
}

// A board's clock that moves a whole second at a time, as one that its host
// keeps from running for a while (QEMU stopped): every tick that fell due in
// the jump comes before the next line, in order. The keypad then does what
// keypad-replay does for the same script with each action moved to the second
// the board read it, and each line shows the second the board printed it.

std::int64_t whole_seconds(std::int64_t ms) {
    return (ms + 999) / 1000 * 1000;
}

// Each line's stamp moved to the second it falls in; lines without one kept.
std::string stamped_in_seconds(const std::string& output) {
    std::istringstream in(output);
    std::string lines, line;
    while (std::getline(in, line)) {
        const std::size_t space = line.find(' ');
        if (space != 0 && space != line.npos && line.find_first_not_of("0123456789") == space)
            line = std::to_string(whole_seconds(std::stoll(line.substr(0, space)))) +
                   line.substr(space);
        lines += line + '\n';
    }
    return lines;
}

// Live lines that keypad-replay does not print: the panel letting go of the key.
std::string without_release_mouse(std::string output) {
    for (std::size_t at; (at = output.find(" release_mouse\n")) != output.npos;) {
        const std::size_t start = output.rfind('\n', at) + 1; // 0 for the first line
        output.erase(start, at + 15 - start);
    }
    return output;
}

class JumpingClock : public testing::TestWithParam<Scenario> {};

TEST_P(JumpingClock, TicksThatFellDueComeFirstInOrder) {
    const Scenario& s = GetParam();
    const keypad::Variante& v = variant(s.variant);
    std::vector<Action> actions = parse_script(s.script, v);
    std::vector<Sent> sent = {{0, "live noack state\n"}};
    for (Action& action : actions) {
        const std::string line = format_line(action);
        sent.push_back({action.ms, line.substr(line.find(' ') + 1) + '\n'});
        action.ms = whole_seconds(action.ms);
    }
    sent.push_back({sent.back().ms, "end\n"});
    EXPECT_EQ(without_release_mouse(on_board(v, sent, 32, 1000)),
              stamped_in_seconds(replayed(v, actions)) + "done\n");
}

INSTANTIATE_TEST_SUITE_P(Sessions, JumpingClock, testing::ValuesIn(scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

// A key held from 10 ms and let go at 1200 ms: the board shows its weight and
// asks for cue 1 at 1200 ms, then waits for the panel.
const std::vector<Sent> key_held = {{0, "live\n"}, {10, "press 3\n"}, {1200, "release\n"}};
const std::string cue_asked = "1200 edit1 4\n1200 cue 1\n";

// What is sent to the board, and what it must print, "done" left out. For a
// panel answering a cue, both come after the key held and the cue asked.
struct LinkCase {
    const char* name;
    std::vector<Sent> sent;
    std::string expected;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

std::string typed_lines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "type abcdefghij\n";
    return lines;
}

std::vector<LinkCase> answerings() {
    return {
        {"answered_at_once", {{1201, "ack 1 ok\n"}}, "1201 edit2 4 0 0 0\n"},
        {"refused_then_box_closed",
         {{1201, "ack 1 failed\n"}, {1250, "ack 1 shown\n"}},
         "1201 cue 1 failed\n1250 edit2 0 0 0 0\n"},
        {"answered_after_the_second",
         {{2300, "ack 1 ok\n"}},
         "2200 error no answer in time\n2200 cue 1 failed\n"
         "2300 error not the answer awaited: ack 1 ok\n"
         "602200 error no answer in time\n602200 edit2 0 0 0 0\n"},
        {"never_answered",
         {},
         "2200 error no answer in time\n2200 cue 1 failed\n602200 error no answer in time\n"
         "602200 edit2 0 0 0 0\n"},
        {"answered_twice",
         {{1201, "ack 1 ok\n"}, {1202, "ack 1 ok\n"}},
         "1201 edit2 4 0 0 0\n1202 error no cue is waiting for an answer: ack 1 ok\n"},
        {"lines_before_the_answer_wait_for_the_cue",
         {{1200, "bogus\npress 1\n"}, {1203, "ack 1 ok\n"}},
         "1203 edit2 4 0 0 0\n1203 error unknown event: bogus\n"},
        {"ping_before_the_answer_is_answered_at_once",
         {{1200, "ping\n"}, {1203, "ack 1 ok\n"}},
         "1200 pong\n1203 edit2 4 0 0 0\n"},
        {"end_before_the_answer",
         {{1201, "end\n"}},
         "1201 error no answer before the end of the input\n1201 cue 1 failed\n"
         "1201 error no answer before the end of the input\n1201 edit2 0 0 0 0\n"},
        {"answers_to_another_question",
         {{1201, "ack 2 ok\nack 1 shown\n"}, {1203, "ack 1 ok\n"}},
         "1201 error not the answer awaited: ack 2 ok\n1201 error not the answer awaited: ack 1 shown\n"
         "1203 edit2 4 0 0 0\n"},
        {"box_keeps_events_until_closed",
         {{1201, "ack 1 failed\n"}, {1210, "stop\nbogus\n"}, {1300, "ack 1 shown\n"}},
         "1201 cue 1 failed\n1300 edit2 0 0 0 0\n1300 error unknown event: bogus\n"},
        {"too_many_lines_before_the_answer",
         {{1200, typed_lines(10)}, {1201, "ack 1 ok\n"}},
         "1200 error too many lines before the answer\n1200 cue 1 failed\n"
         "1200 error too many lines before the answer\n1200 edit2 0 0 0 0\n"
         "1201 error no cue is waiting for an answer: ack 1 ok\n"},
    };
}

class Panel : public testing::TestWithParam<LinkCase> {};

TEST_P(Panel, LinesAreKeptAndTheCueFailsOnlyWhenItMust) {
    const LinkCase& a = GetParam();
    std::vector<Sent> sent = key_held;
    sent.insert(sent.end(), a.sent.begin(), a.sent.end());
    // Once any box would have given up: the end of the session's input.
    if (std::none_of(a.sent.begin(), a.sent.end(), [](const Sent& s) { return s.bytes == "end\n"; }))
        sent.push_back({700'000, "end\n"});
    for (const std::size_t ring : ring_sizes)
        EXPECT_EQ(on_board(keypad::variante_2, sent, ring), cue_asked + a.expected + "done\n")
            << "ring of " << ring << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Answers, Panel, testing::ValuesIn(answerings()),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<LinkCase> live_cases() {
    const std::string word_of_50(50, 'w');
    return {
        {"bad_lines_are_echoed_safely",
         {{0, "live noack\n"},
          {5, std::string("press 1\0\n", 9) + "\x01\x02\xff garbage\npress  3\nrelease now\n" +
                  word_of_50 + "\n\x1b]0;TITLE\x07\nend\n"}},
         "5 error no such key\n5 error unknown event\n"
         "5 error words must be separated by single spaces\n"
         "5 error this event takes no argument: release\n"
         "5 error unknown event: " + std::string(40, 'w') + "…\n"
         "5 error unknown event\n"},
        {"longest_lines_pass_and_one_more_byte_does_not",
         {{0, "live noack\n"},
          {5, "type " + std::string(250, 'a') + "\ntype " + std::string(251, 'b') + "\r\n"},
          {6, "type " + std::string(252, 'c') + "\nend\n"}},
         "6 error line too long\n"},
        {"without_a_panel_cues_count_as_played",
         {{0, "live noack\n"}, {10, "press 3\n"}, {1200, "release\nend\n"}},
         "1200 edit1 4\n1200 cue 1\n1200 edit2 4 0 0 0\n"},
        {"failed_left_press_lets_go_of_the_mouse",
         {{0, "live\n"}, {10, "press 3\nsound off\n"}, {1200, "press 1\n"}, {1201, "ack 1 shown\n"},
          {1202, "ack 1 shown\n"}, {1300, "end\n"}},
         "1200 edit1 4\n1200 release_mouse\n1200 cue 1 failed\n1201 edit2 0 0 0 0\n1201 cue 1 failed\n"},
        {"not_a_header_first",
         {{0, "hello\nscript live\n\nlive noack\n"}, {7, "quit\n"}},
         "0 error not a header\n0 error not a header\n7 quit\n"},
        {"after_end_a_wait_still_answers_pings",
         {{0, "live noack\n"},
          {10, "press 3\n"},
          {1200, "press 1\n"},
          {1300, "press 2\n"},
          {1400, "press 1\n"},
          {1500, "press 2\n"},
          {1600, "press 1\nend\n"},
          {2000, "ping\n"},
          {9000, "live noack\nquit\n"}},
         "1200 edit1 4\n1200 cue 1\n1300 edit1 1\n1300 cue 1\n1400 edit1 2\n1400 cue 1\n1500 edit1 1\n"
         "1500 cue 1\n1600 edit1 2\n1600 cue 1\n1600 edit1 clavier bloqué\n2000 pong\n"
         "6610 edit1 code erronée\ndone\n0 quit\n"},
    };
}

class Live : public testing::TestWithParam<LinkCase> {};

TEST_P(Live, EachLineIsHandledOnce) {
    const LinkCase& c = GetParam();
    for (const std::size_t ring : ring_sizes)
        EXPECT_EQ(on_board(keypad::variante_2, c.sent, ring), c.expected + "done\n")
            << "ring of " << ring << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Events, Live, testing::ValuesIn(live_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A tick only counts but the one that ends a lockout's wait: a key held 10 s,
// then a wrong code and its 5 s lockout, wake the board for that one alone,
// and it shows what keypad-replay shows.
TEST(LiveSleep, OnlyTheTickEndingALockoutWakesTheBoard) {
    const std::string script = "0 press 3\n10000 release\n10100 press 1\n11300 release\n"
                               "11400 press 1\n12600 release\n12700 press 1\n13900 release\n"
                               "14000 press 1\n15200 release\n";
    FakePort port;
    Board board(port, keypad::variante_2);
    board.start();
    port.send(0, "live noack state\n");
    for (const Action& action : parse_script(script, keypad::variante_2)) {
        const std::string line = format_line(action);
        port.send(action.ms, line.substr(line.find(' ') + 1) + '\n');
    }
    port.send(30'000, "end\n");
    while (board.run_session()) {
    }
    EXPECT_EQ(worded(port.output()), "ready variant 2\n" + replayed(keypad::variante_2, script) + "done\n");
    EXPECT_EQ(port.timed_wakeups(), 1u);
}

// The board's clock counts on 32 bits, and wraps after 49.7 days: a key held
// across the wrap counts all the same, and the stamps start again from 0,
// which the desktop's driver unwraps (board_driver_test).
TEST(LiveSleep, AKeyHeldAcrossTheClocksWrapCounts) {
    constexpr std::int64_t wrap = std::int64_t{1} << 32;
    EXPECT_EQ(on_board(keypad::variante_2,
                       {{0, "live noack\n"}, {wrap - 1000, "press 3\n"}, {wrap + 200, "release\nend\n"}}, 32),
              "200 edit1 4\n200 cue 1\n200 edit2 4 0 0 0\ndone\n");
}

// "reset" resets the board as it arrives, whatever the board is doing: in a
// live session or a script's, waiting for an answer, a script's next moment
// in a pause or a lockout; ahead of the lines it has not read yet. What was
// sent after it never reaches this board, nor does anything it would still
// have printed.
TEST(Reset, AtOnceWhateverTheBoardIsDoing) {
    const std::string key_counted = "1200 edit1 4\n1200 cue 1\n1200 edit2 4 0 0 0\n";
    // A wrong code, then its lockout from 6000 ms to 11100 ms.
    std::string wrong_code;
    for (int key = 0; key < 5; ++key)
        wrong_code += std::to_string(key * 1200) + " press 1\n" + std::to_string(key * 1200 + 1200) + " release\n";
    std::string locked = replayed(keypad::variante_2, wrong_code);
    locked.erase(locked.find("11100 "));
    const struct {
        LinkCase link;
        std::int64_t reset_ms;
    } cases[] = {
        {{"between_sessions", {{0, "reset\nlive\n"}}, ""}, 0},
        {{"in_a_live_session",
          {{0, "live noack\n"}, {10, "press 3\n"}, {1200, "release\n"}, {1300, "reset\nquit\n"}},
          key_counted},
         1300},
        {{"ahead_of_the_lines_not_read_yet",
          {{0, "live noack\n"}, {10, "press 3\n"}, {1200, "release\nreset\nquit\n"}},
          ""},
         1200},
        {{"while_a_cue_waits",
          {{0, "live\n"}, {10, "press 3\n"}, {1200, "release\n"}, {1300, "press 1\nreset\nack 1 ok\n"}},
          "1200 edit1 4\n1200 cue 1\n"},
         1300},
        {{"in_a_script_ahead_of_its_moments",
          {{0, "script\n0 press 3\n1200 release\nreset\n1300 press 1\nend\n"}},
          ""},
         0},
        {{"in_a_scripts_pause",
          {{0, "script\n0 press 3\n1200 release\n61200 idle\n"}, {4000, "\nreset\n"}},
          key_counted},
         4000},
        {{"in_a_scripts_pause_with_crlf",
          {{0, "script\r\n0 press 3\r\n1200 release\r\n61200 idle\r\n"}, {4000, "\r\nreset\r\n"}},
          key_counted},
         4000},
        {{"behind_script_lines_that_wait_their_turn",
          {{0, "script\n0 press 3\n1200 release\n61200 idle\n"}, {1300, "71200 press 1\n"}, {4000, "\nreset\n"}},
          key_counted},
         4000},
        {{"in_a_scripts_lockout", {{0, "script\n" + wrong_code + "60000 idle\n"}, {8000, "\nreset\n"}}, locked},
         8000},
        // Keys pressed in turn make a wrong code; "end" comes in the lockout,
        // and the next session's header, which waits for it to end.
        {{"in_a_live_lockout_behind_the_next_sessions_header",
          {{0, "live noack\n"},
           {10, "press 3\n"},
           {1200, "press 1\n"},
           {1300, "press 2\n"},
           {1400, "press 1\n"},
           {1500, "press 2\n"},
           {1600, "press 1\nend\nlive noack\n"},
           {3000, "\nreset\n"}},
          "1200 edit1 4\n1200 cue 1\n1300 edit1 1\n1300 cue 1\n1400 edit1 2\n1400 cue 1\n1500 edit1 1\n"
          "1500 cue 1\n1600 edit1 2\n1600 cue 1\n1600 edit1 clavier bloqué\n"},
         3000},
    };
    for (const auto& [c, reset_ms] : cases) {
        FakePort port;
        Board board(port, keypad::variante_2);
        board.start();
        for (const Sent& s : c.sent)
            port.send(s.ms, s.bytes);
        while (board.run_session()) {
        }
        EXPECT_EQ(port.resets(), 1) << c.name;
        EXPECT_EQ(port.last_reset_ms(), reset_ms) << c.name;
        EXPECT_EQ(port.output(), "ready variant 2\n" + c.expected) << c.name;
        EXPECT_EQ(port.unread(), 0u) << c.name;
    }
}

// The engine's relay is on while the dashboard picture shows, and only then:
// the next session's keypad starts with the engine off.
TEST(Relay, OnWhileTheDashboardShows) {
    FakePort port;
    Board board(port, keypad::variante_2);
    board.start();
    port.send(0, "live noack\n");
    std::int64_t at = 10;
    for (const char key : std::string("31124")) {
        port.send(at, std::string("press ") + key + "\n");
        port.send(at + 1200, "release\n");
        at += 1300;
    }
    port.send(at, "end\n");
    EXPECT_TRUE(board.run_session());
    EXPECT_NE(port.output().find("image2 shown"), std::string::npos);
    EXPECT_TRUE(port.relay());
    port.send(at + 10, "live noack\nend\n");
    EXPECT_TRUE(board.run_session());
    EXPECT_FALSE(port.relay());
}

} // namespace
