// The boards' millisecond clock on the core's SysTick timer, for the boards
// whose chip has one: SysTick counts whole milliseconds, a period of 1 to
// max_period_ms at a time, so that a long sleep wakes the core once every few
// hundred milliseconds instead of every millisecond. Periods start and end on
// whole milliseconds.

#include "firmware/board.h"
#include "chip.h"
#include "firmware/irq.h"
#include "firmware/systick_clock.h"
#include "session/text.h"

namespace {

using namespace cortex_m;

constexpr std::uint32_t cycles_per_ms = chip::core_clock_hz / 1000;
static_assert(cycles_per_ms <= UINT16_MAX, "the milliseconds are divided out in 16-bit limbs");
constexpr std::uint32_t max_period_ms = 0x1000000 / cycles_per_ms; // 24-bit counter

// When the running period began: two halves, so that the interrupt needs no
// more registers than the core saves for it.
volatile std::uint32_t period_start_low = 0, period_start_high = 0;
volatile std::uint32_t period_ms = 1;       // the running period
volatile std::uint32_t next_period_ms = 1;  // in the reload register: the one after

// Interrupts masked, as everywhere these are used outside the interrupt.
std::uint64_t period_start() {
    return (std::uint64_t{period_start_high} << 32) | period_start_low;
}
void set_period_start(std::uint64_t ms) {
    period_start_low = static_cast<std::uint32_t>(ms);
    period_start_high = static_cast<std::uint32_t>(ms >> 32);
}

// Cycles since init, with interrupts masked; a wrap whose interrupt is still pending counts.
std::uint64_t cycles_masked() {
    const bool pending_before = reg(SCB_ICSR) & SCB_ICSR_PENDSTSET;
    std::uint32_t count = reg(SYST_CVR);
    const bool pending = reg(SCB_ICSR) & SCB_ICSR_PENDSTSET;
    if (pending != pending_before) count = reg(SYST_CVR); // wrapped in between: read after it
    std::uint64_t start = period_start();
    std::uint32_t period = period_ms;
    if (pending) {
        start += period;
        period = next_period_ms;
    }
    // A count past the period's top (QEMU can show one just after a reload, off
    // -icount) would wrap the subtraction below by 2^32 cycles, 85.9 s.
    const std::uint32_t top = period * cycles_per_ms - 1;
    if (count > top) count = top;
    return start * cycles_per_ms + (top - count);
}

std::int64_t now_masked() {
    std::uint64_t ms = cycles_masked();
    session::divide(ms, static_cast<std::uint16_t>(cycles_per_ms));
    return static_cast<std::int64_t>(ms);
}

void set_next_period(std::uint32_t ms) {
    next_period_ms = ms;
    reg(SYST_RVR) = ms * cycles_per_ms - 1;
}

} // namespace

extern "C" void systick_handler() {
    const std::uint32_t low = period_start_low + period_ms;
    if (low < period_start_low) period_start_high = period_start_high + 1;
    period_start_low = low;
    period_ms = next_period_ms;
}

namespace board {

void start_systick() {
    reg(SYST_RVR) = cycles_per_ms - 1;
    reg(SYST_CVR) = 0;
    reg(SYST_CSR) = 0b111; // processor clock, interrupt, on
}

std::int64_t now_ms() {
    irq::Lock lock;
    return now_masked();
}

void sleep_until(std::int64_t ms, bool (*ready)()) {
    for (;;) {
        irq::Lock lock;
        if (ready && ready()) return;
        const std::int64_t now = now_masked();
        if (now >= ms) {
            set_next_period(1);
            return;
        }
        const bool wrap_pending = reg(SCB_ICSR) & SCB_ICSR_PENDSTSET;
        if (!wrap_pending) {
            const std::int64_t end = static_cast<std::int64_t>(period_start() + period_ms);
            if (end > ms) {
                // The running period ends past the moment: start a new one now,
                // giving up the part of this millisecond already gone.
                set_next_period(static_cast<std::uint32_t>(ms - now));
                reg(SYST_CVR) = 0;
                reg(SCB_ICSR) = SCB_ICSR_PENDSTCLR; // a wrap just now is part of the new start
                set_period_start(static_cast<std::uint64_t>(now));
                period_ms = next_period_ms;
            } else {
                const std::int64_t after = ms - end;
                set_next_period(after == 0         ? 1
                                : after > max_period_ms ? max_period_ms
                                                        : static_cast<std::uint32_t>(after));
            }
        }
        irq::wait_for_interrupt();
    }
}

std::uint32_t cycles() {
    irq::Lock lock;
    return static_cast<std::uint32_t>(cycles_masked());
}

} // namespace board
