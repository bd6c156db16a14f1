// The BBC micro:bit: an nRF51822, a Cortex-M0 at 16 MHz with no SysTick, so
// TIMER0 keeps the time, in microseconds; UART0 for the link; one LED of the
// matrix (first row, first column) as the engine relay.

#include "chip.h"
#include "firmware/board.h"
#include "firmware/irq.h"
#include "firmware/serial.h"
#include "firmware/startup.h"
#include "session/text.h"

using namespace chip;

extern "C" void uart0_handler();
extern "C" void timer0_handler();

namespace {

// TIMER0 counts microseconds on 32 bits, which wrap every 71 minutes. Its
// compare registers: 0, the next wake-up; 2, a reading of the count.
constexpr std::uint32_t wake = 0, reading = 2;
// A wrap shows as the count going back. The count is read at least once a
// wrap, since no sleep lasts half of one. (A compare at the count's last
// value, the other way, fires once at start under QEMU.)
std::uint32_t last_count = 0, wraps = 0;

std::uint32_t compare_event(std::uint32_t n) {
    return TIMER0 + TIMER_EVENTS_COMPARE + 4 * n;
}

// Microseconds since init, with interrupts masked.
std::uint64_t micros_masked() {
    reg(TIMER0 + TIMER_TASKS_CAPTURE + 4 * reading) = 1;
    const std::uint32_t count = reg(TIMER0 + TIMER_CC + 4 * reading);
    if (count < last_count) ++wraps;
    last_count = count;
    return std::uint64_t{wraps} << 32 | count;
}

std::uint32_t millis(std::uint64_t micros) {
    session::divide(micros, 1000);
    return static_cast<std::uint32_t>(micros);
}

void start_timer(std::uint32_t timer, std::uint32_t prescaler) {
    reg(timer + TIMER_BITMODE) = 3; // 32 bits
    reg(timer + TIMER_PRESCALER) = prescaler;
    reg(timer + TIMER_TASKS_START) = 1;
}

} // namespace

// The chip's interrupts, after the core's in the vector table, up to TIMER0's.
[[gnu::section(".vectors.irq"), gnu::used]] extern const auto chip_vectors =
    startup::chip_vectors<TIMER0_IRQ + 1>({{UART0_IRQ, uart0_handler}, {TIMER0_IRQ, timer0_handler}});

extern "C" void timer0_handler() {
    reg(compare_event(wake)) = 0; // a wake-up only ends the sleep
}

namespace board {

void serial_init();

void init() {
    // The crystal: the timers and the UART's baud rate are only as exact as it.
    reg(CLOCK_TASKS_HFCLKSTART) = 1;
    for (int i = 0; i < 100000 && !reg(CLOCK_EVENTS_HFCLKSTARTED); ++i) {
    }
    reg(TIMER0 + TIMER_INTENSET) = 1u << (16 + wake);
    start_timer(TIMER0, 4); // 16 MHz / 2^4
    if (PAVENOR_MEASURE) start_timer(TIMER1, 0); // the core's cycles
    cortex_m::enable_irq(TIMER0_IRQ);
    reg(GPIO_DIRSET) = (1u << 13) | (1u << 4);
    reg(GPIO_OUTCLR) = (1u << 13) | (1u << 4);
    serial_init();
}

std::uint32_t now_ms() {
    irq::Lock lock;
    return millis(micros_masked());
}

void sleep_until(std::uint32_t ms, bool or_input) {
    for (;;) {
        irq::Lock lock;
        if (serial::reset_arrived() || (or_input && serial::waiting())) return;
        const std::uint64_t now = micros_masked();
        std::uint64_t now_ms = now;
        const std::uint32_t into_ms = session::divide(now_ms, 1000);
        const auto ahead_ms = static_cast<std::int32_t>(ms - static_cast<std::uint32_t>(now_ms));
        if (ahead_ms <= 0) return;
        // At most half the count's range ahead, so that the compare comes.
        const std::uint32_t ahead_us =
            ahead_ms > 2'000'000 ? 2'000'000'000u : static_cast<std::uint32_t>(ahead_ms) * 1000u;
        const std::uint64_t at = now - into_ms + ahead_us;
        reg(TIMER0 + TIMER_CC + 4 * wake) = static_cast<std::uint32_t>(at);
        reg(compare_event(wake)) = 0;
        // Set too late, the compare would come a whole wrap later: look again.
        if (micros_masked() >= at) continue;
        irq::wait_for_interrupt();
    }
}

std::uint32_t cycles() {
    reg(TIMER1 + TIMER_TASKS_CAPTURE) = 1;
    return reg(TIMER1 + TIMER_CC);
}

// The LED lights with its row high and its column low.
void engine_relay(bool on) {
    reg(on ? GPIO_OUTSET : GPIO_OUTCLR) = 1u << 13;
}

} // namespace board
