// The LM3S811's counter: its watchdog, which counts the system clock down on
// 32 bits, 85.9 s a round, and unlike the chip's timers as QEMU models them
// can be read. Its count follows the time also across a stall of QEMU, so
// the board's clock is read from it alone; SysTick only wakes the core, and
// restarting it loses nothing.
//
// At the end of a round the watchdog raises its interrupt flag, its interrupt
// left disabled, and counts on from the top; a second end with the flag still
// up would stop it (and reset the chip, were resets enabled). So the clock
// clears the flag whenever it sees it, which starts a round again from the
// top: the few instructions in between are lost, once in 85.9 s.

#include "chip.h"
#include "firmware/clock.h"

using namespace chip;

namespace {

constexpr std::uint32_t top = 0xFFFFFFFF;        // the count's start
constexpr std::uint32_t longest_wait = 1u << 24; // SysTick's 24 bits: 0.34 s

std::uint64_t round_start = 0;

} // namespace

extern "C" void systick_handler() {} // a wake-up only ends the sleep

const std::uint16_t board_clock::counts_per_ms = core_clock_hz / 1000;

void board_clock::start() {
    reg(SYSCTL_RCGC0) |= 1u << 3; // the watchdog's clock
    reg(cortex_m::SYST_RVR) = longest_wait - 1;
    reg(cortex_m::SYST_CVR) = 0;
    reg(cortex_m::SYST_CSR) = 0b111; // the core's clock, interrupt, on
    // Loading the top starts the count on QEMU 7.2, whose watchdog stopped at
    // reset for want of a clock; on the chip and later QEMUs, the interrupt
    // flag's enable does. Resets stay disabled.
    reg(WDT_LOAD) = top;
    reg(WDT_CTL) = 1;
}

std::uint64_t board_clock::counts() {
    const bool ended_before = reg(WDT_RIS);
    std::uint32_t count = reg(WDT_VALUE);
    const bool ended = reg(WDT_RIS);
    if (ended != ended_before) count = reg(WDT_VALUE); // the round ended in between: read after it
    std::uint64_t now = round_start + (top - count);
    // After its end the next round shows 0 for a count, then the top.
    if (ended && count != 0) now += std::uint64_t{top} + 1;
    if (ended) {
        reg(WDT_ICR) = 1;
        round_start = now;
    }
    return now;
}

bool board_clock::wake_within(std::uint64_t, std::uint64_t ahead) {
    if (ahead < 2) return false; // SysTick stops on a reload of 0
    reg(cortex_m::SYST_RVR) =
        static_cast<std::uint32_t>(ahead < longest_wait ? ahead : longest_wait) - 1;
    reg(cortex_m::SYST_CVR) = 0;
    return true;
}
