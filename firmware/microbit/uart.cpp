// UART0 of the nRF51822 at the link's baud rate 8N1; the receive interrupt fills the
// serial ring. The UART holds six bytes of its own.

#include "chip.h"
#include "firmware/board.h"
#include "firmware/serial.h"

using namespace chip;

extern "C" void uart0_handler() {
    while (reg(UART_EVENTS_RXDRDY) && !serial::pause_when_full()) {
        // The event first: reading RXD raises it again for a byte behind.
        reg(UART_EVENTS_RXDRDY) = 0;
        if (reg(UART_EVENTS_ERROR)) {
            const std::uint32_t source = reg(UART_ERRORSRC);
            reg(UART_ERRORSRC) = source;
            reg(UART_EVENTS_ERROR) = 0;
            serial::count(source & UART_ERROR_OVERRUN, source & UART_ERROR_FRAMING);
        }
        serial::received(static_cast<char>(reg(UART_RXD)));
    }
}

namespace {

// The BAUDRATE register: the rate in 2^32nds of the 16 MHz clock, to the
// 4,096 the UART keeps; Nordic's table gives 0x01D7E000 for 115,200 baud.
constexpr std::uint32_t baudrate_register =
    static_cast<std::uint32_t>(((std::uint64_t{serial::baud} << 32) / 16'000'000 + 0x800) & ~0xFFFull);
static_assert(serial::baud != 115'200 || baudrate_register == 0x01D7E000);

} // namespace

namespace board {

void serial_init() {
    reg(UART_PSELTXD) = 24;
    reg(UART_PSELRXD) = 25;
    reg(UART_BAUDRATE) = baudrate_register;
    reg(UART_ENABLE) = 4;
    reg(UART_TASKS_STARTTX) = 1;
    reg(UART_TASKS_STARTRX) = 1;
    reg(UART_INTENSET) = UART_INT_RXDRDY;
    cortex_m::enable_irq(UART0_IRQ);
}

void serial_put(char byte) {
    reg(UART_EVENTS_TXDRDY) = 0;
    reg(UART_TXD) = static_cast<unsigned char>(byte);
    while (!reg(UART_EVENTS_TXDRDY)) {
    }
}

void serial_pause() {
    reg(UART_INTENCLR) = UART_INT_RXDRDY;
}

void serial_resume() {
    reg(UART_INTENSET) = UART_INT_RXDRDY;
}

} // namespace board
