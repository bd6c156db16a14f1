// A board's port on a virtual clock, for the tests and the fuzzer: input comes
// at set moments, held back while the receive ring is full as a UART's sender
// is, and the output is kept. It notices a board that sleeps for ever with
// bytes unread. Its clock may move by whole steps only, as a board's clock
// seen from a host that keeps it from running for a while: a sleep then ends
// at the first step past its moment.
#pragma once

#include "session/port.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace session {

class FakePort final : public Port {
  public:
    explicit FakePort(std::size_t ring_bytes = 32, std::int64_t clock_step_ms = 1)
        : ring_bytes_(ring_bytes), step_(clock_step_ms) {}

    // Bytes sent to the board at `ms`, after those sent before.
    void send(std::int64_t ms, std::string_view bytes) {
        for (const char c : bytes)
            wire_.push_back({std::max(ms, wire_.empty() ? ms : wire_.back().ms), c});
        arrive();
    }

    bool read(char& byte) override {
        if (ring_.empty()) return false;
        byte = ring_.front();
        ring_.pop_front();
        arrive();
        return true;
    }
    void write(std::string_view bytes) override {
        output_.append(bytes);
    }
    std::int64_t now_ms() override { return now_; }
    bool sleep_until(std::int64_t ms, bool or_input) override {
        for (bool slept = false;; slept = true) {
            if (or_input && !ring_.empty()) return true;
            if (now_ >= ms) {
                timed_wakeups_ += slept;
                return true;
            }
            const std::int64_t next = wire_.empty() || ring_.size() >= ring_bytes_ ? never : wire_.front().ms;
            const std::int64_t until = std::min(ms, or_input ? next : never);
            if (until == never) {
                // Nothing can wake it: with bytes unread, that is a board stuck.
                if (!ring_.empty() || !wire_.empty()) stalled_ = true;
                return false;
            }
            now_ = std::max(now_, (until + step_ - 1) / step_ * step_);
            arrive();
        }
    }
    void engine_relay(bool on) override { relay_ = on; }
    void buzzer_cue(int) override {}

    const std::string& output() const { return output_; }
    bool stalled() const { return stalled_; }
    // Sleeps that ended on their moment, not on input.
    std::size_t timed_wakeups() const { return timed_wakeups_; }
    bool relay() const { return relay_; }
    // Bytes sent that the board has not read.
    std::size_t unread() const { return ring_.size() + wire_.size(); }
    void advance_to(std::int64_t ms) {
        now_ = std::max(now_, ms);
        arrive();
    }

  private:
    struct Byte {
        std::int64_t ms;
        char c;
    };
    // The bytes whose moment has come, as far as the ring takes them.
    void arrive() {
        while (!wire_.empty() && wire_.front().ms <= now_ && ring_.size() < ring_bytes_) {
            ring_.push_back(wire_.front().c);
            wire_.pop_front();
        }
    }

    std::size_t ring_bytes_;
    std::int64_t step_;
    std::deque<Byte> wire_;
    std::deque<char> ring_;
    std::string output_;
    std::int64_t now_ = 0;
    bool stalled_ = false;
    std::size_t timed_wakeups_ = 0;
    bool relay_ = false;
};

} // namespace session
