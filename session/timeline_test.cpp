// The window's clock against keypad-replay's: a keypad run through the
// Timeline by a simulated event loop that comes late by random amounts, as a
// busy machine's does, shows what the replay tool shows for the same actions,
// line for line and stamp for stamp. The actions come as a user's, stamped
// when they arrive, or as a played script's.

#include "fuzz/events.h"
#include "session/link.h"
#include "session/replayed.h"
#include "session/scenarios.h"
#include "session/script.h"
#include "session/timeline.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using session::Action;

class StringSink final : public session::link::Sink {
  public:
    std::string text;
    void write(std::string_view bytes) override { text.append(bytes); }
};

// The window's part around the Timeline: an event loop whose clock jumps to the
// next thing due and then some, a keypad host whose lines are stamped with
// the Timeline's time, and error boxes that keep the loop turning meanwhile.
class LateWindow final : private keypad::Host, private session::Timeline::Target {
  public:
    LateWindow(const keypad::Variante& v, std::vector<Action> actions, bool played,
               std::uint32_t seed, int late_ms)
        : keypad_(v, *this), out_(sink_), actions_(std::move(actions)), played_(played),
          random_(seed), late_ms_(late_ms) {}

    std::string run() {
        if (played_) timeline_.play(actions_);
        keypad_.Initialiser();
        while (!ended_ && !keypad_.stopped() && actions_left()) {
            come_late(next_action_ms());
            timeline_.run(clock_);
        }
        if (!ended_ && !keypad_.stopped()) timeline_.run(clock_);
        return sink_.text;
    }

  private:
    // Still to arrive, or to be played.
    bool actions_left() const { return played_ ? timeline_.playing() : arrived_ < actions_.size(); }
    std::int64_t next_action_ms() const {
        if (played_) return timeline_.next_played().value_or(clock_);
        return arrived_ < actions_.size() ? actions_[arrived_].ms : clock_;
    }

    // One wait of the event loop: the clock runs past `due`, and the user's
    // actions whose time has come arrive, stamped with that time.
    void come_late(std::int64_t due) {
        clock_ = std::max(clock_, due) + std::uniform_int_distribution<int>(0, late_ms_)(random_);
        while (!played_ && arrived_ < actions_.size() && actions_[arrived_].ms <= clock_)
            timeline_.add(actions_[arrived_++]);
    }
    // When anything can still fall due in a lockout's wait.
    std::optional<std::int64_t> next_due() const {
        std::optional<std::int64_t> due = timeline_.next_tick();
        if (actions_left()) due = std::min(due.value_or(next_action_ms()), next_action_ms());
        return due;
    }

    void show_text(keypad::Champ champ, std::string_view text) override {
        if (champ != keypad::Champ::PROGRAMME) out_.text(timeline_.now(), champ, text);
    }
    void start_tempo() override { timeline_.start_tempo(); }
    void stop_tempo() override { timeline_.stop_tempo(); }
    void show_image2(bool visible) override { out_.image2(timeline_.now(), visible); }
    bool Bip(int n) override {
        if (sound_on_) out_.cue(timeline_.now(), n, false);
        return sound_on_;
    }
    // As the window's: the loop turns until something is due, and a wait that
    // nothing can ever end again is the replay's "locked".
    bool process_pending_events() override {
        while (!timeline_.turn(clock_)) {
            const std::optional<std::int64_t> due = next_due();
            if (!due) {
                out_.word(timeline_.now(), session::link::Word::locked);
                return false;
            }
            come_late(*due);
        }
        return true;
    }
    void release_mouse() override {}
    // The box stays open a while: the loop turns, and nothing may reach the keypad.
    void report_error(int n) override {
        out_.cue(timeline_.now(), n, true);
        if (const std::optional<std::int64_t> due = next_due()) come_late(*due);
        timeline_.run(clock_);
    }
    void end_program() override {
        out_.word(timeline_.now(), session::link::Word::quit);
        timeline_.end();
        ended_ = true;
    }

    void ticks(std::int64_t count) override { keypad_.ticks(count); }
    void perform(const Action& action) override { session::apply(keypad_, action, sound_on_); }
    void play(const Action& action) override { perform(action); }
    void script_ended() override {}

    keypad::Keypad keypad_;
    session::Timeline timeline_{*this, session::tick_ms};
    StringSink sink_;
    session::link::Output out_;
    std::vector<Action> actions_;
    bool played_;
    std::mt19937 random_;
    int late_ms_;
    std::int64_t clock_ = 0;
    std::size_t arrived_ = 0;
    bool sound_on_ = true;
    bool ended_ = false;
};

struct Lateness {
    const char* name;
    bool played;
    int late_ms; // the most the loop comes late by, each time it waits
};

void PrintTo(const Lateness& l, std::ostream* os) {
    *os << l.name;
}

const Lateness latenesses[] = {
    {"user_on_time", false, 0},
    {"user_a_little_late", false, 3},
    {"user_late_by_more_than_ticks", false, 450},
    {"script_on_time", true, 0},
    {"script_late_by_more_than_ticks", true, 450},
};

class LateWindowTest : public testing::TestWithParam<Lateness> {
  protected:
    void expect_as_replayed(const std::string& name, const keypad::Variante& v,
                            const std::vector<Action>& actions, std::uint32_t seed) {
        const Lateness& l = GetParam();
        LateWindow window(v, actions, l.played, seed, l.late_ms);
        EXPECT_EQ(window.run(), session::printed(v, actions)) << name;
    }
};

TEST_P(LateWindowTest, ShowsWhatTheReplayToolShows) {
    std::uint32_t seed = 1;
    for (const session::Scenario& s : session::scenarios()) {
        const keypad::Variante& v = session::variant(s.variant);
        expect_as_replayed(s.name, v, session::parse_script(s.script, v), seed++);
    }
    for (const bool by_keys : {true, false})
        expect_as_replayed(
            by_keys ? "nesting by keys" : "nesting by typed text", keypad::variante_2,
            session::parse_script(session::nesting_script(20, by_keys), keypad::variante_2),
            seed++);
}

TEST_P(LateWindowTest, RandomSessionsAsTheReplayTool) {
    std::mt19937 random(20261217);
    for (int session = 0; session < 60; ++session) {
        std::vector<std::uint8_t> bytes(2 * (5 + random() % 60));
        for (auto& b : bytes)
            b = std::uint8_t(random());
        for (const keypad::Variante* v : {&keypad::variante_1, &keypad::variante_2})
            expect_as_replayed("session " + std::to_string(session) + ", variant " +
                                   std::to_string(v->numero),
                               *v, fuzz::decode_events(bytes, *v), random());
    }
}

// A script whose time 0 comes later than the window's, as on a board that
// starts after the window opens: each action is due that much later, and the
// target is handed it with its time in the script.
TEST(Timeline, PlaysAScriptFromALaterStart) {
    struct Handed final : session::Timeline::Target {
        std::vector<std::pair<std::int64_t, std::int64_t>>
            played; // the script's time, the window's
        session::Timeline* timeline = nullptr;
        void ticks(std::int64_t) override {}
        void perform(const Action&) override {}
        void play(const Action& action) override {
            played.emplace_back(action.ms, timeline->now());
        }
        void script_ended() override {}
    } handed;
    session::Timeline timeline(handed, session::tick_ms);
    handed.timeline = &timeline;
    const auto script = session::parse_script("0 press 3\n1200 release\n", keypad::variante_2);
    timeline.play(script, 5000);
    EXPECT_EQ(timeline.next_played(), 5000);
    timeline.run(4999);
    EXPECT_TRUE(handed.played.empty());
    timeline.run(6199);
    EXPECT_EQ(timeline.next_played(), 6200);
    timeline.run(6200);
    using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;
    EXPECT_EQ(handed.played, (Pairs{{0, 5000}, {1200, 6200}}));
    EXPECT_FALSE(timeline.playing());
}

INSTANTIATE_TEST_SUITE_P(Lateness, LateWindowTest, testing::ValuesIn(latenesses),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
