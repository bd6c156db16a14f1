// For the tests and the fuzzer: the desktop's driver and a board's session
// code at the two ends of a link, on one virtual clock. What one end sends
// reaches the other `delay` ms later. The test plays the program around the
// driver: actions at set moments, and a handler for each event, which may
// answer. A board that resets starts again as a new one. Another program may
// take the port in the middle, as after the first was interrupted.
#pragma once

#include "session/board_driver.h"
#include "session/board_session.h"
#include "session/fake_port.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace session {

class LinkedBoard final : public FakePort::Peer {
  public:
    using Ms = BoardDriver::Ms;
    using Action = std::function<void(BoardDriver&, Ms)>;
    using Handler = std::function<void(const BoardDriver::Event&, BoardDriver&, Ms)>;

    LinkedBoard(const keypad::Variante& variante, BoardDriver::Settings settings, Ms delay,
                FakePort::Flow flow = FakePort::Flow::held_back, std::size_t ring = 32)
        : port(ring, flow), variante_(variante), delay_(delay) {
        start_driver(std::move(settings), 0);
    }

    void at(Ms moment, Action action) { actions_.emplace(moment, std::move(action)); }
    // At `moment` the program is gone, and a new one with its own driver
    // takes the port: the events and the lines sent are the new one's from then.
    void program_starts(Ms moment, BoardDriver::Settings settings) {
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
    std::unique_ptr<BoardDriver> driver;
    Handler on_event;
    std::vector<BoardDriver::Event> events;
    std::vector<std::string> lines_sent;

  private:
    void start_driver(BoardDriver::Settings settings, Ms now) {
        settings.traffic = [this](bool sent, std::string_view line) {
            if (sent) lines_sent.emplace_back(line);
        };
        driver = std::make_unique<BoardDriver>(std::move(settings), now);
        events.clear();
        lines_sent.clear();
    }

    Ms next_moment() override {
        Ms moment = std::min(driver->deadline(), next_program_.first);
        const auto& written = port.written();
        if (delivered_ < written.size()) moment = std::min(moment, written[delivered_].ms + delay_);
        if (!actions_.empty()) moment = std::min(moment, actions_.begin()->first);
        return moment;
    }

    void act(Ms now) override {
        if (next_program_.first <= now) {
            start_driver(std::move(next_program_.second), now);
            next_program_.first = BoardDriver::never;
        }
        const auto& written = port.written();
        for (; delivered_ < written.size() && written[delivered_].ms + delay_ <= now; ++delivered_) {
            const std::size_t from = delivered_ == 0 ? 0 : written[delivered_ - 1].end;
            driver->received(std::string_view(port.output()).substr(from, written[delivered_].end - from), now);
        }
        while (!actions_.empty() && actions_.begin()->first <= now) {
            const Action action = std::move(actions_.begin()->second);
            actions_.erase(actions_.begin());
            action(*driver, now);
        }
        if (driver->deadline() <= now) driver->tick(now);
        BoardDriver::Event event;
        while (driver->next_event(event)) {
            events.push_back(event);
            if (on_event) on_event(event, *driver, now);
        }
        send_output(now);
    }

    void send_output(Ms now) {
        port.send(now + delay_, driver->output());
        driver->written(driver->output().size());
    }

    const keypad::Variante& variante_;
    Ms delay_;
    std::multimap<Ms, Action> actions_;
    std::pair<Ms, BoardDriver::Settings> next_program_{BoardDriver::never, {}};
    std::size_t delivered_ = 0;
};

} // namespace session
