// A window's or a page's clock: when each user action, each action of a
// played script and each tick of Tempo reaches the keypad, and the time it is
// stamped with.
//
// Times are whole milliseconds since the window (or the page's keypad) was
// created. A user's action
// is stamped with the moment it came, a script's action with its time in the
// script, and a tick with its place in Tempo's schedule: every tick_ms from
// the moment Tempo was last started. Whatever is due reaches the keypad in the
// order of those stamps, a tick before an action of the same millisecond, so
// the window runs a session as keypad-replay runs its recording: the same
// ticks between the same actions.
//
// Nothing is handed on while a step runs (an error box open, a lockout's wait
// between its turns): what falls due meanwhile waits for the step, and a
// lockout's wait takes one moment a turn, as the replay's virtual clock does.
// Outside a wait the ticks before an action go to the keypad as one run.
//
// It reads no clock and starts no timer: the window or the page gives it the
// time, and wakes it when next_tick() or next_played() falls due.
#pragma once

#include "session/action.h"

#include <cstddef>
#include <cstdint>
#include <vector>
#include <optional>
#include <span>
#include <string>

namespace session {

class Timeline {
  public:
    class Target {
      public:
        // `count` ticks of Tempo with nothing between them; the last one is now.
        virtual void ticks(std::int64_t count) = 0;
        // A user's action, then a script's: each runs its step before returning.
        virtual void perform(const session::Action& action) = 0;
        virtual void play(const session::Action& action) = 0;
        // The script's last action is about to be played.
        virtual void script_ended() = 0;

      protected:
        ~Target() = default;
    };

    Timeline(Target& target, std::int64_t tick_ms) : target_(target), tick_ms_(tick_ms) {}

    // Plays `script` with its time 0 at the window's time `from_ms`; it must
    // outlive the play. An empty script plays nothing. The target is handed
    // each action with its time in the script.
    void play(std::span<const session::Action> script, std::int64_t from_ms = 0);
    // Drops what is left of the script.
    void stop_playing() { played_ = script_.size(); }
    bool playing() const { return played_ < script_.size(); }

    void start_tempo();
    void stop_tempo() { tempo_running_ = false; }

    // The moment handled last: the time of what the window shows now.
    std::int64_t now() const { return now_; }
    // Inside a tick or an action, or while a step runs.
    bool busy() const { return depth_ > 0; }

    // A user's action, at the moment `action.ms` it came; its text is copied.
    void add(const session::Action& action);
    // Hands on everything due by `clock_ms`, unless busy.
    void run(std::int64_t clock_ms);
    // One turn of a lockout's wait: everything due at the first moment when
    // anything is due by `clock_ms`. False when nothing is due yet.
    bool turn(std::int64_t clock_ms);
    // The program ended: nothing more is handed on.
    void end() { ended_ = true; }

    // When the next tick or the script's next action falls due.
    std::optional<std::int64_t> next_tick() const;
    std::optional<std::int64_t> next_played() const;

  private:
    struct UserAction {
        session::Action action;
        std::string text; // a type's, which action.text views once handed on
    };
    // The window's time of the script's next action.
    std::int64_t played_ms() const { return script_start_ + script_[played_].ms; }
    // The time of the action to hand on next, when it is due by `clock_ms`.
    std::optional<std::int64_t> next_action(std::int64_t clock_ms) const;
    void hand_on_action();
    void ticks_until(std::int64_t ms);

    // Counts the handing on under way, nested ones too.
    class Depth {
      public:
        explicit Depth(int& depth) : depth_(++depth) {}
        ~Depth() { --depth_; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;

      private:
        int& depth_;
    };

    Target& target_;
    std::int64_t tick_ms_;
    std::int64_t now_ = 0;
    bool tempo_running_ = false;
    std::int64_t tick_at_ = 0; // Tempo's next tick
    std::span<const session::Action> script_;
    std::size_t played_ = 0;
    std::int64_t script_start_ = 0; // the window's time of the script's time 0
    std::vector<UserAction> user_; // a few at most: the queue is short
    int depth_ = 0;
    bool ended_ = false;
};

} // namespace session
