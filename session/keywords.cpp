#include "session/keywords.h"

namespace session {

namespace {

// In the order of Keyword, one after the other: one string, no table of
// pointers, which the board's flash would hold too.
constexpr char texts[] =
    "press release type stop quit sound idle on off left right middle "
    "edited edit1 edit2 ping end ack ok failed shown script live state stack cost noack ";

constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

Keyword word_of(std::string_view text) {
    int n = 0;
    for (const char* at = texts; *at; ++n) {
        const char* end = at;
        while (*end != ' ')
            ++end;
        if (std::string_view(at, std::size_t(end - at)) == text) return static_cast<Keyword>(n);
        at = end + 1;
    }
    return Keyword::other;
}

} // namespace

std::string_view text_of(Keyword word) {
    const char* at = texts;
    for (int n = int(word); n > 0; --n)
        while (*at++ != ' ') {
        }
    const char* end = at;
    while (*end != ' ')
        ++end;
    return word == Keyword::other ? std::string_view() : std::string_view(at, std::size_t(end - at));
}

Keywords split(std::string_view line) {
    Keywords words;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] != ' ') {
            if (is_space(line[i])) words.spaced = false;
            continue;
        }
        if (i == start) words.spaced = false; // an empty word: spaces doubled, or at an end
        if (words.count < Keywords::most) {
            const std::string_view text(line.data() + start, i - start);
            words.text[words.count] = text;
            words.word[words.count] = word_of(text);
        }
        ++words.count;
        start = i + 1;
    }
    return words;
}

} // namespace session
