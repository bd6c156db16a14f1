// The few LM3S811 registers the firmware touches, as QEMU's lm3s811evb has them.
#pragma once

#include <cstdint>

namespace lm3s811 {

inline volatile std::uint32_t& reg(std::uint32_t address) {
    return *reinterpret_cast<volatile std::uint32_t*>(address);
}

// System control.
inline constexpr std::uint32_t SYSCTL_RIS = 0x400FE050;
inline constexpr std::uint32_t SYSCTL_RCC = 0x400FE060;
inline constexpr std::uint32_t SYSCTL_RCGC1 = 0x400FE104;
inline constexpr std::uint32_t SYSCTL_RCGC2 = 0x400FE108;

// UART0, an ARM PL011.
inline constexpr std::uint32_t UART0 = 0x4000C000;
inline constexpr std::uint32_t UART_DR = UART0 + 0x000;
inline constexpr std::uint32_t UART_FR = UART0 + 0x018;
// The baud divisor, whole part here and 64ths in UART_FBRD: 50 MHz / (16 * 115,200) is about
// 27.13, so 27 and 8.
inline constexpr std::uint32_t UART_IBRD = UART0 + 0x024;
inline constexpr std::uint32_t UART_FBRD = UART0 + 0x028;
inline constexpr std::uint32_t UART_LCRH = UART0 + 0x02C;
inline constexpr std::uint32_t UART_CTL = UART0 + 0x030;
inline constexpr std::uint32_t UART_IM = UART0 + 0x038;
inline constexpr std::uint32_t UART_ICR = UART0 + 0x044;
inline constexpr std::uint32_t UART_FR_RXFE = 1u << 4;
inline constexpr std::uint32_t UART_FR_TXFF = 1u << 5;
inline constexpr std::uint32_t UART_INT_RX = 1u << 4;
// Comes when bytes wait below the FIFO level that raises UART_INT_RX; without it the end of a
// short line could sit unread.
inline constexpr std::uint32_t UART_INT_RT = 1u << 6;
inline constexpr int UART0_IRQ = 5;

// GPIO port C: PC5 drives the evaluation board's user LED.
inline constexpr std::uint32_t GPIOC = 0x40006000;
// Offsets from a port's base, unlike the UART's full addresses above.
inline constexpr std::uint32_t GPIO_DIR = 0x400;
inline constexpr std::uint32_t GPIO_DEN = 0x51C;

// Cortex-M3 core peripherals.
inline constexpr std::uint32_t SYST_CSR = 0xE000E010;
// The count runs from this value through 0, so a period of n clocks needs n - 1: 49,999 for 1 ms
// at 50 MHz.
inline constexpr std::uint32_t SYST_RVR = 0xE000E014;
inline constexpr std::uint32_t SYST_CVR = 0xE000E018;
inline constexpr std::uint32_t SCB_ICSR = 0xE000ED04;
inline constexpr std::uint32_t SCB_ICSR_PENDSTSET = 1u << 26;
inline constexpr std::uint32_t SCB_ICSR_PENDSTCLR = 1u << 25;
// Writing a 1 enables that interrupt and a 0 changes nothing, so no read is needed first.
inline constexpr std::uint32_t NVIC_ISER0 = 0xE000E100;
inline constexpr std::uint32_t NVIC_ISPR0 = 0xE000E200;

inline constexpr std::uint32_t system_clock_hz = 50'000'000;

} // namespace lm3s811
