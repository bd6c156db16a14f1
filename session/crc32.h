// The CRC-32 of IEEE 802.3 (reflected, polynomial 0xEDB88320), a bit at a
// time: small enough for a board's reset, which checks its own image with it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace session {

inline std::uint32_t crc32(const unsigned char* bytes, std::size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

} // namespace session
