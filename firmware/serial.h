// The serial port's receive side, the same on every board: bytes go from the
// board's receive interrupt into a ring, and from there to the session, one at
// a time.
//
// When the ring is full the interrupt is masked and the port's own buffer
// fills up: QEMU then stops reading its input, so a sender at full line rate is
// held back instead of losing bytes. A real port without flow control lines
// loses them instead, and they are counted as overruns.
#pragma once

#include "session/link.h"
#include "session/port.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#ifndef PAVENOR_RX_RING_BYTES
#define PAVENOR_RX_RING_BYTES 32
#endif

namespace serial {

inline constexpr std::size_t ring_bytes = PAVENOR_RX_RING_BYTES;
// The link's speed, 8N1 (boards.cmake).
inline constexpr std::uint32_t baud = PAVENOR_BAUD;

// From the receive interrupt, before it reads a byte: when the ring is full,
// the byte stays in the port and the interrupt is masked (true).
bool pause_when_full();
// A byte from the receive interrupt; one that ends a reset line is told by
// reset_arrived(), so that the board resets before it reads or sleeps again,
// between two lines of its own (link::ResetWatch).
void received(char byte);
bool reset_arrived();
void count(bool overrun, bool framing);

// The oldest byte received, or false when none is waiting.
bool read(char& byte);
// Whether a byte is waiting; safe with interrupts masked.
bool waiting();
void write(std::string_view text);
session::ReceiveErrors errors();
// "fault WHY N": for a fault handler, which trusts no state of the driver.
void write_fault(session::link::Fault why, std::uint32_t exception);

} // namespace serial
