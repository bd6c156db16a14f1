#include "firmware/board.h"

#include "firmware/lm3s811.h"
#include "firmware/uart.h"

namespace {

using namespace lm3s811;

// SysTick counts whole milliseconds, a period of 1 to max_period_ms at a time:
// a long sleep wakes the core once every few hundred milliseconds instead of
// every millisecond. Periods start and end on whole milliseconds.
constexpr std::uint32_t cycles_per_ms = system_clock_hz / 1000;
constexpr std::uint32_t max_period_ms = 0x1000000 / cycles_per_ms; // 24-bit counter

// When the running period began: two halves, so that the interrupt needs no
// more registers than the core saves for it.
volatile std::uint32_t period_start_low = 0, period_start_high = 0;
volatile std::uint32_t period_ms = 1;       // the running period
volatile std::uint32_t next_period_ms = 1;  // in the reload register: the one after

void set_system_clock() {
    // PLL from the 6 MHz crystal, divided by 4: 50 MHz. QEMU models only the
    // divider (200 MHz / (SYSDIV + 1)) and reports the lock at once.
    std::uint32_t rcc = reg(SYSCTL_RCC);
    rcc |= 1u << 11;                          // BYPASS while the PLL starts
    rcc &= ~(1u << 22);                       // USESYSDIV off
    rcc = (rcc & ~(0xFu << 6)) | (0xBu << 6); // XTAL 6 MHz
    rcc &= ~((1u << 13) | (1u << 12));        // PWRDN, OEN off: PLL on
    reg(SYSCTL_RCC) = rcc;
    for (int i = 0; i < 100000 && !(reg(SYSCTL_RIS) & (1u << 6)); ++i) {
    }
    rcc = (rcc & ~(0xFu << 23)) | (3u << 23) | (1u << 22); // SYSDIV /4, USESYSDIV
    reg(SYSCTL_RCC) = rcc;
    reg(SYSCTL_RCC) = rcc & ~(1u << 11); // off the bypass, onto the PLL
}

// Interrupts masked, as everywhere these are used outside the interrupt.
std::uint64_t period_start() {
    return (std::uint64_t{period_start_high} << 32) | period_start_low;
}
void set_period_start(std::uint64_t ms) {
    period_start_low = static_cast<std::uint32_t>(ms);
    period_start_high = static_cast<std::uint32_t>(ms >> 32);
}

void mask() {
    asm volatile("cpsid i" ::: "memory");
}
void unmask() {
    asm volatile("cpsie i" ::: "memory");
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
    return static_cast<std::int64_t>(cycles_masked() / cycles_per_ms);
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

void init() {
    set_system_clock();
    reg(SYST_RVR) = cycles_per_ms - 1;
    reg(SYST_CVR) = 0;
    reg(SYST_CSR) = 0b111; // processor clock, interrupt, on

    reg(SYSCTL_RCGC2) |= 1u << 2; // port C
    reg(GPIOC + GPIO_DIR) |= 1u << 5;
    reg(GPIOC + GPIO_DEN) |= 1u << 5;

    uart::init();
}

std::int64_t now_ms() {
    mask();
    const std::int64_t now = now_masked();
    unmask();
    return now;
}

bool sleep_until(std::int64_t ms, bool (*ready)()) {
    for (;;) {
        mask();
        if (ready && ready()) {
            unmask();
            return true;
        }
        const std::int64_t now = now_masked();
        if (now >= ms) {
            set_next_period(1);
            unmask();
            return false;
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
        asm volatile("wfi");
        unmask();
    }
}

std::uint64_t cycles() {
    std::uint32_t primask;
    asm volatile("mrs %0, primask" : "=r"(primask));
    mask();
    const std::uint64_t count = cycles_masked();
    if (!(primask & 1)) unmask();
    return count;
}

void wait_until(std::int64_t ms) {
    sleep_until(ms, nullptr);
}

void buzzer_cue(int) {}

void engine_relay(bool on) {
    // The data register's address bits 9..2 mask the pins written.
    reg(GPIOC + ((1u << 5) << 2)) = on ? 1u << 5 : 0;
}

} // namespace board
