// The few registers of the LM3S811 that the firmware touches, as QEMU's
// lm3s811evb has them, and its clock.
#pragma once

#include "firmware/cortex_m.h"

#include <cstdint>

namespace chip {

using cortex_m::reg;

// System control.
inline constexpr std::uint32_t SYSCTL_RIS = 0x400FE050;
inline constexpr std::uint32_t SYSCTL_RCC = 0x400FE060;
inline constexpr std::uint32_t SYSCTL_RCGC0 = 0x400FE100;
inline constexpr std::uint32_t SYSCTL_RCGC1 = 0x400FE104;
inline constexpr std::uint32_t SYSCTL_RCGC2 = 0x400FE108;

// The watchdog, whose count keeps the time (watchdog_clock.cpp).
inline constexpr std::uint32_t WDT = 0x40000000;
inline constexpr std::uint32_t WDT_LOAD = WDT + 0x000;
inline constexpr std::uint32_t WDT_VALUE = WDT + 0x004;
inline constexpr std::uint32_t WDT_CTL = WDT + 0x008;
inline constexpr std::uint32_t WDT_ICR = WDT + 0x00C;
inline constexpr std::uint32_t WDT_RIS = WDT + 0x010;

// UART0, an ARM PL011.
inline constexpr std::uint32_t UART0 = 0x4000C000;
inline constexpr std::uint32_t UART_DR = UART0 + 0x000;
inline constexpr std::uint32_t UART_FR = UART0 + 0x018;
inline constexpr std::uint32_t UART_IBRD = UART0 + 0x024;
inline constexpr std::uint32_t UART_FBRD = UART0 + 0x028;
inline constexpr std::uint32_t UART_LCRH = UART0 + 0x02C;
inline constexpr std::uint32_t UART_CTL = UART0 + 0x030;
inline constexpr std::uint32_t UART_IM = UART0 + 0x038;
inline constexpr std::uint32_t UART_ICR = UART0 + 0x044;
inline constexpr std::uint32_t UART_DR_FE = 1u << 8;  // framing error, with the byte read
inline constexpr std::uint32_t UART_DR_OE = 1u << 11; // overrun: bytes were lost before it
inline constexpr std::uint32_t UART_FR_RXFE = 1u << 4;
inline constexpr std::uint32_t UART_FR_TXFF = 1u << 5;
inline constexpr std::uint32_t UART_INT_RX = 1u << 4;
inline constexpr std::uint32_t UART_INT_RT = 1u << 6;
inline constexpr int UART0_IRQ = 5;

// GPIO port C: PC5 drives the evaluation board's user LED.
inline constexpr std::uint32_t GPIOC = 0x40006000;
inline constexpr std::uint32_t GPIO_DIR = 0x400;
inline constexpr std::uint32_t GPIO_DEN = 0x51C;

// The core's clock: the PLL from the 6 MHz crystal, divided by 4.
inline constexpr std::uint32_t core_clock_hz = PAVENOR_CORE_CLOCK_HZ; // firmware/boards.cmake

} // namespace chip
