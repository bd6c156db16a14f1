// The STM32VLDISCOVERY: an STM32F100RB, a Cortex-M3 at 24 MHz, SysTick for
// the clock, USART1 for the link, and the green LED on PC9 as the engine relay.

#include "chip.h"
#include "firmware/board.h"
#include "firmware/startup.h"
#include "firmware/clock.h"

using namespace chip;

extern "C" void usart1_handler();

namespace {

// A flag the part sets when ready, within a bound.
void await(std::uint32_t address, std::uint32_t flag) {
    for (int i = 0; i < 100000 && !(reg(address) & flag); ++i) {
    }
}

void set_system_clock() {
    // A chip runs on its internal oscillator until the switch, and shows it
    // ready. QEMU models no clock control, and reads 0: nothing would ever be
    // ready, and each wait would take its whole bound (80 ms of the host's
    // time at every start).
    if (!(reg(RCC_CR) & RCC_CR_HSIRDY)) return;
    reg(RCC_CR) |= RCC_CR_HSEON;
    await(RCC_CR, RCC_CR_HSERDY);
    // PLL from the crystal, times 3; the flash needs no wait state up to 24 MHz.
    reg(RCC_CFGR) = (1u << 16) | (1u << 18);
    reg(RCC_CR) |= RCC_CR_PLLON;
    await(RCC_CR, RCC_CR_PLLRDY);
    reg(RCC_CFGR) |= 2u; // system clock from the PLL
}

} // namespace

// The chip's interrupts, after the core's in the vector table, up to USART1's.
[[gnu::section(".vectors.irq"), gnu::used]] extern const auto chip_vectors =
    startup::chip_vectors<USART1_IRQ + 1>({{USART1_IRQ, usart1_handler}});

namespace board {

void serial_init();

void init() {
    set_system_clock();
    board_clock::start();
    reg(RCC_APB2ENR) |= RCC_APB2ENR_IOPCEN;
    // PC9: general purpose push-pull output, 2 MHz.
    reg(GPIOC + GPIO_CRH) = (reg(GPIOC + GPIO_CRH) & ~0xF0u) | 0x20u;
    serial_init();
}

void engine_relay(bool on) {
    reg(GPIOC + GPIO_BSRR) = on ? 1u << 9 : 1u << (9 + 16);
}

} // namespace board
