// The clock of a session with a board, in the window's panel, against the
// board's own session code at the other end of the link, on one virtual
// clock, with a link that takes its time both ways, so that every cue keeps
// the board waiting for the panel's answer: what a panel traces of the board's lines, stamped
// on the clock, is what keypad-replay prints from the events placed on it;
// and a script played on the board is traced as keypad-replay prints it.

#include "fuzz/events.h"
#include "session/board_panel.h"
#include "session/linked_board.h"
#include "session/replayed.h"
#include "session/scenarios.h"
#include "session/script.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using session::Action;
using session::LinkedBoard;
using Ms = session::BoardPanel::Ms;
using Wire = session::BoardPanel::Wire;
namespace link = session::link;

class StringSink final : public link::Sink {
  public:
    std::string text;
    void write(std::string_view bytes) override { text.append(bytes); }
};

struct Link {
    const char* name;
    session::BoardPanel::Wire wire;
    session::FakePort::Flow flow;
    Ms delay_ms; // each way: a cue keeps the board waiting twice as long
};

void PrintTo(const Link& l, std::ostream* os) {
    *os << l.name;
}

// The window's panel with --record and --trace, as the window drives it: it
// sends the events when they come (a user's, late by up to `late_ms`, or a
// played script's on time), plays every cue at once, and traces what it
// shows on the board's clock.
class Panel final : private keypad::Host {
  public:
    Panel(const keypad::Variante& v, const Link& l, bool played, int late_ms, std::uint32_t seed)
        : linked_(v, settings(v, l), l.delay_ms, l.flow, 32, this), out_(trace_), played_(played),
          late_ms_(late_ms), random_(seed) {
        linked_.panel->keep_time([this](const Action& action) {
            recording += session::format_line(action) + '\n';
        });
        linked_.on_started = [this](session::BoardPanel&, Ms now) { start(now); };
    }

    // Plays the actions from the session's start, then ends the board's input.
    void run(const std::vector<Action>& actions) {
        actions_ = actions;
        linked_.run(3'600'000);
        lost = linked_.port.lost();
        other = linked_.other;
    }
    std::string trace() const { return trace_.text; }

    std::string recording;
    std::string sent;  // the events sent, at their times in the script
    std::string other; // what no session by hand shows: errors, lost bytes
    std::uint32_t lost = 0;

  private:
    static session::BoardPanel::Settings settings(const keypad::Variante& v, const Link& l) {
        session::BoardPanel::Settings s = session::BoardPanel::Settings::window(v.numero);
        s.wire = l.wire;
        return s;
    }

    void start(Ms now) {
        Ms last = now;
        for (const Action& action : actions_) {
            const Ms late = played_ ? 0 : std::uniform_int_distribution<int>(0, late_ms_)(random_);
            last = std::max(last, now + action.ms + late); // in order, as events come
            if (action.kind == session::Kind::idle) continue;
            linked_.at(last, [this, action](session::BoardPanel& panel, Ms at) {
                if (quit_) return; // the window is gone
                sent += session::format_line(action) + '\n';
                panel.play_at(played_ ? std::optional<Ms>(action.ms) : std::nullopt);
                panel.event(action, at);
            });
        }
        // Once the last cue is answered, or a lockout after it is over.
        linked_.at(last + 1000, [](session::BoardPanel& panel, Ms at) { panel.finish(at); });
    }

    Ms now() const { return linked_.panel->time(); }
    void show_text(keypad::Champ champ, std::string_view text) override { out_.text(now(), champ, text); }
    void show_image2(bool visible) override { out_.image2(now(), visible); }
    bool Bip(int n) override {
        out_.cue(now(), n, false);
        return true;
    }
    void report_error(int n) override { out_.cue(now(), n, true); }
    void end_program() override {
        quit_ = true;
        out_.word(now(), link::Word::quit);
    }
    void release_mouse() override {}
    void start_tempo() override {}
    void stop_tempo() override {}
    bool process_pending_events() override { return false; }

    LinkedBoard linked_;
    StringSink trace_;
    link::Output out_;
    bool played_;
    int late_ms_;
    std::mt19937 random_;
    std::vector<Action> actions_;
    bool quit_ = false;
};

const Link qemu_links[] = {
    {"qemu_fast", Wire::emulated, session::FakePort::Flow::held_back, 1},
    {"qemu_slow", Wire::emulated, session::FakePort::Flow::held_back, 7},
};

// A session by hand has no sound switch: the scenarios that fail cues with
// one are for keypad-replay and the board's script mode.
bool by_hand(const session::Scenario& s) {
    return s.script.find("sound") == std::string::npos;
}

// Random sessions by hand: the fuzzer's actions, without the sound switch.
std::vector<Action> random_session(std::mt19937& random, const keypad::Variante& v) {
    std::vector<std::uint8_t> bytes(2 * (5 + random() % 60));
    for (auto& b : bytes)
        b = std::uint8_t(random());
    std::vector<Action> actions = fuzz::decode_events(bytes, v);
    for (Action& action : actions)
        if (action.kind == session::Kind::sound_off || action.kind == session::Kind::sound_on)
            action.kind = session::Kind::idle;
    return actions;
}

// What the panel traced, and what keypad-replay prints from its recording.
struct Compared {
    std::string traced, replayed, other, recording;
};

Compared by_hand_on(const Link& link, const keypad::Variante& v, const std::vector<Action>& actions,
                    std::uint32_t seed) {
    Panel panel(v, link, false, 40, seed);
    panel.run(actions);
    std::string other = panel.other;
    if (panel.lost != 0) other += std::to_string(panel.lost) + " bytes lost\n";
    return {panel.trace(), session::shown(v, panel.recording), other, panel.recording};
}

// The same lines, each stamp at most `ms` off.
bool alike(const std::string& a, const std::string& b, Ms ms) {
    std::istringstream in_a(a), in_b(b);
    std::string la, lb;
    while (std::getline(in_a, la))
        if (!std::getline(in_b, lb) || la.substr(la.find(' ')) != lb.substr(lb.find(' ')) ||
            std::abs(std::stoll(la) - std::stoll(lb)) > ms)
            return false;
    return !std::getline(in_b, lb);
}

class OverQemu : public testing::TestWithParam<Link> {};

TEST_P(OverQemu, KeypadReplayPrintsTheTraceFromTheRecording) {
    std::uint32_t seed = 1;
    for (const session::Scenario& s : session::scenarios()) {
        if (!by_hand(s)) continue;
        const keypad::Variante& v = session::variant(s.variant);
        const Compared c = by_hand_on(GetParam(), v, session::parse_script(s.script, v), seed++);
        EXPECT_EQ(c.traced, c.replayed) << s.name;
        EXPECT_EQ(c.other, "") << s.name;
    }
}

// Live, a lockout's wait takes one tick or one line a turn: an action in the
// very millisecond of the tick that ends the lockout comes after that tick,
// not in its turn as keypad-replay plays it.
bool in_the_turn_of_a_tick(const session::Scenario& s) {
    return std::string_view(s.name).find("in_the_turn_of_the_ending_tick") !=
           std::string_view::npos;
}

TEST_P(OverQemu, APlayedScriptIsTracedAsKeypadReplayPrintsIt) {
    for (const session::Scenario& s : session::scenarios()) {
        if (!by_hand(s) || in_the_turn_of_a_tick(s)) continue;
        const keypad::Variante& v = session::variant(s.variant);
        Panel panel(v, GetParam(), true, 0, 0);
        panel.run(session::parse_script(s.script, v));
        EXPECT_EQ(panel.trace(), session::shown(v, s.script)) << s.name;
        EXPECT_EQ(panel.recording, panel.sent) << s.name;
        EXPECT_EQ(panel.other, "") << s.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, OverQemu, testing::ValuesIn(qemu_links),
                         [](const auto& info) { return std::string(info.param.name); });

const Link serial_port{"serial_port", Wire::serial, session::FakePort::Flow::lossy, 3};

// A serial port carries a line in about a millisecond: the ping behind an
// event that shows nothing may reach the board in the next millisecond, and
// the event is placed there. The ticks that the event started are then a
// millisecond off, and so is the end of a lockout they time.
TEST(OverASerialPort, KeypadReplayPrintsTheTraceFromTheRecordingWithinAMillisecond) {
    std::uint32_t seed = 1;
    for (const session::Scenario& s : session::scenarios()) {
        if (!by_hand(s)) continue;
        const keypad::Variante& v = session::variant(s.variant);
        const Compared c = by_hand_on(serial_port, v, session::parse_script(s.script, v), seed++);
        EXPECT_TRUE(alike(c.traced, c.replayed, 1)) << s.name << "\n"
                                                    << c.traced << "\n"
                                                    << c.replayed;
        EXPECT_EQ(c.other, "") << s.name;
    }
}

// Clicks and typing 10 ms apart, some while the board waits for a cue's
// answer, some while a key is held and not: the same lines, and only the end
// of a lockout whose ticks a chime's wait kept back or did not may be off, by
// the chime's round trip. (On a serial port a line takes about a millisecond
// to come: an event and a tick of the same millisecond may then swap.)
class RandomSessions : public testing::TestWithParam<Link> {};

TEST_P(RandomSessions, KeypadReplayPrintsTheTraceButForTheRoundTripOfAChime) {
    std::mt19937 random(20270127);
    const Link& link = GetParam();
    const Ms round_trip = 2 * link.delay_ms + 1;
    for (int session = 0; session < 200; ++session)
        for (const keypad::Variante* v : {&keypad::variante_1, &keypad::variante_2}) {
            const Compared c = by_hand_on(link, *v, random_session(random, *v), random());
            EXPECT_TRUE(alike(c.traced, c.replayed, round_trip))
                << "session " << session << ", variant " << v->numero << "\n"
                << c.traced << "\n"
                << c.replayed;
            EXPECT_EQ(c.other, "") << "session " << session << ", variant " << v->numero;
        }
}

INSTANTIATE_TEST_SUITE_P(Links, RandomSessions, testing::ValuesIn(qemu_links),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
