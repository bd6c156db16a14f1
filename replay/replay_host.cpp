/*
 * Plays timed actions against the keypad and prints what changes, each line stamped with the
 * virtual time now_. run() takes one action at a time, first letting the ticks due by then happen.
 * When the keypad waits during a lockout it calls process_pending_events(), which takes further
 * actions from the same source, so perform() can run inside itself. The loop and the nested turns
 * therefore share the read-ahead action, the clock and the count of actions done. Stopped unwinds
 * all of them when the replay must end at once.
 */
#include "replay/replay_host.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace replay {

namespace {
constexpr std::int64_t tick_ms = 100;
}

// Only a reference to out is kept, so the stream must outlive the host.
ReplayHost::ReplayHost(const keypad::Variante& variante, std::ostream& out)
    : keypad_(variante, *this), out_(out) {}

// One write a line: a replay prints hundreds of thousands of them.
void ReplayHost::print(std::string_view what, std::string_view detail) {
    // The longest 64-bit number takes 20 characters with its sign. to_chars() writes no
    // terminating zero, so the end pointer it returns marks the length.
    char time[24];
    line_.assign(time, std::to_chars(time, time + sizeof time, now_).ptr);
    line_ += ' ';
    line_ += what;
    line_ += detail;
    line_ += '\n';
    out_.write(line_.data(), std::streamsize(line_.size()));
}

// Can be called repeatedly: it reads at most one action ahead, and does not ask the source again
// once that has reported its end.
bool ReplayHost::peek() {
    if (!have_next_ && !input_ended_) {
        have_next_ = source_->next(next_);
        input_ended_ = !have_next_;
    }
    return have_next_;
}

// A copy: reading ahead inside a wait replaces next_ while the action runs.
Action ReplayHost::take() {
    // Needs a peek() that returned true just before. Clearing the flag lets the next peek()
    // overwrite next_.
    have_next_ = false;
    ++done_;
    return next_;
}

void ReplayHost::run(ActionSource& source) {
    source_ = &source;
    have_next_ = input_ended_ = false;
    done_ = 0;
    keypad_.Initialiser();
    try {
        while (peek()) {
            const Action action = take();
            // Ticks come before the action, including one due in the same millisecond, the same
            // order as within a wait.
            run_ticks_until(action.ms);
            perform(action);
            if (after_action) after_action();
            // Set by a quit performed inside a wait. By now the outermost action has returned, so
            // no keypad step is cut short.
            if (quit_held_) {
                print("quit");
                return;
            }
        }
    } catch (const Stopped&) {
    }
}

void ReplayHost::perform(const Action& action) {
    now_ = last_line_ms_ = action.ms;
    switch (action.kind) {
    case Kind::press: keypad_.press(*action.key, action.button); break;
    case Kind::release: keypad_.TOUCHE1MouseUp(); break;
    case Kind::type: set_text(keypad::Champ::PROGRAMME, action.text); break;
    case Kind::stop: keypad_.Initialiser(); break;
    case Kind::quit:
        // A positive waits_ means this action runs within a turn of a wait, with an outer step
        // unfinished, so the quit is only noted for run().
        if (waits_ > 0) {
            quit_held_ = true;
        } else {
            print("quit");
            throw Stopped{};
        }
        break;
    case Kind::sound_off: sound_on_ = false; break;
    case Kind::sound_on: sound_on_ = true; break;
    case Kind::idle: break;
    }
}

// Outside a wait nothing shows between lines, so a run of ticks only adds to
// the count; the last tick of the run sets delai_ecoule.
void ReplayHost::run_ticks_until(std::int64_t ms) {
    // With next_tick_ at 1100 and ms at 1350, ticks is 250 / 100 + 1 = 3, for 1100, 1200 and 1300.
    // The count gets 2, TempoTimer() runs for the third at 1300, and next_tick_ becomes 1400.
    if (!tempo_enabled_ || next_tick_ > ms) return;
    const std::int64_t ticks = (ms - next_tick_) / tick_ms + 1;
    now_ = next_tick_ + (ticks - 1) * tick_ms;
    next_tick_ += ticks * tick_ms;
    keypad_.etat.compteur_tempo += static_cast<double>(ticks - 1);
    keypad_.TempoTimer();
}

void ReplayHost::tick() {
    // Moved on before the keypad runs, so a restart of Tempo from within TempoTimer() sets the
    // final value.
    next_tick_ += tick_ms;
    keypad_.TempoTimer();
}

// One turn of a lockout's wait: everything due at the next moment when
// anything is due, the tick first, then that millisecond's lines in order.
void ReplayHost::process_pending_events() {
    std::int64_t moment = std::numeric_limits<std::int64_t>::max();
    if (tempo_enabled_) moment = next_tick_;
    if (peek()) moment = std::min(moment, next_.ms);
    // With no tick and no action to come, nothing can end the wait. The line carries the time of
    // the last action performed.
    if (moment == std::numeric_limits<std::int64_t>::max()) {
        now_ = last_line_ms_;
        print("locked");
        throw Stopped{};
    }
    ++waits_;
    now_ = moment;
    // Worked out before tick(), which changes next_tick_.
    const bool ticked = tempo_enabled_ && next_tick_ == moment;
    if (ticked) tick();
    const std::size_t first = done_;
    // Peeks afresh after each action, because perform() may have started a nested wait that took
    // the following ones.
    while (peek() && next_.ms == moment)
        perform(take());
    --waits_;
    if (after_turn) after_turn({moment, ticked, done_ - first});
}

void ReplayHost::set_text(keypad::Champ champ, std::string_view text) {
    switch (champ) {
    case keypad::Champ::PROGRAMME:
        if (programme_ == text) return;
        // Stored before the keypad is told, so a call made from within relay_changed() compares
        // with the new text.
        programme_ = text;
        keypad_.relay_changed();
        return;
    case keypad::Champ::Edit1:
        if (edit1_ == text) return;
        edit1_ = text;
        print("edit1 ", edit1_);
        return;
    case keypad::Champ::Edit2:
        if (edit2_ == text) return;
        edit2_ = text;
        print("edit2 ", edit2_);
        return;
    }
}

void ReplayHost::set_tempo_enabled(bool enabled) {
    // Only a start from rest sets the next tick. Started at 250, Tempo ticks at 350, and a second
    // start at 300 leaves that alone.
    if (enabled && !tempo_enabled_) next_tick_ = now_ + tick_ms;
    tempo_enabled_ = enabled;
}

void ReplayHost::set_image2_visible(bool visible) {
    if (image2_visible_ == visible) return;
    image2_visible_ = visible;
    print(visible ? "image2 shown" : "image2 hidden");
}

void ReplayHost::Bip(int n) {
    // With the sound off no cue line is printed. The exception carries the number that
    // report_error() reads.
    if (!sound_on_) throw keypad::ErreurSon(n, "sound cue " + std::to_string(n) + " is off");
    print("cue ", std::to_string(n));
}

void ReplayHost::report_error(const keypad::ErreurSon& error) {
    print("cue ", std::to_string(error.cue()) + " failed");
}

void ReplayHost::write_state() const {
    const keypad::EtatSaisie& e = keypad_.etat;
    auto line = [this](const char* name, auto value) {
        // The cast prints flags as 0 or 1 and cuts any fraction from a number.
        out_ << "state " << name << ' ' << static_cast<long long>(value) << '\n';
    };
    line("touche_appuyee", e.touche_appuyee);
    line("touche_memorisee", e.touche_memorisee);
    line("touche_validee", e.touche_validee);
    out_ << "state chiffres";
    for (int k = 0; k < keypad_.variante().N; ++k)
        out_ << ' ' << e.chiffres[k];
    out_ << '\n';
    line("rang", e.rang);
    line("code_saisi", e.code_saisi);
    line("code_demarrage", e.code_demarrage);
    line("nouveau_code", e.nouveau_code);
    line("mode_changement", e.mode_changement);
    line("ancien_code_valide", e.ancien_code_valide);
    line("delai_ecoule", e.delai_ecoule);
    line("compteur_tempo", e.compteur_tempo);
    line("duree_tempo", e.duree_tempo);
    line("nb_erreurs", e.nb_erreurs);
}

} // namespace replay
