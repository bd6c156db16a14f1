#include "session/front_end.h"

#include "session/text.h"

namespace session {

std::string with_period(std::string message) {
    // A UTF-8 byte of a character past ASCII is no sign: it counts as above '.'.
    if (message.empty() || static_cast<unsigned char>(message.back()) <= '.') return message;
    return message + '.';
}

FrontEnd::FrontEnd(const keypad::Variante& variante, Face& face, std::int64_t tick_ms,
                   EventClock* clock)
    : keypad_(variante, *this), face_(face), clock_(clock),
      stamp_([this] { return timeline_.now(); }), timeline_(*this, tick_ms) {}

void FrontEnd::use_input(KeypadInput& input, Stamp stamp) {
    input_ = &input;
    stamp_ = std::move(stamp);
}

void FrontEnd::record_to(LineWriter& file) {
    recording_ = std::make_unique<RecordingInput>(*input_, file, stamp_);
    input_ = recording_.get();
}

void FrontEnd::trace_to(LineWriter& file) {
    trace_ = std::make_unique<Trace>(file, stamp_);
}

void FrontEnd::act(Action action) {
    if (clock_) return perform(action); // a test's clock: at once
    action.ms = face_.now();
    timeline_.add(action);
    run();
}

// While a step runs, what falls due waits for it: the step hands it on once over.
void FrontEnd::run() {
    if (timeline_.busy()) return;
    timeline_.run(face_.now());
    arm();
}

void FrontEnd::arm() {
    face_.arm_timers(timeline_.next_tick(), timeline_.next_played());
}

void FrontEnd::play(std::span<const Action> script, std::int64_t from_ms) {
    timeline_.play(script, from_ms);
    arm();
}

bool FrontEnd::stop_playing() {
    if (!timeline_.playing()) return false;
    timeline_.stop_playing();
    face_.script_ended();
    arm();
    if (held_) { // as the hand that held it would
        Action release;
        release.kind = Kind::release;
        act(release);
    }
    return true;
}

void FrontEnd::perform(const Action& action) {
    switch (action.kind) {
    case Kind::press: input_->press(*action.key, action.button); return;
    case Kind::release:
        held_ = nullptr;
        face_.show_played(action, nullptr);
        input_->release();
        return;
    case Kind::type: input_->typed(action.text); return;
    case Kind::stop: input_->stop(); return;
    case Kind::quit: input_->quit(); return;
    case Kind::sound_off:
    case Kind::sound_on: sound_on_ = action.kind == Kind::sound_on; return;
    case Kind::idle: return;
    }
}

// What the user would see of the same action by hand, then the action: on a
// board, at its time in the script.
void FrontEnd::play(const Action& action) {
    if (action.kind == Kind::press)
        held_ = action.button == keypad::Bouton::gauche ? action.key : nullptr;
    if (action.kind != Kind::release) face_.show_played(action, held_);
    input_->play_at(action.ms);
    perform(action);
    input_->play_at(std::nullopt);
}

void FrontEnd::script_ended() {
    face_.script_ended();
}

void FrontEnd::show_text(keypad::Champ champ, std::string_view text) {
    if (trace_) trace_->text(champ, text);
    face_.show_text(champ, text);
}

void FrontEnd::start_tempo() {
    if (clock_) return clock_->start_tempo();
    timeline_.start_tempo();
    arm();
}

void FrontEnd::stop_tempo() {
    if (clock_) return clock_->stop_tempo();
    timeline_.stop_tempo();
    arm();
}

void FrontEnd::show_image2(bool visible) {
    if (trace_) trace_->image2(visible);
    face_.show_image2(visible);
}

bool FrontEnd::Bip(int n) {
    if (!sound_on_) {
        TextBuffer<64> why;
        why.add("Le son ").number(n).add(" n'a pas été joué : le script a coupé le son");
        cue_error_ = why.view();
        return false;
    }
    if (!face_.play_cue(n, cue_error_)) return false;
    if (trace_) trace_->cue(n, false);
    return true;
}

// One turn of the lockout's wait: sleeps until something falls due instead of
// spinning, which changes nothing visible since only an event can end the wait.
bool FrontEnd::process_pending_events() {
    if (clock_) return clock_->wait_for_events();
    while (!timeline_.turn(face_.now())) {
        arm();
        if (!face_.wait_for_events()) return false;
    }
    return true;
}

void FrontEnd::release_mouse() {
    held_ = nullptr;
    face_.release_mouse();
}

void FrontEnd::report_error(int n) {
    if (trace_) trace_->cue(n, true);
    face_.show_error(with_period(cue_error_));
}

void FrontEnd::end_program() {
    if (trace_) trace_->quit();
    timeline_.end();
    arm();
    face_.end_program();
}

} // namespace session
