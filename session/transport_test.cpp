// The desktop's end of the link, its I/O: images told whole from damaged and
// from another board's or variant's, with the real cause when one cannot be
// read; QEMU's clock chosen by the session and its port put where asked;
// serial ports refused for what they are.

#include "session/boards.h"
#include "session/crc32.h"
#include "session/seal.h"
#include "session/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <sys/stat.h>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

using namespace session::transport;

// BODY, then the identity BOARD VARIANT and the CRC-32 of all before it, as
// the build seals an image.
std::string sealed(std::string body, const std::string& identity = "alpha 2") {
    body += identity;
    body.append(session::seal::identity_bytes - identity.size(), '\0');
    const std::uint32_t crc =
        session::crc32(reinterpret_cast<const unsigned char*>(body.data()), body.size());
    for (int i = 0; i < 4; ++i)
        body += static_cast<char>(crc >> (8 * i) & 0xFF);
    return body;
}

TEST(Image, WholeOnlyWithItsChecksumAndForThisBoardAndVariant) {
    const std::string path = testing::TempDir() + "/image.bin";
    const std::string body(4000, '\x5a');
    struct Case {
        const char* name;
        std::string bytes;
        Image state;
        std::string board;
        int variant;
    };
    std::string flipped = sealed(body);
    flipped[1000] ^= 1;
    const Case cases[] = {
        {"sealed", sealed(body), Image::whole, "alpha", 2},
        {"bit_flipped", flipped, Image::damaged, "", 0},
        {"end_cut_off", sealed(body).substr(0, 3899), Image::damaged, "", 0},
        {"checksum_only", sealed(body).substr(4000 + session::seal::identity_bytes), Image::damaged, "", 0},
        {"not_sealed", body, Image::damaged, "", 0},
        {"no_identity", sealed(body, ""), Image::damaged, "", 0},
        {"another_board", sealed(body, "beta 2"), Image::other, "beta", 2},
        {"another_variant", sealed(body, "alpha 1"), Image::other, "alpha", 1},
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary) << c.bytes;
        const ImageCheck check = check_image(path, "alpha", 2);
        EXPECT_EQ(check.state, c.state) << c.name;
        EXPECT_EQ(check.board, c.board) << c.name;
        EXPECT_EQ(check.variant, c.variant) << c.name;
    }
    ::unlink(path.c_str());
    EXPECT_EQ(check_image(path, "alpha", 2).state, Image::missing);
}

// The real cause, not "Input/output error"; and whatever is not a regular file
// is said to be so, not "Is a directory", before anything opens it.
TEST(Image, UnreadableOrNotAFileForItsOwnCause) {
    const std::string path = testing::TempDir() + "/locked.bin";
    std::ofstream(path, std::ios::binary) << sealed(std::string(100, 'x'));
    ::chmod(path.c_str(), 0);
    if (::access(path.c_str(), R_OK) != 0) { // root reads it all the same
        const ImageCheck locked = check_image(path, "alpha", 2);
        EXPECT_EQ(locked.state, Image::unreadable);
        EXPECT_EQ(locked.error, EACCES);
    }
    ::unlink(path.c_str());
    const std::string fifo = testing::TempDir() + "/image.fifo";
    ::mkfifo(fifo.c_str(), 0600);
    for (const std::string& other : {testing::TempDir(), fifo, std::string("/dev/null")})
        EXPECT_EQ(check_image(other, "alpha", 2).state, Image::not_regular) << other;
    ::unlink(fifo.c_str());
}

TEST(Qemu, ScriptsRunOnCountedInstructionsLiveSessionsOnTheHostsClock) {
    const std::string board(session::boards::default_board.name);
    const auto script = qemu_arguments("qemu", board, "i.bin", Timing::script);
    const auto live = qemu_arguments("qemu", board, "i.bin", Timing::live);
    const auto pty = qemu_arguments("qemu", board, "i.bin", Timing::live, Port::pty);
    const auto has = [](const std::vector<std::string>& args, const std::string& arg) {
        return std::find(args.begin(), args.end(), arg) != args.end();
    };
    EXPECT_TRUE(has(script, "-icount") && has(script, "shift=4,sleep=off"));
    EXPECT_FALSE(has(live, "-icount"));
    EXPECT_TRUE(has(pty, "pty") && !has(pty, "chardev:link"));
    for (const auto* args : {&script, &live, &pty})
        EXPECT_TRUE(has(*args, board) && has(*args, "i.bin") && has(*args, "-nodefaults"));
    // A cycle of a 50 MHz core is 20 ns, an instruction 16 ns: 5 cycles are 6.25 instructions.
    EXPECT_EQ(instructions(500, 100, 50'000'000), 6);
    EXPECT_EQ(instructions(4, 1, 16'000'000), 16); // 250 ns each at 16 MHz
    EXPECT_EQ(instructions(123, 0, 16'000'000), 0);
}

TEST(Boards, ImagesAreNamedByBoardAndVariant) {
    EXPECT_EQ(session::boards::image_name("alpha", 1), "firmware-alpha-1.bin");
    EXPECT_EQ(session::boards::image_name("alpha", 2, ".hex"), "firmware-alpha-2.hex");
    EXPECT_EQ(session::boards::find("nowhere"), nullptr);
    for (const session::boards::Board& b : session::boards::all)
        EXPECT_EQ(session::boards::find(b.name), &b);
}

// What open() or tcgetattr() refuse, for each kind of path the user may give.
TEST(Serial, RefusedForWhatItIs) {
    const struct {
        std::string path;
        int error;
    } cases[] = {{"/nonexistent/ttyUSB0", ENOENT}, {"/dev/null", ENOTTY}, {testing::TempDir(), EISDIR}};
    for (const auto& c : cases) {
        const Serial serial(c.path);
        EXPECT_EQ(serial.fd(), -1) << c.path;
        EXPECT_EQ(serial.error(), c.error) << c.path;
    }
}

// A pseudo-terminal stands in for the port: the other end of a USB serial adapter.
class Pty {
  public:
    Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY)) {
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) path_ = ::ptsname(master_);
    }
    ~Pty() {
        if (master_ >= 0) ::close(master_);
    }
    const std::string& path() const { return path_; }

  private:
    int master_;
    std::string path_;
};

// Two programs on one board would each read half of its lines: the second is
// refused, as long as the first holds the port, root or not.
TEST(Serial, HeldByOneProgramAtATime) {
    const Pty pty;
    ASSERT_FALSE(pty.path().empty());
    {
        const Serial first(pty.path());
        ASSERT_GE(first.fd(), 0) << std::strerror(first.error());
        const Serial second(pty.path());
        EXPECT_EQ(second.fd(), -1);
        EXPECT_EQ(second.error(), EBUSY);
    }
    const Serial again(pty.path());
    EXPECT_GE(again.fd(), 0) << "the port was not let go";
}

// A terminal named by mistake must work again once the program is done with it.
TEST(Serial, SettingsPutBackAsTheyWere) {
    const Pty pty;
    const int user = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(user, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(user, &before), 0);
    {
        const Serial port(pty.path());
        ASSERT_GE(port.fd(), 0);
        termios raw{};
        ::tcgetattr(user, &raw);
        EXPECT_EQ(raw.c_lflag & ICANON, 0u) << "the port was not set up";
    }
    termios after{};
    ::tcgetattr(user, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    ::close(user);
}

TEST(Qemu, ProgramThatCannotBeFoundOrRunIsSaidSo) {
    try {
        Qemu("/nonexistent/qemu-system-arm", session::boards::default_board.name, "i.bin", Timing::live);
        ADD_FAILURE() << "started";
    } catch (const Qemu::Failure& failure) {
        EXPECT_EQ(failure.what, Qemu::Failure::not_found);
    }
    const std::string not_a_program = testing::TempDir() + "/not-a-program";
    std::ofstream(not_a_program) << "not a program\n";
    ::chmod(not_a_program.c_str(), 0755);
    try {
        Qemu(not_a_program, session::boards::default_board.name, "i.bin", Timing::live);
        ADD_FAILURE() << "started";
    } catch (const Qemu::Failure& failure) {
        EXPECT_EQ(failure.what, Qemu::Failure::no_exec);
    }
}

} // namespace
