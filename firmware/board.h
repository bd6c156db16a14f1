// The board under the session layer. Each board's folder (lm3s811evb/,
// stm32vldiscovery/, microbit/) gives its clock, its serial port, its pins and
// its interrupt vectors; the rest of firmware/ is the same for all of them.
#pragma once

#include "keypad/keypad.h"
#include "session/link.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace board {

// The clock, the serial port, the pins.
void init();
// Milliseconds since init(), on 32 bits: they wrap every 49.7 days.
std::uint32_t now_ms();
// Sleeps until now_ms() reaches ms, at most 2^31 - 1 ms ahead, or a reset
// arrived, or a byte waits in the serial ring when `or_input`, whichever comes
// first; at once when one already holds. The ring is looked at with interrupts masked, so a
// byte that comes cannot slip in between the look and the sleep.
void sleep_until(std::uint32_t ms, bool or_input);
// A count of the processor's cycles that wraps, for measuring short work; it
// works with interrupts masked too.
std::uint32_t cycles();

// The engine's power relay; on the boards here, an LED.
void engine_relay(bool on);
// The start of sound cue n; none of the boards here has a buzzer.
inline void buzzer_cue(int) {}

// The serial port's transmitter: waits while it is full.
void serial_put(char byte);
// The serial port's receive interrupt, masked while the ring has no room and
// unmasked again (serial.cpp).
void serial_pause();
void serial_resume();

// The deepest stack in bytes since reset, from the paint left below it.
std::size_t deepest_stack();
// Whether the image in flash still ends with the CRC-32 of the rest.
bool image_whole();
// "fault WHY N", N the exception running or 0, and the board stops.
[[noreturn]] void halt(session::link::Fault why);
// A system reset, as the reset button gives.
[[noreturn]] void reset();

// The variant this image was built for (variant_1.cpp or variant_2.cpp).
const keypad::Variante& variante();

} // namespace board
