#include "session/replay_host.h"

#include "session/state.h"

#include <charconv>

namespace session {

ReplayHost::ReplayHost(const keypad::Variante& variante, std::ostream& out)
    : keypad_(variante, *this), out_(out) {
    line_.reserve(2 * 256); // no output line is longer: nothing to allocate while replaying
}

// One write a line: a replay prints hundreds of thousands of them.
void ReplayHost::print(std::string_view what, std::string_view detail) {
    char time[24];
    line_.assign(time, std::to_chars(time, time + sizeof time, clock_->now()).ptr);
    line_ += ' ';
    line_ += what;
    line_ += detail;
    line_ += '\n';
    out_.write(line_.data(), std::streamsize(line_.size()));
}

void ReplayHost::run(ActionSource& source) {
    clock_.emplace(source, static_cast<ScriptClock::Target&>(*this));
    keypad_.Initialiser();
    while (!ended_ && clock_->step() && !keypad_.stopped())
        if (after_action) after_action();
}

void ReplayHost::perform(const Action& action) {
    apply(keypad_, action, sound_on_);
}

bool ReplayHost::process_pending_events() {
    Turn turn;
    if (!clock_->turn(&turn)) {
        print("locked");
        return false;
    }
    if (after_turn) after_turn(turn);
    return true;
}

void ReplayHost::show_text(keypad::Champ champ, std::string_view text) {
    if (champ == keypad::Champ::Edit1) print("edit1 ", text);
    if (champ == keypad::Champ::Edit2) print("edit2 ", text);
}

void ReplayHost::show_image2(bool visible) {
    print(visible ? "image2 shown" : "image2 hidden");
}

bool ReplayHost::Bip(int n) {
    if (!sound_on_) return false;
    const char digit[] = {char('0' + n)};
    print("cue ", {digit, 1});
    return true;
}

void ReplayHost::report_error(int n) {
    const char text[] = {char('0' + n), ' ', 'f', 'a', 'i', 'l', 'e', 'd'};
    print("cue ", {text, sizeof text});
}

void ReplayHost::end_program() {
    print("quit");
    ended_ = true;
}

void ReplayHost::write_state() const {
    session::write_state(
        keypad_,
        [](void* out, std::string_view line) {
            static_cast<std::ostream*>(out)->write(line.data(), std::streamsize(line.size())).put('\n');
        },
        &out_);
}

} // namespace session
