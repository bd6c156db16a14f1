// The Cortex-M core's own registers, the same on every board here: SysTick,
// the interrupt controller, the system control block, the MPU.
#pragma once

#include <cstdint>

namespace cortex_m {

inline volatile std::uint32_t& reg(std::uint32_t address) {
    return *reinterpret_cast<volatile std::uint32_t*>(address);
}

inline constexpr std::uint32_t SYST_CSR = 0xE000E010;
inline constexpr std::uint32_t SYST_RVR = 0xE000E014;
inline constexpr std::uint32_t SYST_CVR = 0xE000E018;
inline constexpr std::uint32_t SCB_ICSR = 0xE000ED04;
inline constexpr std::uint32_t SCB_ICSR_PENDSTSET = 1u << 26;
inline constexpr std::uint32_t SCB_ICSR_PENDSTCLR = 1u << 25;
inline constexpr std::uint32_t MPU_TYPE = 0xE000ED90;
inline constexpr std::uint32_t MPU_CTRL = 0xE000ED94;
inline constexpr std::uint32_t MPU_RBAR = 0xE000ED9C;
inline constexpr std::uint32_t MPU_RASR = 0xE000EDA0;
inline constexpr std::uint32_t NVIC_ISER0 = 0xE000E100;
inline constexpr std::uint32_t NVIC_ICER0 = 0xE000E180;
inline constexpr std::uint32_t NVIC_ISPR0 = 0xE000E200;
// A write needs the key in the upper half; SYSRESETREQ asks the chip for a system reset.
inline constexpr std::uint32_t SCB_AIRCR = 0xE000ED0C;
inline constexpr std::uint32_t SCB_AIRCR_SYSRESET = 0x05FA0000 | 1u << 2;

// Interrupt n of the chip, enabled, disabled or made pending.
inline void enable_irq(int n) {
    reg(NVIC_ISER0 + 4 * std::uint32_t(n / 32)) = 1u << (n % 32);
}
inline void disable_irq(int n) {
    reg(NVIC_ICER0 + 4 * std::uint32_t(n / 32)) = 1u << (n % 32);
}
inline void pend_irq(int n) {
    reg(NVIC_ISPR0 + 4 * std::uint32_t(n / 32)) = 1u << (n % 32);
}

} // namespace cortex_m
