// Text built in place: a line in a fixed buffer, numbers written without a
// division (a library call on a Cortex-M0), and the one way this program
// echoes bytes it did not write itself.
//
// Heap-free and exception-free: the board builds its output lines with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace session {

// An echoed word keeps this many characters, then "…". A character takes at
// most echo_character_bytes once escaped: a C1 control, as two \xHH.
inline constexpr std::size_t echo_characters = 40;
inline constexpr std::size_t echo_character_bytes = 8;

// Appends to a buffer it does not own. What does not fit is cut, and cut() says so.
class Text {
  public:
    Text(char* buffer, std::size_t capacity) : data_(buffer), capacity_(capacity) {}
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    Text& add(std::string_view text);
    Text& add(char c);
    Text& number(std::int64_t value);
    // `bytes` as they may safely reach a terminal or a dialog: control bytes,
    // bytes that are not UTF-8 and the C1 controls as \xHH, a quote or a
    // backslash after a backslash, cut after `characters` characters with "…",
    // or between whole characters with "…" where the buffer would end first.
    // Text that was echoed already (a board's error line) keeps its
    // backslashes as they are with `escaped_already`.
    Text& echo(std::string_view bytes, std::size_t characters = echo_characters,
               bool escaped_already = false);

    std::string_view view() const { return {data_, size_}; }
    std::size_t size() const { return size_; }
    bool cut() const { return cut_; }
    void clear() {
        size_ = 0;
        cut_ = false;
    }

  private:
    char* data_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    bool cut_ = false;
};

template <std::size_t N> class TextBuffer : public Text {
  public:
    TextBuffer() : Text(storage_, N) {}

  private:
    char storage_[N];
};

// value / divisor, leaving the remainder, a bit at a time: the Cortex-M0 has no
// divide instruction, and the library's division takes more flash than this.
constexpr std::uint32_t divide(std::uint64_t& value, std::uint16_t divisor) {
    std::uint32_t remainder = 0;
    for (int bit = 0; bit < 64; ++bit) {
        remainder = remainder << 1 | static_cast<std::uint32_t>(value >> 63);
        value <<= 1;
        if (remainder >= divisor) {
            remainder -= divisor;
            value |= 1;
        }
    }
    return remainder;
}

// `value` in decimal, written backwards so that it ends just before `end`,
// which needs decimal_max bytes before it (INT64_MIN takes them all): a
// writer then needs no second copy on the stack.
inline constexpr std::size_t decimal_max = 20;
std::string_view decimal(std::int64_t value, char* end);

// The length of the valid UTF-8 sequence that starts `s`, 0 when there is none
// (overlong forms, surrogates and code points past U+10FFFF are not valid).
std::size_t utf8_length(std::string_view s);

// Text::echo's rule, piece by piece: put(context, piece) for each character
// as echoed, and "…" where the cut falls. For writers that keep no buffer.
void echo(std::string_view bytes, std::size_t characters, void (*put)(void* context, std::string_view),
          void* context, bool escaped_already = false);

} // namespace session
