// UART0 of the LM3S811, an ARM PL011, at 115,200 baud 8N1, with its 16-byte
// FIFOs; the receive interrupt fills the serial ring.

#include "firmware/board.h"
#include "chip.h"
#include "firmware/serial.h"

using namespace chip;

extern "C" void uart0_handler() {
    // Only the timeout is cleared, and first: the receive interrupt follows the
    // FIFO's level by itself, and clearing it here would lose a byte that lands
    // between the last read and the clear.
    reg(UART_ICR) = UART_INT_RT;
    while (!(reg(UART_FR) & UART_FR_RXFE) && !serial::pause_when_full()) {
        const std::uint32_t data = reg(UART_DR);
        serial::count(data & UART_DR_OE, data & UART_DR_FE);
        serial::received(static_cast<char>(data));
    }
}

namespace board {

void serial_init() {
    reg(SYSCTL_RCGC1) |= 1u; // UART0's clock
    reg(UART_CTL) = 0;
    // 115200 baud from 50 MHz: 50e6 / (16 * 115200) = 27.127 -> 27 + 8/64.
    reg(UART_IBRD) = 27;
    reg(UART_FBRD) = 8;
    reg(UART_LCRH) = (3u << 5) | (1u << 4); // 8 bits, FIFOs on
    reg(UART_IM) = UART_INT_RX | UART_INT_RT;
    reg(UART_CTL) = (1u << 0) | (1u << 8) | (1u << 9); // UART, TX, RX
    cortex_m::enable_irq(UART0_IRQ);
}

void serial_put(char byte) {
    while (reg(UART_FR) & UART_FR_TXFF) {
    }
    reg(UART_DR) = static_cast<unsigned char>(byte);
}

void serial_pause() {
    reg(UART_IM) = 0;
}

void serial_resume() {
    reg(UART_IM) = UART_INT_RX | UART_INT_RT;
    // The FIFO may hold bytes whose interrupt was cleared: run the handler anyway.
    cortex_m::pend_irq(UART0_IRQ);
}

} // namespace board
