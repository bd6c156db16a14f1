// The desktop's panel of a board, with no process and no timer: the one rule
// it applies to each thing a board does, in the window (a host that plays the
// cues) and in keypad-board (its input the panel); and, against the board's
// own session code on a virtual clock, clicks that wait their turn during a
// cue, a board found running, and an input that ends while the board waits
// for an answer it never gave.

#include "session/board_panel.h"
#include "session/linked_board.h"
#include "session/replayed.h"
#include "session/script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace session;
using Ms = BoardPanel::Ms;
using Why = BoardPanel::Failure::Why;
using Warned = BoardPanel::Warning::Why;

const char* why_name(Why why) {
    switch (why) {
    case Why::not_started: return "not_started";
    case Why::wrong_start: return "wrong_start";
    case Why::other_variant: return "other_variant";
    case Why::restarted: return "restarted";
    case Why::fault: return "fault";
    case Why::silent: return "silent";
    case Why::flood: return "flood";
    case Why::ended: return "ended";
    case Why::older_firmware: return "older_firmware";
    case Why::unwritable: return "unwritable";
    case Why::unreadable: return "unreadable";
    case Why::refused: return "refused";
    case Why::locked: return "locked";
    case Why::done: return "done";
    }
    return "?";
}

const char* warned_name(Warned why) {
    switch (why) {
    case Warned::early: return "early";
    case Warned::unreadable: return "unreadable";
    case Warned::too_long: return "too_long";
    case Warned::board_error: return "board_error";
    case Warned::lost_bytes: return "lost_bytes";
    case Warned::unexpected: return "unexpected";
    case Warned::input_dropped: return "input_dropped";
    }
    return "?";
}

// What the panel tells the program and what it makes of the host, a line each.
class Told final : public BoardPanel::Listener, public keypad::Host {
  public:
    std::string text;
    bool bip = true;

    void started() override { text += "started\n"; }
    void line(const BoardDriver::Event& e) override { text += "line " + e.line + '\n'; }
    void cost(const BoardPanel::Cost& c) override {
        text += "cost " + std::string(c.what) + ' ' + std::to_string(c.calls) + ' ' + std::to_string(c.mean) + ' ' +
                std::to_string(c.max) + '\n';
    }
    void lagging(Ms lag, Ms worst) override {
        text += "lag " + std::to_string(lag) + ' ' + std::to_string(worst) + '\n';
    }
    void warned(const BoardPanel::Warning& w) override {
        text += std::string("warned ") + warned_name(w.why) + (w.line.empty() ? "" : ' ' + w.line) +
                (w.number ? ' ' + std::to_string(w.number) : "") + '\n';
    }
    void cue_failed(int n, BoardDriver::CueFailure why) override {
        text += "cue_failed " + std::to_string(n) + ' ' + std::to_string(int(why)) + '\n';
    }
    void failed(const BoardPanel::Failure& f) override {
        text += std::string("failed ") + why_name(f.why) + (f.number ? ' ' + std::to_string(f.number) : "") +
                (f.line.empty() ? "" : ' ' + f.line) + '\n';
    }
    void ended() override { text += "ended\n"; }

    void show_text(keypad::Champ champ, std::string_view t) override {
        text += std::string(champ == keypad::Champ::Edit1 ? "host edit1 " : "host edit2 ") + std::string(t) + '\n';
    }
    void show_image2(bool visible) override { text += visible ? "host image2 shown\n" : "host image2 hidden\n"; }
    bool Bip(int n) override {
        text += "host cue " + std::to_string(n) + '\n';
        return bip;
    }
    void report_error(int n) override { text += "host box " + std::to_string(n) + '\n'; }
    void release_mouse() override { text += "host release_mouse\n"; }
    void end_program() override { text += "host end\n"; }
    void start_tempo() override {}
    void stop_tempo() override {}
    bool process_pending_events() override { return false; }
};

enum class Program { window, tool_live, tool_script };

struct Rule {
    const char* name;
    Program program;
    BoardPanel::Wire wire;
    std::vector<std::string> steps; // "< LINE" from the board, "event ACTION", "type TEXT", "input LINE", "finish"
    std::string told;               // what the panel told, "> LINE" for each line sent after the header
};

void PrintTo(const Rule& r, std::ostream* os) {
    *os << r.name;
}

// Plays the steps at 1 ms apart, the board having started at 1.
std::string play(const Rule& r) {
    BoardPanel::Settings s = r.program == Program::window ? BoardPanel::Settings::window(2)
                             : BoardPanel::Settings::tool(2, r.program == Program::tool_live, true);
    s.wire = r.wire;
    Told told;
    BoardPanel panel(s, r.program == Program::window ? &told : nullptr, told, 0);
    const auto sent = [&] {
        std::istringstream out{std::string(panel.output())};
        for (std::string line; std::getline(out, line);)
            if (line != "live" && line != "script" && line != "reset" && !line.empty()) told.text += "> " + line + '\n';
        panel.written(panel.output().size());
    };
    Ms now = 1;
    panel.received("ready variant 2\n", now);
    if (r.wire == BoardPanel::Wire::serial) panel.tick(now += 300);
    sent();
    for (const std::string& step : r.steps) {
        ++now;
        const std::size_t space = step.find(' ');
        const std::string op = step.substr(0, space), rest = space == step.npos ? "" : step.substr(space + 1);
        if (op == "<") panel.received(rest + '\n', now);
        else if (op == "event") panel.event(parse_script("0 " + rest, keypad::variante_2).front(), now);
        else if (op == "type") panel.event({.text = rest, .kind = Kind::type}, now);
        else if (op == "input") panel.input(rest + '\n', now);
        else if (op == "finish") panel.finish(now);
        else ADD_FAILURE() << "no such step: " << step;
        sent();
    }
    return told.text;
}

const std::string start = "started\n";

std::vector<Rule> rules() {
    using W = BoardPanel::Wire;
    const std::string endless(2000, 'x');
    return {
        {"window_draws_the_board_lines", Program::window, W::emulated,
         {"< 5 edit1 4", "< 5 edit2 4 0 0 0", "< 6 image2 shown", "< 7 release_mouse"},
         start + "line 5 edit1 4\nhost edit1 4\nline 5 edit2 4 0 0 0\nhost edit2 4 0 0 0\n"
                 "line 6 image2 shown\nhost image2 shown\nline 7 release_mouse\nhost release_mouse\n"},
        {"window_answers_a_cue_it_plays", Program::window, W::emulated, {"< 5 cue 1"},
         start + "line 5 cue 1\nhost cue 1\n> ack 1 ok\n"},
        {"window_shows_the_box_of_a_cue_the_board_gave_up", Program::window, W::emulated,
         {"< 5 error 13", "< 5 cue 2 failed"},
         start + "line 5 error no answer in time\nwarned board_error no answer in time\nline 5 cue 2 failed\n"
                 "cue_failed 2 1\nhost box 2\n> ack 2 shown\n"},
        {"window_ends_when_the_board_quits", Program::window, W::emulated, {"< 9 quit", "< done"},
         start + "line 9 quit\nhost end\n> end\n"},
        {"tool_prints_quit_and_ends_at_done", Program::tool_live, W::emulated, {"< 9 quit", "< done"},
         start + "line 9 quit\nended\n> end\n"},
        {"a_board_that_ends_on_its_own_failed", Program::window, W::emulated, {"< done"}, start + "failed done\n"},
        {"tool_fails_a_board_that_ends_on_its_own", Program::tool_live, W::emulated, {"< done"},
         start + "failed done\n"},
        {"locked_before_the_input_ended_failed", Program::tool_live, W::emulated, {"< 9 locked"},
         start + "failed locked 9 locked\n"},
        {"locked_after_the_input_ended_is_a_line", Program::tool_live, W::emulated,
         {"finish", "< 9 locked", "< done"}, start + "> end\nline 9 locked\nended\n"},
        {"an_unreadable_live_line_is_told_and_skipped", Program::window, W::emulated,
         {"< 5 beep", "< " + endless, "< 6 edit1 1"},
         start + "warned unreadable 5 beep\nwarned too_long\nline 6 edit1 1\nhost edit1 1\n"},
        {"tool_skips_an_unreadable_live_line", Program::tool_live, W::emulated, {"< 5 beep", "< 6 edit1 1"},
         start + "warned unreadable 5 beep\nline 6 edit1 1\n"},
        {"an_unreadable_script_line_ends_the_run", Program::tool_script, W::emulated, {"< 5 beep"},
         start + "failed unreadable 5 beep\n"},
        {"a_refused_script_line_ends_the_run", Program::tool_script, W::emulated,
         {"< 0 error 2 3"}, start + "failed refused 0 error line 3 not understood\n"},
        {"a_refused_live_line_is_the_tool_output", Program::tool_live, W::emulated,
         {"input bogus", "< 5 error 5 bogus"}, start + "> bogus\nline 5 error unknown event: bogus\n"},
        {"a_board_of_an_older_firmware_is_told", Program::window, W::emulated, {"< 5 error unknown event: bogus"},
         start + "failed older_firmware 5 error unknown event: bogus\n"},
        {"lost_bytes_are_told", Program::tool_script, W::emulated, {"< received 3 0"},
         start + "warned lost_bytes overrun 3 framing 0\n"},
        {"a_line_no_panel_shows_is_told", Program::window, W::emulated, {"< stack 812"},
         start + "line stack 812\nwarned unexpected stack 812\n"},
        {"cost_in_instructions", Program::tool_script, W::emulated, {"< cost tick 10 5000 900"},
         start + "cost tick 10 0 0\n"},
        {"input_too_long_goes_as_a_line_the_board_refuses", Program::tool_live, W::emulated,
         {"input " + std::string(300, 'a')}, start + "> " + std::string(257, ' ') + '\n'},
        {"events_are_encoded_once", Program::window, W::emulated,
         {"event press 3 middle", "type a\rb\nc\r", "event release"},
         start + "> press 3 middle\n> type a\rb c\r\r\n> release\n"},
    };
}

class Rules : public testing::TestWithParam<Rule> {};

TEST_P(Rules, OneForEachThingABoardDoes) {
    EXPECT_EQ(play(GetParam()), GetParam().told);
}

INSTANTIATE_TEST_SUITE_P(Panel, Rules, testing::ValuesIn(rules()),
                         [](const auto& info) { return std::string(info.param.name); });

// Before the board introduced itself: lines on QEMU's fresh board say it
// runs something else; on a serial port they are a session before the reset,
// told and skipped.
TEST(Start, LinesBeforeReadyEndQemusRunOnly) {
    for (const auto wire : {BoardPanel::Wire::emulated, BoardPanel::Wire::serial}) {
        BoardPanel::Settings s = BoardPanel::Settings::window(2);
        s.wire = wire;
        Told told;
        BoardPanel panel(s, &told, told, 0);
        panel.received("12 edit1 from before\n", 1);
        EXPECT_EQ(told.text, wire == BoardPanel::Wire::emulated ? "failed wrong_start 12 edit1 from before\n"
                                                                : "warned early 12 edit1 from before\n");
    }
}

TEST(Start, AQuitBeforeTheBoardStartedEndsTheProgramAtOnce) {
    Told told;
    BoardPanel panel(BoardPanel::Settings::window(2), &told, told, 0);
    panel.event(parse_script("0 quit", keypad::variante_2).front(), 5);
    EXPECT_EQ(told.text, "host end\n");
    EXPECT_TRUE(panel.over());
}

// --- against the board's own session code ---

constexpr Ms link_delay_ms = 3;

// The lines without the board's time before them.
std::string unstamped(const std::string& lines) {
    std::istringstream in(lines);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        const bool stamped = space != line.npos && line.find_first_not_of("0123456789") == space && space > 0;
        kept += (stamped ? line.substr(space + 1) : line) + '\n';
    }
    return kept;
}

BoardPanel::Settings window_on(BoardPanel::Wire wire, int variant = 2) {
    BoardPanel::Settings s = BoardPanel::Settings::window(variant);
    s.wire = wire;
    return s;
}

// Clicks sent while the board asks for a cue, before the panel has heard it:
// the board sets them aside until it has the answer, and more than it has
// room for would fail the cue ("too many lines before the answer"). The
// panel holds them back until the board has room, so that they wait their
// turn, as in the window: the lines are keypad-replay's.
TEST(AgainstTheBoard, ClicksDuringACueWaitTheirTurn) {
    for (const auto wire : {BoardPanel::Wire::emulated, BoardPanel::Wire::serial}) {
        PlayingWindow window;
        LinkedBoard linked(keypad::variante_1, window_on(wire, 1), link_delay_ms, FakePort::Flow::lossy, 32,
                           &window);
        const auto send = [&](Ms at, const char* line) {
            const Action action = parse_script(std::string("0 ") + line, keypad::variante_1).front();
            linked.at(at, [action](BoardPanel& p, Ms now) { p.event(action, now); });
        };
        std::string script = "0 press V\n1400 release\n";
        send(1000, "press V");
        send(2400, "release");
        for (int click = 0; click < 12; ++click) {
            send(2401 + click, "press 1");
            send(2401 + click, "release");
            script += "1400 press 1\n1400 release\n";
        }
        send(3000, "quit");
        linked.run(60'000);
        EXPECT_EQ(unstamped(linked.lines), unstamped(printed(keypad::variante_1, script + "1400 quit\n")));
        EXPECT_EQ(linked.other, "");
        EXPECT_EQ(linked.port.lost(), 0u);
        const auto& sent = linked.lines_sent;
        const auto first = std::find(sent.begin(), sent.end(), "press 1");
        EXPECT_NE(std::find(first, sent.end(), "ping"), sent.end()) << "the clicks never waited for room";
    }
}

// A board left in a session by a program that is gone: the panel resets it,
// and the session it starts is a fresh board's.
TEST(AgainstTheBoard, ABoardRunningAlreadyStartsAfresh) {
    PlayingWindow window;
    LinkedBoard linked(keypad::variante_2, window_on(BoardPanel::Wire::serial), link_delay_ms,
                       FakePort::Flow::held_back, 32, &window);
    linked.port.send(0, "live\npress 3\ntype 12");
    const auto event = [](const char* line) {
        const Action action = parse_script(std::string("0 ") + line, keypad::variante_2).front();
        return [action](BoardPanel& p, Ms now) { p.event(action, now); };
    };
    linked.at(2000, event("press 3"));
    linked.at(3200, event("release"));
    linked.at(3300, [](BoardPanel& p, Ms now) { p.finish(now); });
    linked.run(60'000);
    EXPECT_EQ(linked.port.resets(), 1);
    EXPECT_EQ(unstamped(linked.lines), "edit1 4\ncue 1\nedit2 4 0 0 0\n");
    EXPECT_EQ(linked.other, "");
}

// keypad-board --live --panel: its standard input is the panel. When the
// input ends while the board waits for the panel's answer, to a cue or for
// its box, the board gives the wait up at once, saying why, and the session
// ends once the board has played what it had; the lines held back for the
// board are dropped, and told.
struct InputEnd {
    const char* name;
    std::vector<std::pair<Ms, std::string>> input; // the panel's lines, at their times
    std::string then;   // the board's first lines from the first cue on
    bool dropped;       // lines were held back when the input ended
    Ms at_most;         // the board's time from the input's end to the session's
};

void PrintTo(const InputEnd& c, std::ostream* os) {
    *os << c.name;
}

class EndOfInput : public testing::TestWithParam<InputEnd> {};

TEST_P(EndOfInput, EndsTheSessionWhateverTheBoardWaitsFor) {
    const InputEnd& c = GetParam();
    LinkedBoard linked(keypad::variante_2, BoardPanel::Settings::tool(2, true, true), link_delay_ms);
    Ms last = 0;
    for (const auto& [at, line] : c.input) {
        linked.at(1000 + at, [line](BoardPanel& p, Ms now) { p.input(line + '\n', now); });
        last = std::max(last, 1000 + at);
    }
    linked.at(last + 1, [](BoardPanel& p, Ms now) { p.input_ended(now); });
    linked.run(3'600'000);
    ASSERT_TRUE(linked.over) << "the session did not end";
    EXPECT_LE(linked.over_at - (last + 1), c.at_most);
    const std::string lines = unstamped(linked.lines);
    EXPECT_EQ(lines.substr(std::min(lines.size(), lines.find("cue ")), c.then.size()), c.then);
    const std::string dropped = "warning " + std::to_string(int(Warned::input_dropped)) + ' ';
    EXPECT_EQ(linked.other.starts_with(dropped), c.dropped) << linked.other;
}

std::vector<InputEnd> input_ends() {
    std::vector<std::pair<Ms, std::string>> box = {
        {0, "press 1"}, {1400, "release"}, {1401, "sound off"}, {1401, "ack 1 failed"}, {1402, "ping"}};
    // What the panel sent before it went, while the board waits for the box:
    // more than the board sets aside, so that some are held back.
    for (int i = 0; i < 12; ++i) {
        box.push_back({1403 + i, "press 2"});
        box.push_back({1403 + i, "release"});
    }
    // The same lines, all at the release, before the board asks for its cue:
    // its waits begin once the input has ended.
    std::vector<std::pair<Ms, std::string>> early = box;
    for (auto& [at, line] : early)
        at = std::min<Ms>(at, 1400);
    const std::string gave_up = "error no answer before the end of the input\n";
    return {
        {"panel_killed_during_a_chime", {{0, "press 1"}, {1400, "release"}},
         "cue 1\n" + gave_up + "cue 1 failed\n" + gave_up + "edit2 0 0 0 0\n", false, 100},
        // What the board had set aside then plays: four keys, then the
        // lockout of a wrong code, 5 s.
        {"panel_gone_before_closing_a_box", box, "cue 1\ncue 1 failed\npong\n" + gave_up + "edit2 0 0 0 0\n", true,
         5'200},
        {"panel_gone_before_the_board_asked", early, "cue 1\ncue 1 failed\npong\n" + gave_up, true, 5'200},
    };
}

INSTANTIATE_TEST_SUITE_P(Panel, EndOfInput, testing::ValuesIn(input_ends()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
