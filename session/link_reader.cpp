#include "session/link_reader.h"

#include "session/link.h"

#include <cstring>

namespace session {

namespace {

// Whether the line is "reset"; without a library call, as it runs on every line.
bool is_reset(const char* line, std::uint16_t size) {
    if (size != link::reset.size()) return false;
    for (std::size_t i = 0; i < link::reset.size(); ++i)
        if (line[i] != link::reset[i]) return false;
    return true;
}

} // namespace

LinkReader::Got LinkReader::poll(std::string_view& line) {
    if (held_) {
        held_ = false;
        line = {buffer_, last_size_};
        return Got::line;
    }
    char byte;
    while (port_.read(byte)) {
        if (byte != '\n') {
            if (size_ < sizeof buffer_) buffer_[size_++] = byte;
            else too_long_ = true;
            continue;
        }
        std::uint16_t size = size_;
        if (size > 0 && buffer_[size - 1] == '\r') --size;
        const bool too_long = too_long_ || size > max_line_bytes;
        size_ = 0;
        too_long_ = false;
        if (too_long) return Got::too_long;
        // Whatever the board is doing: a board mid-session from a program
        // that is gone can be started afresh.
        if (is_reset(buffer_, size)) {
            port_.reset();
            return Got::nothing;
        }
        last_size_ = size;
        line = {buffer_, size};
        return Got::line;
    }
    return Got::nothing;
}

LinkReader::Got LinkReader::wait(std::string_view& line) {
    Got got;
    while ((got = poll(line)) == Got::nothing)
        if (!port_.sleep_until(never, 0)) return Got::nothing;
    return got;
}

bool LinkReader::sleep_until(std::int64_t ms) {
    for (;;) {
        if (!port_.sleep_until(ms, look_for_reset())) return false;
        if (port_.now_ms() >= ms) return true;
    }
}

// The bytes waiting, a line at a time; the number looked at.
std::size_t LinkReader::look_for_reset() {
    constexpr std::size_t other = 7; // a line that is not "reset", nor "reset" and a CR
    std::size_t at = 0, matched = 0;
    for (char byte; port_.peek(at, byte); ++at) {
        if (byte == '\n') {
            if (matched == 5 || matched == 6) port_.reset();
            matched = 0;
        } else if (matched < 5 ? byte == link::reset[matched] : matched == 5 && byte == '\r') {
            ++matched;
        } else {
            matched = other;
        }
    }
    return at;
}

// An entry is its size in two bytes, then its bytes; entries never wrap, and
// the live ones move to the front when the end has no room.
bool Deferred::put(std::uint16_t size, std::string_view bytes) {
    const std::size_t needed = 2 + bytes.size();
    if (used_ + needed > capacity) return false;
    if (first_ + used_ + needed > capacity) {
        std::memmove(bytes_, bytes_ + first_, used_);
        first_ = 0;
    }
    char* at = bytes_ + first_ + used_;
    at[0] = static_cast<char>(size >> 8);
    at[1] = static_cast<char>(size & 0xFF);
    if (!bytes.empty()) std::memcpy(at + 2, bytes.data(), bytes.size());
    used_ = static_cast<std::uint16_t>(used_ + needed);
    return true;
}

bool Deferred::push(std::string_view line) {
    return put(static_cast<std::uint16_t>(line.size()), line);
}

bool Deferred::push_too_long() {
    return put(too_long_mark, {});
}

LinkReader::Got Deferred::pop(std::string_view& line) {
    if (used_ == 0) return LinkReader::Got::nothing;
    const char* at = bytes_ + first_;
    const auto size = static_cast<std::uint16_t>(static_cast<unsigned char>(at[0]) << 8 |
                                                 static_cast<unsigned char>(at[1]));
    const std::size_t taken = 2 + (size == too_long_mark ? 0 : size);
    first_ = static_cast<std::uint16_t>(first_ + taken);
    used_ = static_cast<std::uint16_t>(used_ - taken);
    if (used_ == 0) first_ = 0;
    if (size == too_long_mark) return LinkReader::Got::too_long;
    line = {at + 2, size};
    return LinkReader::Got::line;
}

} // namespace session
