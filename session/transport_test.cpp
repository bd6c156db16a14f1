// The desktop's end of the link: lines framed with a bound however the bytes
// come, images told whole from damaged, QEMU's clock chosen by the session.

#include "session/crc32.h"
#include "session/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

using namespace session::transport;

struct Framing {
    const char* name;
    std::vector<std::string> pieces; // fed one after the other
    std::vector<std::string> lines;  // got, "<too long>" for an overlong one
};

TEST(LineFramer, CutsLinesHoweverTheBytesCome) {
    const Framing cases[] = {
        {"whole_lines", {"12 edit1 4\n12 cue 1\n"}, {"12 edit1 4", "12 cue 1"}},
        {"split_anywhere", {"12 ed", "it1 4", "\n1", "2 cue 1\n"}, {"12 edit1 4", "12 cue 1"}},
        {"one_cr_dropped", {"a\r\nb\r\r\n"}, {"a", "b\r"}},
        {"empty_line", {"\n\n"}, {"", ""}},
        {"longest_line", {std::string(16, 'x') + "\n"}, {std::string(16, 'x')}},
        {"longest_with_cr", {std::string(16, 'x') + "\r\n"}, {std::string(16, 'x')}},
        {"one_byte_more", {std::string(17, 'x') + "\nok\n"}, {"<too long>", "ok"}},
        {"long_line_in_pieces",
         {std::string(10, 'x'), std::string(10, 'x'), std::string(1000, 'x'), "\nok\n"},
         {"<too long>", "ok"}},
        {"no_line_end_yet", {"12 quit"}, {}},
    };
    for (const Framing& c : cases) {
        LineFramer framer(16);
        std::vector<std::string> got;
        for (const std::string& piece : c.pieces) {
            framer.feed(piece);
            std::string_view line;
            LineFramer::Got what;
            while ((what = framer.next(line)) != LineFramer::Got::nothing)
                got.push_back(what == LineFramer::Got::too_long ? "<too long>" : std::string(line));
        }
        EXPECT_EQ(got, c.lines) << c.name;
        EXPECT_LE(framer.pending(), 17u) << c.name << ": holds more than a line";
    }
}

std::string sealed(std::string body) {
    const std::uint32_t crc =
        session::crc32(reinterpret_cast<const unsigned char*>(body.data()), body.size());
    for (int i = 0; i < 4; ++i)
        body += static_cast<char>(crc >> (8 * i) & 0xFF);
    return body;
}

TEST(Image, WholeOnlyWithItsChecksum) {
    const std::string path = testing::TempDir() + "/image.bin";
    const std::string body(4000, '\x5a');
    struct Case {
        const char* name;
        std::string bytes;
        Image state;
    };
    std::string flipped = sealed(body);
    flipped[1000] ^= 1;
    const Case cases[] = {
        {"sealed", sealed(body), Image::whole},
        {"bit_flipped", flipped, Image::damaged},
        {"end_cut_off", sealed(body).substr(0, 3899), Image::damaged},
        {"checksum_only", sealed(body).substr(4000), Image::damaged},
        {"not_sealed", body, Image::damaged},
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary) << c.bytes;
        EXPECT_EQ(check_image(path).state, c.state) << c.name;
    }
    ::unlink(path.c_str());
    EXPECT_EQ(check_image(path).state, Image::missing);
    EXPECT_EQ(check_image(testing::TempDir()).state, Image::unreadable);
}

TEST(Qemu, ScriptsRunOnCountedInstructionsLiveSessionsOnTheHostsClock) {
    const auto script = qemu_arguments("qemu", "lm3s811evb", "i.bin", Timing::script);
    const auto live = qemu_arguments("qemu", "lm3s811evb", "i.bin", Timing::live);
    const auto has = [](const std::vector<std::string>& args, const std::string& arg) {
        return std::find(args.begin(), args.end(), arg) != args.end();
    };
    EXPECT_TRUE(has(script, "-icount") && has(script, "shift=4,sleep=off"));
    EXPECT_FALSE(has(live, "-icount"));
    for (const auto* args : {&script, &live})
        EXPECT_TRUE(has(*args, "lm3s811evb") && has(*args, "i.bin") && has(*args, "-nodefaults"));
    EXPECT_EQ(image_name("microbit", 1), "firmware-microbit-1.bin");
}

TEST(Qemu, ProgramThatCannotBeFoundOrRunIsSaidSo) {
    try {
        Qemu("/nonexistent/qemu-system-arm", "lm3s811evb", "i.bin", Timing::live);
        ADD_FAILURE() << "started";
    } catch (const Qemu::Failure& failure) {
        EXPECT_EQ(failure.what, Qemu::Failure::not_found);
    }
    const std::string not_a_program = testing::TempDir() + "/not-a-program";
    std::ofstream(not_a_program) << "not a program\n";
    ::chmod(not_a_program.c_str(), 0755);
    try {
        Qemu(not_a_program, "lm3s811evb", "i.bin", Timing::live);
        ADD_FAILURE() << "started";
    } catch (const Qemu::Failure& failure) {
        EXPECT_EQ(failure.what, Qemu::Failure::no_exec);
    }
}

} // namespace
