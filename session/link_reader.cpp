#include "session/link_reader.h"

#include "session/link.h"


namespace session {

namespace {

// Byte by byte, forwards: moving entries to the front too. One loop, where
// the library's copies would bring two routines to the board.
void copy(char* to, const char* from, std::size_t bytes) {
    while (bytes-- > 0)
        *to++ = *from++;
}

} // namespace

// An entry is its size in two bytes, then its bytes; entries never wrap, and
// the live ones move to the front when the end has no room.
bool Deferred::put(std::uint16_t size, std::string_view bytes) {
    const std::size_t needed = 2 + bytes.size();
    if (used_ + needed > capacity) return false;
    if (first_ + used_ + needed > capacity) {
        copy(bytes_, bytes_ + first_, used_);
        first_ = 0;
    }
    char* at = bytes_ + first_ + used_;
    at[0] = static_cast<char>(size >> 8);
    at[1] = static_cast<char>(size & 0xFF);
    copy(at + 2, bytes.data(), bytes.size());
    used_ = static_cast<std::uint16_t>(used_ + needed);
    return true;
}

bool Deferred::push(std::string_view line) {
    return put(static_cast<std::uint16_t>(line.size()), line);
}

bool Deferred::push_too_long() {
    return put(too_long_mark, {});
}

Got Deferred::pop(std::string_view& line) {
    if (used_ == 0) return Got::nothing;
    const char* at = bytes_ + first_;
    const auto size = static_cast<std::uint16_t>(static_cast<unsigned char>(at[0]) << 8 |
                                                 static_cast<unsigned char>(at[1]));
    const std::size_t taken = 2 + (size == too_long_mark ? 0 : size);
    first_ = static_cast<std::uint16_t>(first_ + taken);
    used_ = static_cast<std::uint16_t>(used_ - taken);
    if (used_ == 0) first_ = 0;
    if (size == too_long_mark) return Got::too_long;
    line = {at + 2, size};
    return Got::line;
}

} // namespace session
