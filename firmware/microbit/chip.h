// The few registers of the nRF51822 that the firmware touches, as QEMU's
// microbit has them, and its clock.
#pragma once

#include "firmware/cortex_m.h"

#include <cstdint>

namespace chip {

using cortex_m::reg;

// Tasks are started by writing 1; events are read, and cleared by writing 0.
inline constexpr std::uint32_t CLOCK = 0x40000000;
inline constexpr std::uint32_t CLOCK_TASKS_HFCLKSTART = CLOCK + 0x000;
inline constexpr std::uint32_t CLOCK_EVENTS_HFCLKSTARTED = CLOCK + 0x100;

// UART0, on the micro:bit's P0.24 (TX) and P0.25 (RX), which its USB interface
// chip carries to the computer.
inline constexpr std::uint32_t UART0 = 0x40002000;
inline constexpr std::uint32_t UART_TASKS_STARTRX = UART0 + 0x000;
inline constexpr std::uint32_t UART_TASKS_STARTTX = UART0 + 0x008;
inline constexpr std::uint32_t UART_EVENTS_RXDRDY = UART0 + 0x108;
inline constexpr std::uint32_t UART_EVENTS_TXDRDY = UART0 + 0x11C;
inline constexpr std::uint32_t UART_EVENTS_ERROR = UART0 + 0x124;
inline constexpr std::uint32_t UART_INTENSET = UART0 + 0x304;
inline constexpr std::uint32_t UART_INTENCLR = UART0 + 0x308;
inline constexpr std::uint32_t UART_ERRORSRC = UART0 + 0x480;
inline constexpr std::uint32_t UART_ENABLE = UART0 + 0x500;
inline constexpr std::uint32_t UART_PSELTXD = UART0 + 0x50C;
inline constexpr std::uint32_t UART_PSELRXD = UART0 + 0x514;
inline constexpr std::uint32_t UART_RXD = UART0 + 0x518;
inline constexpr std::uint32_t UART_TXD = UART0 + 0x51C;
inline constexpr std::uint32_t UART_BAUDRATE = UART0 + 0x524;
inline constexpr std::uint32_t UART_INT_RXDRDY = 1u << 2;
inline constexpr std::uint32_t UART_ERROR_OVERRUN = 1u << 0;
inline constexpr std::uint32_t UART_ERROR_FRAMING = 1u << 2;
inline constexpr int UART0_IRQ = 2;

// TIMER0 keeps the time in microseconds; TIMER1 counts the core's cycles.
inline constexpr std::uint32_t TIMER0 = 0x40008000;
inline constexpr std::uint32_t TIMER1 = 0x40009000;
inline constexpr std::uint32_t TIMER_TASKS_START = 0x000;
inline constexpr std::uint32_t TIMER_TASKS_CAPTURE = 0x040; // + 4 n
inline constexpr std::uint32_t TIMER_EVENTS_COMPARE = 0x140; // + 4 n
inline constexpr std::uint32_t TIMER_INTENSET = 0x304;
inline constexpr std::uint32_t TIMER_BITMODE = 0x508;
inline constexpr std::uint32_t TIMER_PRESCALER = 0x510;
inline constexpr std::uint32_t TIMER_CC = 0x540; // + 4 n
inline constexpr int TIMER0_IRQ = 8;

// GPIO: the LED matrix's first row (P0.13) and column (P0.4).
inline constexpr std::uint32_t GPIO = 0x50000000;
inline constexpr std::uint32_t GPIO_OUTSET = GPIO + 0x508;
inline constexpr std::uint32_t GPIO_OUTCLR = GPIO + 0x50C;
inline constexpr std::uint32_t GPIO_DIRSET = GPIO + 0x518;

// The core's clock, fixed on this chip.
inline constexpr std::uint32_t core_clock_hz = PAVENOR_CORE_CLOCK_HZ; // firmware/boards.cmake

} // namespace chip
