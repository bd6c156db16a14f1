/*
 * Drives the keypad from a script and writes its effects as stamped lines. run() steps the clock,
 * which calls ticks() and perform(); the keypad then calls back into the output methods. In a
 * lockout's wait process_pending_events() turns the same clock from inside the keypad's call, so
 * these calls can nest.
 */
#include "session/script_host.h"

namespace session {

void OutputHost::show_text(keypad::Champ champ, std::string_view text) {
    if (champ == keypad::Champ::PROGRAMME) return; // hidden: no line
    out_.text(stamp(), champ, text);
}

void OutputHost::show_image2(bool visible) {
    engine_relay(visible);
    out_.image2(stamp(), visible);
}

void OutputHost::report_error(int n) {
    out_.cue(stamp(), n, true);
}

void OutputHost::end_program() {
    say(link::Word::quit);
    ended_ = true;
}

bool OutputHost::locked() {
    say(link::Word::locked);
    ended_ = true;
    return false;
}

void ScriptHost::run(ActionSource& source) {
    // The clock must exist before Initialiser(), since stamp() reads it for any line written
    // there.
    clock_.emplace(source, static_cast<ScriptClock::Target&>(*this));
    keypad_.Initialiser();
    while (!ended_ && clock_->step() && !keypad_.stopped())
        after_action();
}

void ScriptHost::ticks(std::int64_t count) {
    moment(clock_->now());
    work_starts();
    keypad_.ticks(count);
    work_ends(Work::ticks);
}

void ScriptHost::perform(const Action& action) {
    moment(action.ms);
    if (action.kind != Kind::release) return apply(keypad_, action, sound_on_);
    work_starts();
    // Set before apply(), because a lockout's wait starting inside it ends the work through
    // process_pending_events(); the call below then finds the flag cleared, and work_ends() runs
    // once.
    in_release_ = true;
    apply(keypad_, action, sound_on_);
    end_release();
}

// A release's work ends where the keypad yields: at its end, or where it
// starts a lockout's wait.
void ScriptHost::end_release() {
    if (!in_release_) return;
    in_release_ = false;
    work_ends(Work::release);
}

bool ScriptHost::Bip(int n) {
    if (!sound_on_) return false;
    cue_started(n);
    out_.cue(clock_->now(), n, false);
    return true;
}

bool ScriptHost::process_pending_events() {
    end_release();
    if (!clock_->turn(&turn_)) return locked();
    after_turn(turn_);
    return true;
}

} // namespace session
