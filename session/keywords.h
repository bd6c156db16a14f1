// The words of the link and of script lines, as one enum, and the one reader
// that splits a line into them. Every decoder works on these numbers rather
// than on strings: one table to read, and little code on the board.
// Heap-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace session {

enum class Keyword : std::int8_t {
    other = -1, // not a word of the vocabulary: a number, a key, a text
    press, release, type, stop, quit, sound, idle,
    on, off, left, right, middle,
    edited, edit1, edit2, ping, end, ack, ok, failed, shown,
    script, live, state, stack, cost, noack,
};

std::string_view text_of(Keyword word);

// A line's words, split on single spaces.
struct Keywords {
    static constexpr std::size_t most = 4; // no good line has more
    Keyword word[most];
    std::string_view text[most];
    std::size_t count = 0;
    // False when two words were not separated by exactly one space, or a word
    // held other white space.
    bool spaced = true;

    Keyword operator[](std::size_t i) const { return i < count && i < most ? word[i] : Keyword::other; }
};

Keywords split(std::string_view line);

} // namespace session
