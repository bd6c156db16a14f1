// The board around the keypad: its clock, its pins, its memory.
#pragma once

#include "keypad/keypad.h"

#include <cstddef>
#include <cstdint>

namespace board {

// The system clock at 50 MHz, SysTick every millisecond, UART0, the pins.
void init();
// Milliseconds since init().
std::int64_t now_ms();
// Processor cycles since init(), for measuring the keypad's work; it works
// with interrupts masked too.
std::uint64_t cycles();
inline void mask_interrupts(bool masked) {
    if (masked) asm volatile("cpsid i" ::: "memory");
    else asm volatile("cpsie i" ::: "memory");
}
// Sleeps (wfi) until now_ms() >= ms, or at once when it already is.
void wait_until(std::int64_t ms);
// Sleeps (wfi) until now_ms() >= ms or ready() holds, whichever comes first;
// true when ready() held. ready() runs with interrupts masked, so one that
// makes it hold cannot slip in between the check and the sleep.
bool sleep_until(std::int64_t ms, bool (*ready)());
inline constexpr std::int64_t never = INT64_MAX;

// The start of sound cue n. The evaluation board has no buzzer: a board with
// one starts its tone here.
void buzzer_cue(int n);
// The engine's power relay; on this board it lights the user LED (PC5).
void engine_relay(bool on);

// The deepest stack in bytes since reset, from the paint left below it.
std::size_t deepest_stack();

// The variant this image was built for (variant_1.cpp or variant_2.cpp).
const keypad::Variante& variante();

} // namespace board
