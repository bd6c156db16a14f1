// libFuzzer target: any sequence of timed user actions, replayed on the virtual
// clock in both variants, with the keypad's invariants checked after every event.
//
// The input is decoded as in fuzz/events.h.

#include "keypad/keypad.h"
#include "fuzz/events.h"
#include "session/replay_host.h"
#include "session/script.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using keypad::EtatSaisie;
using keypad::Variante;
using session::Action;
using session::Kind;
using session::ReplayHost;

// Hands every finished output line to the checker, at the moment it is written.
class LineWatcher : public std::streambuf {
  public:
    template <class F> explicit LineWatcher(F on_line) : on_line_(std::move(on_line)) {}

  protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return 0;
        if (c != '\n') {
            line_ += static_cast<char>(c);
        } else {
            on_line_(line_);
            line_.clear();
        }
        return c;
    }

  private:
    std::function<void(const std::string&)> on_line_;
    std::string line_;
};

// Checks the keypad at every moment the replay shows it: each output line, each
// top-level action and each turn of a lockout's wait.
class Checker {
  public:
    Checker(const ReplayHost& host, const Variante& v, std::span<const Action> actions)
        : host_(host), v_(v), actions_(actions) {
        // run() starts with the engine stop: the factory code, nothing else.
        seen_.code_demarrage = v.code_usine;
    }

    void on_line(const std::string& line) {
        const EtatSaisie& e = state();
        // Only a judged code equal to the start code may power the engine.
        if (line.ends_with(" image2 shown") && !just_judged(e.code_demarrage))
            fail("engine shown powered after a code other than the start code " +
                 std::to_string(e.code_demarrage));
        observe();
    }

    void after_action() {
        check_rang();
        observe();
    }

    void after_turn(const ReplayHost::Turn& turn) {
        check_rang();
        if (!turn.ticked && turn.actions == 0) fail("a wait's turn handled nothing");
        // Only actions can restart Tempo: a run of bare ticks must end the wait in time.
        if (turn.actions == 0 && host_.actions_done() == ticks_done_) {
            if (turn.moment <= last_tick_ms_) fail("a wait's turn did not move the clock");
            if (++bare_ticks_ > 301) fail("a wait went on for more than 301 ticks of Tempo");
        } else {
            bare_ticks_ = turn.actions == 0 ? 1 : 0;
        }
        ticks_done_ = host_.actions_done();
        last_tick_ms_ = turn.moment;
        observe();
    }

  private:
    const EtatSaisie& state() const { return host_.keypad().etat(); }

    // The code that the slots hold, as a completed code is computed.
    std::uint16_t slots_code() const {
        std::uint16_t code = 0;
        for (int k = 0; k < v_.N; ++k)
            code += static_cast<std::uint16_t>(static_cast<std::uint16_t>(state().chiffres[k]) *
                                               std::uint32_t{v_.valeurs_position[k]});
        return code;
    }

    // A code judged now is either just completed from the slots, or was left
    // pending by a failed cue and seen before: at the previous moment, or the one
    // before it when the judgement already showed "moteur alimenté".
    bool just_judged(std::uint16_t code) const {
        return (state().rang == 0 && slots_code() == code) ||
               (code != 0 && (seen_.code_saisi == code || pending_before_ == code));
    }

    bool stopped_since_seen() const {
        for (std::size_t i = seen_done_; i < host_.actions_done() && i < actions_.size(); ++i)
            if (actions_[i].kind == Kind::stop) return true;
        return false;
    }

    void check_rang() const {
        if (state().rang < 0 || state().rang >= v_.N)
            fail("rang " + std::to_string(state().rang) + " out of 0.." + std::to_string(v_.N - 1));
    }

    void observe() {
        const EtatSaisie& e = state();
        // A count that went past 127 would wrap below its last value.
        if (e.nb_erreurs < seen_.nb_erreurs) fail("nb_erreurs decreased");
        if (stopped_since_seen()) proven_ = false;

        if (e.ancien_code_valide && !seen_.ancien_code_valide) {
            if (!e.mode_changement || !just_judged(e.code_demarrage))
                fail("current code taken as proven without being entered");
            proven_ = true;
        }
        if (e.nouveau_code != seen_.nouveau_code && !(proven_ && just_judged(e.nouveau_code)))
            fail("new code " + std::to_string(e.nouveau_code) + " recorded without proof");
        if (e.code_demarrage != seen_.code_demarrage) {
            const bool reset = e.code_demarrage == v_.code_usine && stopped_since_seen();
            const bool confirmed =
                proven_ && e.code_demarrage == e.nouveau_code && just_judged(e.nouveau_code);
            if (!reset && !confirmed)
                fail("start code changed from " + std::to_string(seen_.code_demarrage) + " to " +
                     std::to_string(e.code_demarrage));
        }
        if (!e.mode_changement || !e.ancien_code_valide) proven_ = false;
        pending_before_ = seen_.code_saisi;
        seen_ = e;
        seen_done_ = host_.actions_done();
    }

    [[noreturn]] void fail(const std::string& what) const {
        std::fprintf(stderr, "invariant broken in variant %d: %s\nscript so far:\n", v_.numero,
                     what.c_str());
        for (std::size_t i = 0; i < host_.actions_done() && i < actions_.size(); ++i)
            std::fprintf(stderr, "%s\n", session::format_line(actions_[i]).c_str());
        std::abort();
    }

    const ReplayHost& host_;
    const Variante& v_;
    std::span<const Action> actions_;
    EtatSaisie seen_;
    std::uint16_t pending_before_ = 0; // code_saisi at the moment before seen_
    std::size_t seen_done_ = 0;
    bool proven_ = false; // the current code was entered in this change procedure
    std::size_t ticks_done_ = 0;
    std::int64_t last_tick_ms_ = -1;
    int bare_ticks_ = 0;
};

void replay_in(const Variante& variante, std::span<const std::uint8_t> data) {
    const std::vector<Action> actions = fuzz::decode_events(data, variante);
    // Turns a crash input into a script for keypad-replay and a regression test.
    static const bool print_script = std::getenv("PRINT_SCRIPT") != nullptr;
    if (print_script) {
        std::fprintf(stderr, "# variant %d\n", variante.numero);
        for (const Action& action : actions)
            std::fprintf(stderr, "%s\n", session::format_line(action).c_str());
    }
    // The same session written as a script reads back the same: the parser's side.
    std::string script;
    for (const Action& action : actions)
        script += session::format_line(action) + '\n';
    const std::vector<Action> parsed = session::parse_script(script, variante);
    const auto same = [](const Action& a, const Action& b) {
        return a.ms == b.ms && a.kind == b.kind && a.key == b.key && a.text == b.text &&
               (a.kind != Kind::press || a.button == b.button);
    };
    if (!std::equal(actions.begin(), actions.end(), parsed.begin(), parsed.end(), same)) {
        std::fprintf(stderr, "script does not read back:\n%s", script.c_str());
        std::abort();
    }
    Checker* checker = nullptr;
    LineWatcher watcher([&](const std::string& line) { checker->on_line(line); });
    std::ostream out(&watcher);
    ReplayHost host(variante, out);
    Checker check(host, variante, actions);
    checker = &check;
    host.after_each_action = [&] { check.after_action(); };
    host.after_each_turn = [&](const ReplayHost::Turn& turn) { check.after_turn(turn); };
    session::ActionList source(actions);
    host.run(source);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    replay_in(keypad::variante_1, bytes);
    replay_in(keypad::variante_2, bytes);
    return 0;
}
