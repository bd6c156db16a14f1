// UART0: bytes in through a small ring filled by the receive interrupt, bytes
// out by polling the transmit FIFO.
//
// When the ring is full the receive interrupt is masked and the UART's own FIFO
// fills up: QEMU then stops reading its input, so a sender at full line rate is
// held back instead of losing bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace uart {

inline constexpr std::size_t ring_bytes = 16; // as much as the UART's FIFO

void init();
// The oldest byte received, or false when none is waiting.
bool read(char& byte);
// Whether a byte is waiting, and how many; safe with interrupts masked.
bool waiting();
std::size_t waiting_bytes();
// The byte `offset` places after the oldest waiting, left waiting; false when
// fewer have come. The ring keeps ring_bytes of them.
bool peek(std::size_t offset, char& byte);
void write(std::string_view text);
void write(char byte);
// "fault WHY N": for the fault handler, which trusts no state of the driver.
void write_fault(std::string_view why, std::uint32_t exception);

} // namespace uart
