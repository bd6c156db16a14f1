// The board's side of the link, reading: whole lines from its port, one at a
// time, and the lines a wait for a panel's answer sets aside for afterwards.
// A "reset" line resets the board at once, wherever it is read, and also
// from among the bytes not read yet while the board sleeps with lines
// waiting for their turn (a script's next moments).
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

// Whether the line, without its LF and CR, is "reset".
bool is_reset(const char* line, std::size_t size);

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
    // Sleeps until the port's clock reaches `ms`, reading no line, but looking
    // through the bytes waiting, and at each that comes, for a "reset" line,
    // which resets the board at once. Only between lines: the next byte
    // waiting starts one. False when the port says nothing can end the sleep.
    bool sleep_until(BoardMs ms);

  private:
    std::size_t look_for_reset();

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

template <BoardPort Port> Got LinkReader<Port>::wait(std::string_view& line) {
    Got got;
    while ((got = poll(line)) == Got::nothing)
        if (!port_.sleep_until(port_.now_ms() + longest_sleep, 0)) return Got::nothing;
    return got;
}

template <BoardPort Port> bool LinkReader<Port>::sleep_until(BoardMs ms) {
    for (;;) {
        if (!port_.sleep_until(ms, look_for_reset())) return false;
        if (reached(port_.now_ms(), ms)) return true;
    }
}

// The bytes waiting, a line at a time; the number looked at.
template <BoardPort Port> std::size_t LinkReader<Port>::look_for_reset() {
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

} // namespace session
