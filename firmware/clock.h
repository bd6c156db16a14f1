// The clock of the boards that keep their time on a counter (clock.cpp): the
// counter's counts since start, never rounded, become milliseconds only when
// read, so that no part of a millisecond is ever dropped. Each such board
// gives the counter and a way to wake the core: the LM3S811 its watchdog's
// count and SysTick (lm3s811evb/watchdog_clock.cpp), the STM32 SysTick for
// both (systick_clock.cpp).
#pragma once

#include <cstdint>

namespace board_clock {

// The counts in a millisecond.
extern const std::uint16_t counts_per_ms;

// Starts the count at 0.
void start();
// Counts since start(), with interrupts masked.
std::uint64_t counts();
// Makes an interrupt come at most `ahead` counts after `now`, which counts()
// gave just before, interrupts still masked; false when it cannot come so
// soon, and the core must wait awake.
bool wake_within(std::uint64_t now, std::uint64_t ahead);

} // namespace board_clock
