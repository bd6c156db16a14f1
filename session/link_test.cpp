// The link's vocabulary: LINK.md lists exactly the lines the code encodes and
// decodes, each line reads back as itself, and what is not a board's line is
// refused. Also the text routines every writer of the link shares.

#include "session/link.h"
#include "session/ring.h"
#include "session/text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace session;
using namespace session::link;

// The first column of the table that follows `heading` in LINK.md, each cell's
// text between its backticks, with "\|" read as "|".
std::set<std::string> table_in_link_md(const std::string& heading) {
    // If the file can't be opened, the first getline fails and the set stays empty, so the
    // comparison with the code's forms fails rather than passing unnoticed.
    std::ifstream in(LINK_MD);
    std::set<std::string> cells;
    std::string line;
    bool in_section = false, in_table = false;
    while (std::getline(in, line)) {
        if (line.starts_with("#")) {
            // The whole line must equal the heading, and a heading of any level ends the section,
            // so a subsection's table is not read as this one's.
            in_section = line == heading;
            continue;
        }
        if (!in_section) continue;
        if (line.starts_with("| `")) {
            in_table = true;
            // The cell starts at index 3, just after the bar, space and backtick. For "| `ping` |"
            // the closing backtick is found at 7, so 7 - 3 = 4 characters are taken: "ping".
            std::string cell = line.substr(3, line.find("` |") - 3);
            for (std::size_t at; (at = cell.find("\\|")) != std::string::npos;)
                cell.erase(at, 1);
            cells.insert(cell);
        } else if (in_table && !line.starts_with("|")) {
            // Only the section's first table counts. The column titles and the rule under them
            // lack the opening backtick, so they add nothing and do not start it.
            break;
        }
    }
    return cells;
}

// A set, to compare with the one read from LINK.md: the order of rows is not checked here, only
// which forms exist.
template <class Range> std::set<std::string> forms_of(const Range& range) {
    std::set<std::string> forms;
    for (const auto& f : range)
        forms.insert(std::string(f.form));
    return forms;
}

TEST(LinkMd, ListsExactlyTheLinesTheCodeKnows) {
    EXPECT_EQ(table_in_link_md("## The program to the board"), forms_of(program_lines()));
    EXPECT_EQ(table_in_link_md("## The board to the program"), forms_of(board_lines()));
}

// The numbers and words of the rows "| N | `words` | ... |" in LINK.md, the
// complaints' table; the faults' is in a list, indented.
std::map<int, std::string> numbered_rows(const std::string& indent) {
    // The indent tells the two tables apart: a row that starts with two spaces does not start with
    // "| ", and the reverse. The whole file is scanned, whatever the section, and a later row with
    // the same number replaces an earlier one.
    std::map<int, std::string> rows;
    std::ifstream in(LINK_MD);
    const std::string open = indent + "| ";
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(open)) continue;
        const std::size_t number = open.size(), digits_end = line.find_first_not_of("0123456789", number);
        // Skips rows whose first cell is not a number followed by a backticked cell. The npos test
        // must come before compare, which throws when its position is past the end of the string.
        if (digits_end == number || digits_end == std::string::npos || line.compare(digits_end, 4, " | `") != 0)
            continue;
        // In "| 3 | `abc` |" the number is at 2, digits_end is 3, the words start at 3 + 4 = 7 and
        // end at 10, which gives rows[3] = "abc".
        const std::size_t words = digits_end + 4, words_end = line.find('`', words);
        if (words_end == std::string::npos || line.compare(words_end, 3, "` |") != 0) continue;
        rows[std::stoi(line.substr(number, digits_end - number))] = line.substr(words, words_end - words);
    }
    return rows;
}

TEST(LinkMd, NumbersEachComplaintAndFaultAsTheCodeDoes) {
    std::map<int, std::string> complaints, faults;
    // Relies on the enumerators running from 0 without gaps up to last_complaint. A complaint
    // added at the end is covered only once last_complaint names it; the same holds for last_fault
    // below.
    for (int c = 0; c <= static_cast<int>(last_complaint); ++c)
        complaints[c] = complaint_text(static_cast<Complaint>(c));
    for (int f = 0; f <= static_cast<int>(last_fault); ++f)
        faults[f] = fault_text(static_cast<Fault>(f));
    EXPECT_EQ(numbered_rows(""), complaints);
    EXPECT_EQ(numbered_rows("  "), faults);
}

// Gathers whatever Output writes, in however many pieces, so that a test can compare the whole
// line.
class StringSink final : public Sink {
  public:
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

// What the one encoder writes for a line the program sends, read back.
std::string encode_again(std::string_view line) {
    TextBuffer<300> out;
    Header header;
    // Headers have a decoder of their own, so they are tried first; what it refuses goes on to the
    // live decoder.
    if (decode_header(line, header)) {
        encode(header, out);
        return std::string(out.view());
    }
    // The board's port takes it as it arrives (ResetWatch, below).
    if (line == reset) return std::string(reset);
    const LiveLine decoded = decode_live(line, keypad::variante_2);
    switch (decoded.kind) {
    case Live::event: encode_event(decoded.action, out); break;
    case Live::edited: encode_edited(decoded.field, out); break;
    case Live::ping: out.add(ping); break;
    case Live::end: out.add(end); break;
    case Live::answer: encode_answer(decoded.cue, decoded.answer, out); break;
    // Returned in place of an encoding, so a refused example shows up as a mismatch that says what
    // happened.
    case Live::bad: return "bad line";
    }
    return std::string(out.view());
}

TEST(Vocabulary, EachLineToTheBoardReadsBackAsItself) {
    for (const Form& f : program_lines())
        EXPECT_EQ(encode_again(f.example), f.example) << f.form;
}

// The board's lines, written by the one writer as the board writes them.
std::string written(Word word, const BoardLine& line) {
    // Most cases write back the decoded fields, which checks the decoder's values as well. The
    // error, received and cost cases write fixed values instead, so the examples in board_lines()
    // must be exactly those lines. A state line needs a whole Keypad, and a fault line is
    // encode_fault's, so neither is written here.
    StringSink sink;
    Output out(sink);
    switch (word) {
    case Word::ready: out.ready(int(line.number)); break;
    case Word::edit1: out.text(line.ms, keypad::Champ::Edit1, line.text); break;
    case Word::edit2: out.text(line.ms, keypad::Champ::Edit2, line.text); break;
    case Word::image2_shown:
    case Word::image2_hidden: out.image2(line.ms, word == Word::image2_shown); break;
    case Word::cue:
    case Word::cue_failed: out.cue(line.ms, int(line.number), word == Word::cue_failed); break;
    case Word::quit:
    case Word::locked:
    case Word::release_mouse:
    case Word::pong: out.word(line.ms, word); break;
    case Word::error: out.error(line.ms, Complaint::unknown_event, "bogus"); break;
    case Word::stack: out.stack(std::size_t(line.number)); break;
    case Word::received: out.received(0, 2); break;
    case Word::done: out.done(); break;
    case Word::cost: out.cost("tick", 12, 1890, 176); break;
    case Word::state:
    case Word::fault: return "not written by Output";
    }
    // Drops the final LF, which the examples do not carry.
    return sink.text.substr(0, sink.text.size() - 1);
}

TEST(Vocabulary, EachLineFromTheBoardReadsAsItsWordAndIsWrittenSo) {
    int index = 0;
    for (const Form& f : board_lines()) {
        // The position in board_lines() is taken as the Word's number, so the table must keep the
        // enum's order: its first row is ready (0), its last fault (17). A row out of place makes
        // the checks below fail.
        const auto word = static_cast<Word>(index++);
        BoardLine line;
        ASSERT_TRUE(decode_board(f.example, line)) << f.form;
        EXPECT_EQ(line.word, word) << f.form;
        if (word != Word::state && word != Word::fault) {
            EXPECT_EQ(written(word, line), f.example) << f.form;
        }
    }
    // encode_fault fills the buffer backwards, so it is given the address one past the last byte.
    // The second case uses the largest 32-bit exception number; logic_error, the sixth reason,
    // goes as 5.
    char fault[fault_bytes];
    EXPECT_EQ(encode_fault(Fault::exception, 3, fault + sizeof fault), "fault 0 3");
    EXPECT_EQ(encode_fault(Fault::logic_error, 4294967295, fault + sizeof fault), "fault 5 4294967295");
}

TEST(Vocabulary, LinesOutsideItAreRefused) {
    const std::string_view refused[] = {
        "", "ready", "ready variant", "ready variant x", "edit1 X", "12a edit1 X", "5 beep", "5 cue 7",
        "5 cue 1 played", "5 cue", "-5 quit", "5 quit now", "stack", "stack x", "fault", "fault why",
        "state", "\x01\xff\x80\x1b[2J", "1234567890123456789 quit"};
    // The lines include a missing time, a signed time, a cue number out of range, words left over
    // and arguments left out. The last has a 19-digit time that would still fit in 64 bits, yet is
    // refused.
    for (const std::string_view line : refused) {
        BoardLine decoded;
        EXPECT_FALSE(decode_board(line, decoded)) << '"' << line << '"';
    }
    // Words must suit their mode: cost belongs to script and noack to live. Spacing and case are
    // exact too, so a doubled space, a trailing space or capitals are refused.
    const std::string_view not_headers[] = {"", "scripts", "live cost", "script noack", "live  state",
                                            "live state ", "LIVE"};
    for (const std::string_view line : not_headers) {
        Header header;
        EXPECT_FALSE(decode_header(line, header)) << '"' << line << '"';
    }
}

// The bytes as they reach a board, each at the LF that ends a reset line.
TEST(ResetWatch, SeesAResetLineAndNoOther) {
    const struct {
        const char* name;
        std::string bytes;
        int resets;
    } cases[] = {
        {"first_line", "reset\n", 1},
        {"after_a_line", "press 3\nreset\n", 1},
        {"after_an_lf_that_ends_a_half_line", "rel\nreset\n", 1},
        {"one_cr_dropped", "reset\r\n", 1},
        {"two_crs", "reset\r\r\n", 0},
        {"inside_a_line", "type reset\n", 0},
        {"longer", "resets\n", 0},
        {"shorter", "rese\n", 0},
        {"no_lf_yet", "reset", 0},
        {"twice", "reset\nreset\n", 2},
        {"a_line_after_one_that_was_not", "resetx\nreset\n", 1},
    };
    for (const auto& c : cases) {
        // A fresh watch for each case, since it remembers its place in a line from one byte to the
        // next. Within a case it runs across lines: after "resetx" it must stay unmatched up to
        // the LF, then see the next "reset".
        ResetWatch watch;
        int resets = 0;
        for (const char byte : c.bytes)
            resets += watch.arrived(byte);
        EXPECT_EQ(resets, c.resets) << c.name;
    }
}

TEST(Vocabulary, AnswersMustNameACueAndWhatBecameOfIt) {
    EXPECT_EQ(decode_live("ack 1 ok", keypad::variante_2).kind, Live::answer);
    // Each breaks one part of "ack N ANSWER": a cue number out of range or of two digits, no
    // answer, a trailing space, a number that is not one, or nothing after the word.
    for (const std::string_view line : {"ack 4 ok", "ack 1", "ack 1 ok ", "ack 12 ok", "ack x shown", "ack"})
        EXPECT_EQ(decode_live(line, keypad::variante_2).kind, Live::bad) << line;
}

struct Echoed {
    const char* name;
    std::string bytes;
    std::string expected;
};

TEST(Text, EchoesOnlyWhatAlwaysPrintsSafely) {
    // The control case gives its length, 7, because the NUL would otherwise end the string. In the
    // invalid case \xc3 is escaped alone, as "(" cannot continue it, and \xed\xa0\x80 would encode
    // a surrogate. A backslash is itself escaped, so a typed "\x41" cannot pass for an escape made
    // here.
    const Echoed cases[] = {
        {"plain", "press 3", "press 3"},
        {"utf8_kept", "é€😀", "é€😀"},
        {"controls", std::string("a\x00\x1b[2J\x7f", 7), "a\\x00\\x1b[2J\\x7f"},
        {"c1_control", "\xc2\x9b", "\\xc2\\x9b"},
        {"invalid_utf8", "\xff\xc3\x28\xed\xa0\x80", "\\xff\\xc3(\\xed\\xa0\\x80"},
        {"quote_and_backslash", "\"\\x41", "\\\"\\\\x41"},
        {"cut_after_forty", std::string(41, 'w'), std::string(40, 'w') + "…"},
        {"forty_not_cut", std::string(40, 'w'), std::string(40, 'w')},
    };
    for (const Echoed& c : cases) {
        TextBuffer<300> text;
        EXPECT_EQ(text.echo(c.bytes).view(), c.expected) << c.name;
    }
}

// Where the buffer ends first, the cut falls between whole characters and
// escapes, and "…" still fits after it.
TEST(Text, EchoCutByTheBufferKeepsWholeCharactersAndTheEllipsis) {
    std::string c1_controls;
    for (int i = 0; i < 60; ++i) c1_controls += "\xc2\x9a";
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"c1_controls", c1_controls, "\\xc2\\x9a…"},
        {"utf8", "éééééééééé", "ééééééé…"},
        {"escape_after_plain", "abcdefghijklmn\x1b", "abcdefghijklmn…"},
        {"fits_exactly", "abcdefghijklmnopq", "abcdefghijklmnopq"},
    };
    for (const auto& c : cases) {
        // Of the 19 bytes "> " takes 2, leaving 17, and "…" needs 3. A C1 control becomes 8 bytes
        // of escapes: two would leave 1 byte, so only one is kept. Seven "é" (14 bytes) and "…"
        // fill the 17 exactly, while 17 plain letters need no cut.
        TextBuffer<19> text;
        text.add("> ");
        EXPECT_EQ(text.echo(c.bytes).view(), "> " + c.expected) << c.name;
        EXPECT_EQ(text.cut(), c.expected.ends_with("…")) << c.name;
    }
}

TEST(Text, WritesEverySixtyFourBitNumberAndCutsWhatDoesNotFit) {
    for (const std::int64_t n : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{4294967295},
                                 std::int64_t{4294967296}, std::int64_t{1'000'000'000'000'000},
                                 std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()}) {
        // The longest value, the 64-bit minimum, takes 20 characters with its sign, so 24 never
        // cuts. The values include both sides of the 32-bit limit, and the minimum, whose negation
        // does not fit in 64 bits.
        TextBuffer<24> text;
        EXPECT_EQ(text.number(n).view(), std::to_string(n));
    }
    // Text that does not fit is cut, not refused whole: "d" still goes in and "e" is dropped.
    TextBuffer<4> small;
    small.add("abc").add("de");
    EXPECT_EQ(small.view(), "abcd");
    EXPECT_TRUE(small.cut());
    std::uint64_t value = 123'456'789'012'345;
    // divide returns the remainder and leaves the quotient in its first argument.
    EXPECT_EQ(divide(value, 100), 45u);
    EXPECT_EQ(value, 1'234'567'890'123u);
}

TEST(SpscRing, KeepsOrderAndRefusesWhenFull) {
    // All four places can be used: the fifth push is refused, and the refusal must leave the four
    // kept items as they were.
    SpscRing<char, 4> ring;
    for (const char c : std::string("abcd"))
        EXPECT_TRUE(ring.push(c));
    EXPECT_FALSE(ring.push('e'));
    char c = 0;
    std::string out;
    while (ring.pop(c))
        out += c;
    EXPECT_EQ(out, "abcd");
    EXPECT_TRUE(ring.empty());
}

// One producer and one consumer at the same time, many times around the ring
// and past its indexes' wrap: every item arrives, in order.
TEST(SpscRing, PassesEveryItemBetweenTwoThreads) {
    SpscRing<std::uint32_t, 8> ring;
    constexpr std::uint32_t count = 300'000;
    std::thread producer([&] {
        // i moves on only when the push succeeds, so a full ring makes the producer try the same
        // number again and none is skipped.
        for (std::uint32_t i = 0; i < count;)
            if (ring.push(i)) ++i;
    });
    std::uint32_t expected = 0, item = 0;
    while (expected < count) {
        // An empty ring only means that the producer is behind. Since the numbers are consecutive,
        // comparing each with the expected one catches a lost, repeated or reordered item.
        if (!ring.pop(item)) continue;
        ASSERT_EQ(item, expected);
        ++expected;
    }
    // The thread must be joined before its object is destroyed, or the program terminates. It has
    // no pushes left by now, as all the items have been taken out.
    producer.join();
    EXPECT_TRUE(ring.empty());
}

} // namespace
