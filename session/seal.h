// The end of every firmware image: which board and variant it is for, as text
// ("microbit 2", padded with NULs to identity_bytes), then the CRC-32 of every
// byte before the CRC, little-endian (firmware/seal.cmake writes it). The board
// checks the CRC at reset; the programs check both before they start QEMU, so
// that a damaged copy is refused, and an image renamed for another board or
// variant is refused with the board and variant it is for.
#pragma once

#include <cstddef>

namespace session::seal {

inline constexpr std::size_t identity_bytes = 20;
inline constexpr std::size_t crc_bytes = 4;

} // namespace session::seal
