#include "session/text.h"

#include <cstring>

namespace session {

Text& Text::add(std::string_view text) {
    std::size_t n = text.size();
    if (n > capacity_ - size_) {
        n = capacity_ - size_;
        cut_ = true;
    }
    if (n > 0) std::memcpy(data_ + size_, text.data(), n);
    size_ += n;
    return *this;
}

Text& Text::add(char c) {
    return add(std::string_view(&c, 1));
}

namespace {

// n / 10, leaving the remainder. The Cortex-M0 has neither a divide nor a
// long multiply, so there it takes shifts and adds (exact for every 32-bit
// n); elsewhere the compiler's multiply by the inverse is faster.
std::uint32_t divide_by_ten(std::uint32_t& n) {
#if defined(__ARM_ARCH_6M__)
    std::uint32_t q = (n >> 1) + (n >> 2);
    q += q >> 4;
    q += q >> 8;
    q += q >> 16;
    q >>= 3;
    std::uint32_t remainder = n - (q << 3) - (q << 1);
    if (remainder > 9) {
        ++q;
        remainder -= 10;
    }
#else
    const std::uint32_t q = n / 10;
    const std::uint32_t remainder = n - q * 10;
#endif
    n = q;
    return remainder;
}

} // namespace

std::string_view decimal(std::int64_t value, char* end) {
    char* first = end;
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    while (magnitude >> 32)
        *--first = static_cast<char>('0' + divide(magnitude, 10));
    auto low = static_cast<std::uint32_t>(magnitude);
    do {
        *--first = static_cast<char>('0' + divide_by_ten(low));
    } while (low);
    if (value < 0) *--first = '-';
    return {first, static_cast<std::size_t>(end - first)};
}

Text& Text::number(std::int64_t value) {
    char buffer[decimal_max];
    return add(decimal(value, buffer + decimal_max));
}

std::size_t utf8_length(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return 0;
    if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

// Nothing echoed can move the cursor, change colours, upset a UTF-8 decoder,
// or pass for an escape of ours.
void echo(std::string_view bytes, std::size_t characters, void (*put)(void*, std::string_view),
          void* context, bool escaped_already) {
    constexpr char hex[] = "0123456789abcdef";
    for (std::size_t shown = 0; !bytes.empty(); ++shown) {
        if (shown == characters) return put(context, "…");
        const std::size_t length = utf8_length(bytes);
        const auto lead = static_cast<unsigned char>(bytes[0]);
        const bool c1_control =
            length == 2 && lead == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0;
        const std::size_t taken = length == 0 ? 1 : length;
        if (length == 0 || lead < 0x20 || lead == 0x7F || c1_control) {
            // One piece per character, so that a cut never splits its escapes;
            // the longest is a C1 control's two bytes.
            char escaped[8];
            for (std::size_t i = 0; i < taken; ++i) {
                const auto b = static_cast<unsigned char>(bytes[i]);
                char* e = escaped + 4 * i;
                e[0] = '\\', e[1] = 'x', e[2] = hex[b >> 4], e[3] = hex[b & 15];
            }
            put(context, {escaped, 4 * taken});
        } else if (!escaped_already && (lead == '"' || lead == '\\')) {
            const char escaped[] = {'\\', static_cast<char>(lead)};
            put(context, {escaped, 2});
        } else {
            put(context, bytes.substr(0, taken));
        }
        bytes.remove_prefix(taken);
    }
}

// A piece cut by the end of the buffer could split a character or an escape, so
// the text goes back to the last whole piece that leaves room for "…".
Text& Text::echo(std::string_view bytes, std::size_t characters, bool escaped_already) {
    static constexpr std::string_view ellipsis = "…";
    struct Progress {
        Text& text;
        std::size_t whole;
        bool over = false;
    } progress{*this, size_};
    session::echo(
        bytes, characters,
        [](void* context, std::string_view piece) {
            auto& p = *static_cast<Progress*>(context);
            if (p.over) return;
            if (p.text.size_ + ellipsis.size() <= p.text.capacity_) p.whole = p.text.size_;
            if (piece.size() > p.text.capacity_ - p.text.size_) p.over = true;
            else p.text.add(piece);
        },
        &progress, escaped_already);
    if (progress.over) {
        size_ = progress.whole;
        cut_ = true;
        if (size_ + ellipsis.size() <= capacity_) add(ellipsis);
    }
    return *this;
}

} // namespace session
