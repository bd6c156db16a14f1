// board::now_ms(), sleep_until() and cycles() on a board's counter (clock.h).

#include "firmware/clock.h"
#include "firmware/board.h"
#include "firmware/irq.h"
#include "firmware/serial.h"
#include "session/text.h"

namespace {

std::uint64_t millis(std::uint64_t counts) {
    // divide() leaves the quotient in counts itself, so the part of a millisecond is dropped only
    // from this copy.
    session::divide(counts, board_clock::counts_per_ms);
    return counts;
}

} // namespace

namespace board {

std::uint32_t now_ms() {
    irq::Lock lock;
    return static_cast<std::uint32_t>(millis(board_clock::counts()));
}

void sleep_until(std::uint32_t ms, bool or_input) {
    for (;;) {
        // The lock is taken anew on each turn: leaving the turn unmasks, so the handler that ended
        // the sleep runs before the next look.
        irq::Lock lock;
        if (serial::reset_arrived() || (or_input && serial::waiting())) return;
        const std::uint64_t now = board_clock::counts();
        const std::uint64_t now_ms = millis(now);
        // The signed difference holds across the wrap: with ms 5 and now_ms 0xFFFFFFFB it is 10,
        // still ahead.
        const auto ahead_ms = static_cast<std::int32_t>(ms - static_cast<std::uint32_t>(now_ms));
        if (ahead_ms <= 0) return;
        // A moment past a minute is met by several wake-ups anyway.
        const std::uint64_t ahead =
            ahead_ms > 60'000 ? UINT64_MAX : (now_ms + ahead_ms) * board_clock::counts_per_ms - now;
        if (board_clock::wake_within(now, ahead)) irq::wait_for_interrupt();
    }
}

std::uint32_t cycles() {
    irq::Lock lock;
    return static_cast<std::uint32_t>(board_clock::counts());
}

} // namespace board
