// A board's port on a virtual clock, for the tests and the fuzzer: input comes
// at set moments and the output is kept. Input is held back while the receive
// ring is full, as QEMU holds its sender back; or, on a lossy port, as on a
// serial line at the link's baud rate with no flow control, it comes as many
// bytes a millisecond as the line carries (11 at 115,200 baud), and what the
// ring cannot take is lost and counted as an overrun. It notices a board that
// sleeps for ever with bytes unread. Its clock may move by whole steps only,
// as a board's clock seen from a host that keeps it from running for a while:
// a sleep then ends at the first step past its moment.
//
// The other end may be played on the same clock (a Peer): it acts at its own
// moments while the board sleeps, and its input is over once `until` passes.
// A reset line resets the board as it arrives (link::ResetWatch), as a
// board's receive interrupt does: the port ends its input and drops the
// output from then on, so that the session unwinds, in no time (the session's
// clock runs ahead to the end of each of its waits meanwhile, the port's
// stands), and restart() gives the next board a fresh port.
#pragma once

#include "session/boards.h"
#include "session/link.h"
#include "session/port.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace session {

class FakePort final : public link::Sink {
  public:
    enum class Flow { held_back, lossy };
    explicit FakePort(std::size_t ring_bytes = 32, Flow flow = Flow::held_back,
                      std::int64_t clock_step_ms = 1)
        : ring_bytes_(ring_bytes), flow_(flow), step_(clock_step_ms) {}

    class Peer {
      public:
        // The next moment it acts at, never when it has nothing to do.
        virtual std::int64_t next_moment() = 0;
        virtual void act(std::int64_t now) = 0;

      protected:
        ~Peer() = default;
    };
    void attach(Peer* peer, std::int64_t until) {
        peer_ = peer;
        peer_until_ = until;
    }

    // Bytes sent to the board at `ms`, after those sent before; lost while it resets.
    void send(std::int64_t ms, std::string_view bytes) {
        if (reset_) return;
        for (const char c : bytes) {
            std::int64_t at = std::max(ms, line_ms_);
            if (flow_ == Flow::lossy && at == line_ms_ && line_bytes_ >= bytes_per_ms) ++at;
            if (at != line_ms_) line_bytes_ = 0;
            line_ms_ = at;
            ++line_bytes_;
            wire_.push_back({at, c});
        }
        arrive();
    }

    bool read(char& byte) {
        if (ring_.empty() || reset_) return false;
        byte = ring_.front();
        ring_.pop_front();
        arrive();
        return true;
    }
    void write(std::string_view bytes) override {
        if (reset_) return;
        output_.append(bytes);
        written_.push_back({now_, output_.size()});
    }
    BoardMs now_ms() { return static_cast<BoardMs>(now_ + unwound_); }
    bool sleep_until(BoardMs moment, bool or_input) {
        const std::int64_t ms = on_own_clock(moment);
        if (reset_) {
            if (ms != never) unwound_ = std::max(unwound_, ms - now_);
            return false;
        }
        for (bool slept = false;; slept = true) {
            if (or_input && !ring_.empty()) return true;
            if (now_ >= ms) {
                timed_wakeups_ += slept;
                return true;
            }
            // Bytes come meanwhile, whether or not they end the sleep, as a
            // receive interrupt takes them: a reset among them acts at once.
            const std::int64_t next = wire_.empty() || ring_.size() >= ring_bytes_ ? never : wire_.front().ms;
            const std::int64_t until = std::min(ms, next);
            if (peer_acts_by(until)) {
                if (reset_) return false;
                continue;
            }
            if (peer_done() && or_input && wire_.empty() && ring_.empty()) {
                // The input is over, after this sleep.
                if (ms != never) advance(ms);
                return false;
            }
            if (until == never) {
                // Nothing can wake it: with bytes unread, that is a board stuck.
                if (!ring_.empty() || !wire_.empty()) stalled_ = true;
                return false;
            }
            advance(until);
            if (reset_) return false;
        }
    }
    void engine_relay(bool on) { relay_ = on; }
    void buzzer_cue(int) {}
    ReceiveErrors receive_errors() { return {lost_, 0}; }
    std::uint32_t cycles() { return 0; }
    void hold_interrupts(bool) {}
    std::size_t deepest_stack() { return 0; }

    const std::string& output() const { return output_; }
    // When the output up to each end offset was written.
    struct Written {
        std::int64_t ms;
        std::size_t end;
    };
    const std::deque<Written>& written() const { return written_; }
    bool stalled() const { return stalled_; }
    // Sleeps that ended on their moment, not on input.
    std::size_t timed_wakeups() const { return timed_wakeups_; }
    bool relay() const { return relay_; }
    // Bytes sent that the board has not read.
    std::size_t unread() const { return ring_.size() + wire_.size(); }
    // Bytes a lossy port lost.
    std::uint32_t lost() const { return lost_; }
    int resets() const { return resets_; }
    // When the board last reset, -1 before it ever did.
    std::int64_t last_reset_ms() const { return last_reset_ms_; }
    bool was_reset() const { return reset_; }
    // A reset board starts again, with nothing received yet.
    void restart() {
        reset_ = false;
        unwound_ = 0;
        watch_ = {};
    }

  private:
    // A moment of the board's clock on the port's, which does not wrap; the
    // longest sleep is one without end.
    std::int64_t on_own_clock(BoardMs moment) {
        const auto ahead = static_cast<std::int32_t>(moment - now_ms());
        return ahead == std::int32_t{longest_sleep} ? never : now_ + unwound_ + ahead;
    }

    struct Byte {
        std::int64_t ms;
        char c;
    };
    // The bytes whose moment has come, as far as the ring takes them; a reset
    // line resets the board as it comes, as a board's receive interrupt sees it.
    void arrive() {
        while (!reset_ && !wire_.empty() && wire_.front().ms <= now_) {
            const char c = wire_.front().c;
            const bool taken = ring_.size() < ring_bytes_;
            if (!taken && flow_ == Flow::held_back) break;
            wire_.pop_front();
            if (!taken) {
                ++lost_;
                continue;
            }
            ring_.push_back(c);
            if (watch_.arrived(c)) reset();
        }
    }
    void reset() {
        last_reset_ms_ = now_;
        reset_ = true;
        ++resets_;
        ring_.clear();
        wire_.clear();
        relay_ = false;
    }
    void advance(std::int64_t ms) {
        now_ = std::max(now_, (ms + step_ - 1) / step_ * step_);
        arrive();
    }
    bool peer_done() {
        return peer_ && (now_ >= peer_until_ || peer_->next_moment() >= peer_until_);
    }
    // The peer acts first when its moment comes no later than `until`.
    bool peer_acts_by(std::int64_t until) {
        if (!peer_ || now_ >= peer_until_) return false;
        const std::int64_t moment = std::max(now_, peer_->next_moment());
        if (moment > until || moment >= peer_until_) return false;
        advance(moment);
        peer_->act(now_);
        return true;
    }

    static constexpr int bytes_per_ms = int(boards::bytes_per_ms);
    static constexpr std::int64_t never = INT64_MAX;

    std::size_t ring_bytes_;
    Flow flow_;
    std::int64_t step_;
    std::int64_t line_ms_ = 0; // when the last byte sent comes
    int line_bytes_ = 0;       // bytes that come then
    std::deque<Byte> wire_;
    std::deque<char> ring_;
    std::string output_;
    std::deque<Written> written_;
    std::int64_t now_ = 0;
    std::int64_t unwound_ = 0; // the clock of a session that unwinds after a reset, ahead
    bool stalled_ = false;
    std::size_t timed_wakeups_ = 0;
    bool relay_ = false;
    bool reset_ = false;
    link::ResetWatch watch_;
    int resets_ = 0;
    std::int64_t last_reset_ms_ = -1;
    std::uint32_t lost_ = 0;
    Peer* peer_ = nullptr;
    std::int64_t peer_until_ = 0;
};

} // namespace session
