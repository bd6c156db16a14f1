// USART1 of the STM32F100 at the link's baud rate 8N1, on PA9 (TX) and PA10 (RX),
// which the discovery board brings out to pins; the receive interrupt fills
// the serial ring.

#include "chip.h"
#include "firmware/board.h"
#include "firmware/serial.h"

using namespace chip;

extern "C" void usart1_handler() {
    std::uint32_t status;
    while ((status = reg(USART_SR)) & USART_SR_RXNE && !serial::pause_when_full()) {
        // Reading the status, then the data, clears the byte's flags.
        serial::count(status & USART_SR_ORE, status & USART_SR_FE);
        serial::received(static_cast<char>(reg(USART_DR)));
    }
}

namespace board {

void serial_init() {
    reg(RCC_APB2ENR) |= RCC_APB2ENR_IOPAEN | RCC_APB2ENR_USART1EN;
    // PA9: alternate function push-pull, 2 MHz; PA10: floating input.
    reg(GPIOA + GPIO_CRH) = (reg(GPIOA + GPIO_CRH) & ~0xFF0u) | 0x4A0u;
    reg(USART_BRR) = core_clock_hz / serial::baud; // 115,200: 208, 115,385 baud, 0.16 % off
    reg(USART_CR1) = USART_CR1_UE | USART_CR1_TE | USART_CR1_RE | USART_CR1_RXNEIE;
    cortex_m::enable_irq(USART1_IRQ);
}

void serial_put(char byte) {
    while (!(reg(USART_SR) & USART_SR_TXE)) {
    }
    reg(USART_DR) = static_cast<unsigned char>(byte);
}

// At the interrupt controller: the USART's request is a level, which stays up
// while its byte waits.
void serial_pause() {
    cortex_m::disable_irq(USART1_IRQ);
}

void serial_resume() {
    cortex_m::enable_irq(USART1_IRQ);
    cortex_m::pend_irq(USART1_IRQ); // a byte that waits is taken even if its request has passed
}

} // namespace board
