/*
 * Collects bytes from the UART into one buffer up to an LF; a line still unfinished when no byte
 * is left stays there, and the next call goes on with it.
 */
#include "firmware/line_reader.h"

#include "firmware/board.h"
#include "firmware/uart.h"

LineReader::Got LineReader::read(std::string_view& line, bool wait) {
    if (held_) {
        held_ = false;
        line = std::string_view(buffer_ + prefix, last_size_);
        return Got::line;
    }
    for (;;) {
        char byte;
        if (!uart::read(byte)) {
            if (!wait) return Got::nothing;
            board::sleep_until(board::never, uart::waiting);
            continue;
        }
        if (byte != '\n') {
            if (prefix + size_ < sizeof buffer_)
                buffer_[prefix + size_++] = byte;
            else
                too_long_ = true;
            continue;
        }
        // The bytes stay in the buffer after size_ is cleared, so last_size_ is all a held read
        // needs.
        last_size_ = size_;
        const bool too_long = too_long_;
        size_ = 0;
        too_long_ = false;
        if (too_long) return Got::too_long;
        line = std::string_view(buffer_ + prefix, last_size_);
        return Got::line;
    }
}
