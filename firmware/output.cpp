/*
 * Formats the session's output lines and sends them piece by piece through uart::write, building
 * no whole line in memory. A timed line opens with its milliseconds in decimal, from number; the
 * state record's lines arrive through a callback instead. Each line ends in LF.
 */
#include "firmware/output.h"

#include "firmware/uart.h"
#include "session/state.h"

namespace output {

void number(std::int64_t value) {
    char digits[20];
    int n = 0;
    // Negating as unsigned keeps INT64_MIN defined: its magnitude, 2^63, has 19 digits, which
    // digits[20] holds.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    // 64-bit division is a library call; the core divides 32 bits in hardware.
    while (magnitude >> 32) {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    auto low = static_cast<std::uint32_t>(magnitude);
    // Runs at least once, so 0 prints as "0"; digits come lowest first and are written from the
    // back.
    do {
        digits[n++] = static_cast<char>('0' + low % 10);
        low /= 10;
    } while (low);
    if (value < 0) uart::write('-');
    while (n)
        uart::write(digits[--n]);
}

void line(std::int64_t ms, std::string_view what, std::string_view detail) {
    number(ms);
    uart::write(' ');
    uart::write(what);
    uart::write(detail);
    uart::write('\n');
}

void cue(std::int64_t ms, int n, bool failed) {
    number(ms);
    uart::write(" cue ");
    number(n);
    if (failed) uart::write(" failed");
    uart::write('\n');
}

void text(std::int64_t ms, keypad::Champ champ, std::string_view text) {
    switch (champ) {
    case keypad::Champ::PROGRAMME: return;
    case keypad::Champ::Edit1: line(ms, "edit1 ", text); return;
    case keypad::Champ::Edit2: line(ms, "edit2 ", text); return;
    }
}

void state(const keypad::Keypad& keypad) {
    session::write_state(
        keypad,
        [](void*, std::string_view line) {
            uart::write(line);
            uart::write('\n');
        },
        nullptr);
}

} // namespace output
