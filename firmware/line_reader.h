// Whole lines from UART0, one at a time, never more than one held.
#pragma once

#include "session/line.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

class LineReader {
  public:
    enum class Got { line, too_long, nothing };

    // The next line, without its LF, valid until the next call. Sleeps until one
    // is complete when `wait`, else returns nothing when none is. A line longer
    // than any good line (with a CR) is read to its end and thrown away.
    Got read(std::string_view& line, bool wait);
    // The next read gives the last line again.
    void hold() { held_ = true; }
    // Whether part of a line has been read.
    bool partial() const { return size_ != 0 || too_long_; }
    // The last line read with "0 " before it, so that an untimed event reads
    // as a script line at 0 ms.
    std::string_view timed_at_zero(std::string_view line) {
        buffer_[0] = '0';
        buffer_[1] = ' ';
        return {buffer_, line.size() + 2};
    }

  private:
    static constexpr std::size_t prefix = 2; // room for timed_at_zero
    char buffer_[prefix + session::max_line_bytes + 1]; // and for a CR
    std::uint16_t size_ = 0;
    std::uint16_t last_size_ = 0;
    bool too_long_ = false;
    bool held_ = false;
};
