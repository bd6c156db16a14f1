// The board's side of the link, reading: whole lines from its port, one at a
// time, and the lines a wait for a panel's answer sets aside for afterwards.
// A "reset" line never comes here: the port resets the board as it arrives
// (link::ResetWatch).
//
// A byte is taken from the port only to be looked at at once: whatever the
// reader holds is part of the line it is making, so a board that sleeps while
// its port has nothing waiting has nothing unread. Heap-free.
#pragma once

#include "session/line.h"
#include "session/link.h"
#include "session/port.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace session {

// What reading a line gave.
enum class Got { line, too_long, nothing };

template <BoardPort Port> class LinkReader {
  public:
    explicit LinkReader(Port& port) : port_(port) {}
    LinkReader(const LinkReader&) = delete;
    LinkReader& operator=(const LinkReader&) = delete;

    // The next whole line, without its LF and one CR before it, valid until the
    // next call; `nothing` once no byte is waiting. A line longer than
    // max_line_bytes is read to its end and comes as `too_long`. Never waits.
    Got poll(std::string_view& line);
    // The same, sleeping until a whole line has come; `nothing` only when the
    // port says that no byte can ever come again.
    Got wait(std::string_view& line);
    // The next call gives the last line again.
    void hold() { held_ = true; }

  private:
    Port& port_;
    char buffer_[max_line_bytes + 1]; // and a CR
    std::uint16_t size_ = 0;
    std::uint16_t last_size_ = 0;
    bool too_long_ = false;
    bool held_ = false;
};

// Lines that came while a cue or a box waited for the panel's answer, given
// back in the order they came. A line too long for the link is kept as such.
class Deferred {
  public:
    // Room for a burst of short events; a line that does not fit stays unread
    // until the wait is over (LINK.md, "Cues").
    static constexpr std::size_t capacity = 160;

    // False, with nothing kept, when the line does not fit.
    bool push(std::string_view line);
    bool push_too_long();
    // The oldest line kept, valid until the next push.
    Got pop(std::string_view& line);
    bool empty() const { return used_ == 0; }

  private:
    static constexpr std::uint16_t too_long_mark = 0xFFFF;
    bool put(std::uint16_t size, std::string_view bytes);

    char bytes_[capacity];
    std::uint16_t first_ = 0; // where the oldest line's entry starts
    std::uint16_t used_ = 0;  // from first_ on
};

template <BoardPort Port> Got LinkReader<Port>::poll(std::string_view& line) {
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
        last_size_ = size;
        line = {buffer_, size};
        return Got::line;
    }
    return Got::nothing;
}

template <BoardPort Port> Got LinkReader<Port>::wait(std::string_view& line) {
    Got got;
    while ((got = poll(line)) == Got::nothing)
        if (!port_.sleep_until(port_.now_ms() + longest_sleep, true)) return Got::nothing;
    return got;
}

} // namespace session
