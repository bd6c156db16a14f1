// The counter of a board whose only timer is the core's SysTick (the STM32 as
// QEMU models it: its timers and RTC are not there). SysTick counts its
// reference clock, so that a period lasts up to 2^24 counts: 5.6 s at the
// STM32's 3 MHz. The measuring images count the core's clock instead, for
// board::cycles(), and their periods last up to 0.7 s; they run under
// -icount, where QEMU is never stalled.
//
// The interrupt counts every period's end, and no count is dropped:
// - The reload register holds the longest period but after a restart, until
//   the restarted period ends. After a stall QEMU runs every period end that
//   fell due in it at once, and the core takes them as one interrupt: so a
//   stall loses time only when it spans a whole period after the first end,
//   5.6 s, or when it begins as a restarted period ends, before the
//   interrupt, and outlasts the period that follows, as long.
// - A wake-up sooner than the running period's end restarts the count; the
//   new period starts at the count read just before, so the time gone in the
//   running one is kept. The core does not wait for the load: on QEMU that
//   takes its main loop, and a core that polls SysTick meanwhile keeps QEMU
//   from it. On the chip the restart takes one count more, on QEMU 10 us:
//   that, each time, is all the board's time falls behind.

#include "chip.h"
#include "firmware/clock.h"

namespace {

using namespace cortex_m;

constexpr std::uint32_t counts_hz =
    PAVENOR_MEASURE ? chip::core_clock_hz : chip::systick_reference_hz;
// Counts in a period: the reload register's 24 bits, plus one.
constexpr std::uint32_t longest = 1u << 24;

// Where the running period began, in two halves so that the interrupt needs
// no more registers than the core saves for it, how long it is, and how long
// the one after it will be: what the reload register holds at its end.
volatile std::uint32_t start_low = 0, start_high = 0;
volatile std::uint32_t period = longest, following = longest;

bool end_pending() {
    return reg(SCB_ICSR) & SCB_ICSR_PENDSTSET;
}

std::uint64_t period_end() {
    return (std::uint64_t{start_high} << 32 | start_low) + period;
}

void begin_period(std::uint64_t at, std::uint32_t counts) {
    start_low = static_cast<std::uint32_t>(at);
    start_high = static_cast<std::uint32_t>(at >> 32);
    period = counts;
}

// A period of `counts` from now: the time gone in the running one is kept, up
// to the few instructions between the reading and the restart. The period
// after it is as long, since the reload register holds it until then.
void restart(std::uint32_t counts) {
    const std::uint64_t now = board_clock::counts();
    reg(SYST_RVR) = counts - 1;
    // The reload register is loaded at the next count; the end of the period
    // given up, had it just come, is dropped.
    reg(SYST_CVR) = 0;
    reg(SCB_ICSR) = SCB_ICSR_PENDSTCLR;
    begin_period(now, counts);
    following = counts;
}

} // namespace

extern "C" void systick_handler() {
    const std::uint32_t low = start_low + period;
    if (low < start_low) start_high = start_high + 1;
    start_low = low;
    period = following;
    following = longest;
    reg(SYST_RVR) = longest - 1;
}

const std::uint16_t board_clock::counts_per_ms = counts_hz / 1000;

void board_clock::start() {
    reg(SYST_RVR) = longest - 1;
    reg(SYST_CVR) = 0;
    // The core's clock or the reference, the interrupt, on.
    reg(SYST_CSR) = (PAVENOR_MEASURE ? 0b100 : 0) | 0b011;
}

std::uint64_t board_clock::counts() {
    for (;;) {
        const bool ended_before = end_pending();
        const std::uint32_t count = reg(SYST_CVR);
        const bool ended = end_pending();
        if (ended != ended_before) continue; // the period ended in between: read again
        const std::uint64_t end = period_end();
        // On the chip 0 is the last count before the reload, on QEMU the first
        // one after it: either way, the end.
        if (ended) return end + (count == 0 ? 0 : following - count);
        if (count != 0) return end - (count < period ? count : period);
        // 0 with no end pending: QEMU has yet to load a restarted period, or
        // to run the end that is due.
    }
}

bool board_clock::wake_within(std::uint64_t now, std::uint64_t ahead) {
    if (end_pending() || period_end() - now <= ahead) return true;
    // A restarted period must outlast the time QEMU may take to load it
    // (0.1 ms, but 10 ms and more on a busy host): a closer moment is waited
    // for awake.
    if (ahead < 20 * counts_per_ms) return false;
    restart(static_cast<std::uint32_t>(ahead));
    return true;
}
