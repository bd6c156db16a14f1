// The few registers of the STM32F100RB that the firmware touches, as QEMU's
// stm32vldiscovery has them, and its clock.
#pragma once

#include "firmware/cortex_m.h"

#include <cstdint>

namespace chip {

using cortex_m::reg;

// Reset and clock control.
inline constexpr std::uint32_t RCC = 0x40021000;
inline constexpr std::uint32_t RCC_CR = RCC + 0x00;
inline constexpr std::uint32_t RCC_CFGR = RCC + 0x04;
inline constexpr std::uint32_t RCC_APB2ENR = RCC + 0x18;
inline constexpr std::uint32_t RCC_CR_HSIRDY = 1u << 1;
inline constexpr std::uint32_t RCC_CR_HSEON = 1u << 16;
inline constexpr std::uint32_t RCC_CR_HSERDY = 1u << 17;
inline constexpr std::uint32_t RCC_CR_PLLON = 1u << 24;
inline constexpr std::uint32_t RCC_CR_PLLRDY = 1u << 25;
inline constexpr std::uint32_t RCC_APB2ENR_IOPAEN = 1u << 2;
inline constexpr std::uint32_t RCC_APB2ENR_IOPCEN = 1u << 4;
inline constexpr std::uint32_t RCC_APB2ENR_USART1EN = 1u << 14;

// GPIO ports A (USART1 on PA9, PA10) and C (the green LED on PC9).
inline constexpr std::uint32_t GPIOA = 0x40010800;
inline constexpr std::uint32_t GPIOC = 0x40011000;
inline constexpr std::uint32_t GPIO_CRH = 0x04; // pins 8 to 15, four bits each
inline constexpr std::uint32_t GPIO_BSRR = 0x10;

// USART1.
inline constexpr std::uint32_t USART1 = 0x40013800;
inline constexpr std::uint32_t USART_SR = USART1 + 0x00;
inline constexpr std::uint32_t USART_DR = USART1 + 0x04;
inline constexpr std::uint32_t USART_BRR = USART1 + 0x08;
inline constexpr std::uint32_t USART_CR1 = USART1 + 0x0C;
inline constexpr std::uint32_t USART_SR_FE = 1u << 1;
inline constexpr std::uint32_t USART_SR_ORE = 1u << 3;
inline constexpr std::uint32_t USART_SR_RXNE = 1u << 5;
inline constexpr std::uint32_t USART_SR_TXE = 1u << 7;
inline constexpr std::uint32_t USART_CR1_RE = 1u << 2;
inline constexpr std::uint32_t USART_CR1_TE = 1u << 3;
inline constexpr std::uint32_t USART_CR1_RXNEIE = 1u << 5;
inline constexpr std::uint32_t USART_CR1_UE = 1u << 13;
inline constexpr int USART1_IRQ = 37;

// The core's clock: the PLL, three times the discovery board's 8 MHz crystal,
// as QEMU's machine runs it too.
inline constexpr std::uint32_t core_clock_hz = PAVENOR_CORE_CLOCK_HZ; // firmware/boards.cmake
// SysTick's reference clock: HCLK / 8 on the STM32F1, and in QEMU's machine.
inline constexpr std::uint32_t systick_reference_hz = core_clock_hz / 8;

} // namespace chip
