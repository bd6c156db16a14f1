// For the tests and the fuzzer: the desktop's panel (the one the programs
// use) and a board's session code at the two ends of a link, on one virtual
// clock. What one end sends reaches the other `delay` ms later. The test plays
// the program around the panel: actions at set moments, a keypad::Host for a
// panel that plays the cues, and a handler for each line. A board that resets
// starts again as a new one. Another program may take the port in the
// middle, as after the first was interrupted.
#pragma once

#include "session/board_panel.h"
#include "session/board_session.h"
#include "session/fake_port.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace session {

// A window's host that shows nothing, plays every cue and closes every box at once.
class PlayingWindow final : public keypad::Host {
  public:
    void show_text(keypad::Champ, std::string_view) override {}
    void show_image2(bool) override {}
    bool Bip(int) override { return true; }
    void report_error(int) override {}
    void end_program() override {}
    void release_mouse() override {}
    void start_tempo() override {}
    void stop_tempo() override {}
    bool process_pending_events() override { return false; }
};

class LinkedBoard final : public FakePort::Peer, public BoardPanel::Listener {
  public:
    using Ms = BoardPanel::Ms;
    using Action = std::function<void(BoardPanel&, Ms)>;
    using Handler = std::function<void(const BoardDriver::Event&, BoardPanel&, Ms)>;

    LinkedBoard(const keypad::Variante& variante, BoardPanel::Settings settings, Ms delay,
                FakePort::Flow flow = FakePort::Flow::held_back, std::size_t ring = 32,
                keypad::Host* host = nullptr)
        : port(ring, flow), variante_(variante), delay_(delay), host_(host) {
        start_panel(settings, 0);
    }

    void at(Ms moment, Action action) { actions_.emplace(moment, std::move(action)); }
    // At `moment` the program is gone, and a new one with its own panel takes
    // the port: what is told and sent is the new one's from then.
    void program_starts(Ms moment, BoardPanel::Settings settings) {
        next_program_ = {moment, std::move(settings)};
    }

    // Runs until `until`; then the board's input is over, and it ends.
    void run(Ms until) {
        port.attach(this, until);
        send_output(0);
        auto board = std::make_unique<Board<FakePort>>(port, variante_);
        board->start();
        for (;;) {
            const bool more = board->run_session();
            if (port.was_reset()) {
                port.restart();
                board = std::make_unique<Board<FakePort>>(port, variante_);
                board->start();
            } else if (!more) {
                break;
            }
        }
    }

    FakePort port;
    std::unique_ptr<BoardPanel> panel;
    // Told of each line of the session, after it is recorded, and of its start.
    Handler on_line;
    Action on_started;
    // What the panel told: the session's lines, and the rest, a line each.
    std::string lines, other;
    std::vector<std::string> lines_sent;
    bool began = false, over = false;
    Ms over_at = -1; // when the session ended
    std::optional<BoardPanel::Failure> failure;

  private:
    void start_panel(const BoardPanel::Settings& settings, Ms now) {
        lines.clear();
        other.clear();
        lines_sent.clear();
        began = over = false;
        failure.reset();
        panel = std::make_unique<BoardPanel>(settings, host_, *this, now);
    }

    // --- the panel's listener ---
    void started() override {
        began = true;
        if (on_started) on_started(*panel, now_);
    }
    void line(const BoardDriver::Event& event) override {
        lines += event.line + '\n';
        if (on_line) on_line(event, *panel, now_);
    }
    void cost(const BoardPanel::Cost& cost) override {
        lines += "cost " + std::string(cost.what) + ' ' + std::to_string(cost.calls) + '\n';
    }
    void lagging(Ms lag, Ms worst) override {
        other += "lag " + std::to_string(lag) + " worst " + std::to_string(worst) + '\n';
    }
    void warned(const BoardPanel::Warning& w) override {
        other += "warning " + std::to_string(int(w.why)) + ' ' + std::to_string(w.number) + ' ' + w.line + '\n';
    }
    void cue_failed(int n, BoardDriver::CueFailure why) override {
        other += "cue " + std::to_string(n) + " failed " + std::to_string(int(why)) + '\n';
    }
    void failed(const BoardPanel::Failure& f) override {
        failure = f;
        other += "failed " + std::to_string(int(f.why)) + ' ' + std::to_string(f.number) + ' ' + f.line + '\n';
    }
    void ended() override {
        over = true;
        over_at = now_;
    }
    void traffic(bool sent, std::string_view line) override {
        if (sent) lines_sent.emplace_back(line);
    }

    // --- the clock's peer ---
    Ms next_moment() override {
        Ms moment = std::min(panel->deadline(), next_program_.first);
        const auto& written = port.written();
        if (delivered_ < written.size()) moment = std::min(moment, written[delivered_].ms + delay_);
        if (!actions_.empty()) moment = std::min(moment, actions_.begin()->first);
        return moment;
    }

    void act(Ms now) override {
        now_ = now;
        if (next_program_.first <= now) {
            start_panel(next_program_.second, now);
            next_program_.first = BoardPanel::Ms(BoardDriver::never);
        }
        const auto& written = port.written();
        for (; delivered_ < written.size() && written[delivered_].ms + delay_ <= now; ++delivered_) {
            const std::size_t from = delivered_ == 0 ? 0 : written[delivered_ - 1].end;
            panel->received(std::string_view(port.output()).substr(from, written[delivered_].end - from), now);
        }
        while (!actions_.empty() && actions_.begin()->first <= now) {
            const Action action = std::move(actions_.begin()->second);
            actions_.erase(actions_.begin());
            action(*panel, now);
        }
        if (panel->deadline() <= now) panel->tick(now);
        send_output(now);
    }

    void send_output(Ms now) {
        port.send(now + delay_, panel->output());
        panel->written(panel->output().size());
    }

    const keypad::Variante& variante_;
    Ms delay_;
    keypad::Host* host_;
    std::multimap<Ms, Action> actions_;
    std::pair<Ms, BoardPanel::Settings> next_program_{BoardDriver::never, {}};
    std::size_t delivered_ = 0;
    Ms now_ = 0;
};

} // namespace session
