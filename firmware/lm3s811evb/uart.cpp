// UART0 of the LM3S811, an ARM PL011, at the link's baud rate 8N1, with its 16-byte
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

namespace {

// The baud rate divisor, the clock over 16 times the rate, in 64ths, rounded:
// 115,200 baud from 50 MHz is 27 + 8/64.
constexpr std::uint32_t divisor_64ths = (4 * core_clock_hz + serial::baud / 2) / serial::baud;
static_assert(serial::baud != 115'200 || core_clock_hz != 50'000'000 || divisor_64ths == 27 * 64 + 8);

} // namespace

namespace board {

void serial_init() {
    reg(SYSCTL_RCGC1) |= 1u; // UART0's clock
    reg(UART_CTL) = 0;
    reg(UART_IBRD) = divisor_64ths / 64;
    reg(UART_FBRD) = divisor_64ths % 64;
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
