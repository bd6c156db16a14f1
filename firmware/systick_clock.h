// The millisecond clock of the boards whose core has SysTick (systick_clock.cpp).
#pragma once

namespace board {

// Starts the clock at 0 ms; board::now_ms() and board::sleep_until() follow it.
void start_systick();

} // namespace board
