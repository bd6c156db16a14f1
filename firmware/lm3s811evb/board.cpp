// The Stellaris LM3S811 evaluation board: a Cortex-M3 at 50 MHz, the watchdog's
// count for the clock and SysTick to wake up, UART0 for the link, and the user
// LED on PC5 as the engine relay.

#include "firmware/board.h"
#include "chip.h"
#include "firmware/startup.h"
#include "firmware/clock.h"

using namespace chip;

extern "C" void uart0_handler();

// The chip's interrupts, after the core's in the vector table: only UART0's
// (IRQ 5) is ever enabled, and the table ends with it.
[[gnu::section(".vectors.irq"), gnu::used]] extern const auto chip_vectors =
    startup::chip_vectors<UART0_IRQ + 1>({{UART0_IRQ, uart0_handler}});

namespace {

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

// QEMU's model of this board lets reads and writes below RAM pass, where the
// chip faults: a region of the MPU that forbids the 4 KB there makes a stack
// that overflows fault on both. A part without the MPU reads its type as 0.
void guard_below_ram() {
    if (!(reg(cortex_m::MPU_TYPE) & 0xFF00)) return;
    reg(cortex_m::MPU_RBAR) = (0x20000000 - 4096) | 1u << 4; // region 0, valid
    reg(cortex_m::MPU_RASR) = 11u << 1 | 1u;                 // 2^(11+1) bytes, no access, on
    reg(cortex_m::MPU_CTRL) = 1u << 2 | 1u;                  // the usual map elsewhere, on
    asm volatile("dsb\n isb" ::: "memory");
}

} // namespace

namespace board {

void serial_init();

void init() {
    guard_below_ram();
    set_system_clock();
    board_clock::start();
    reg(SYSCTL_RCGC2) |= 1u << 2; // port C
    reg(GPIOC + GPIO_DIR) |= 1u << 5;
    reg(GPIOC + GPIO_DEN) |= 1u << 5;
    serial_init();
}

void engine_relay(bool on) {
    // The data register's address bits 9..2 mask the pins written.
    reg(GPIOC + ((1u << 5) << 2)) = on ? 1u << 5 : 0;
}

} // namespace board
