/*
 * Writes the keypad's effects as output lines stamped by the derived class, and hands user actions
 * to session::apply with the sound setting; quitting and locking both raise ended_.
 */
#include "firmware/host.h"

#include "firmware/board.h"
#include "firmware/output.h"

void BoardHost::apply(const session::Action& action) {
    session::apply(keypad_, action, sound_on_);
}

void BoardHost::show_text(keypad::Champ champ, std::string_view text) {
    output::text(stamp(), champ, text);
}

void BoardHost::show_image2(bool visible) {
    board::engine_relay(visible);
    say(visible ? "image2 shown" : "image2 hidden");
}

void BoardHost::report_error(int n) {
    output::cue(stamp(), n, true);
}

void BoardHost::end_program() {
    say("quit");
    ended_ = true;
}

// The false it returns lets a wait end with `handle_next(true) || locked()`.
bool BoardHost::locked() {
    say("locked");
    ended_ = true;
    return false;
}

void BoardHost::say(std::string_view what) {
    output::line(stamp(), what);
}
