// The tools' standard output on a pipe: a program ended by a signal may stop
// between two writes, never inside a line.
#include "tools/output.h"

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Standard output on a pipe that nothing reads until the test does.
class OnAPipe : public ::testing::Test {
  protected:
    void SetUp() override {
        std::fflush(stdout);
        ASSERT_EQ(::pipe(ends_), 0);
        saved_ = ::dup(1);
        ASSERT_GE(saved_, 0);
        ASSERT_EQ(::dup2(ends_[1], 1), 1);
    }
    void TearDown() override {
        ::dup2(saved_, 1);
        ::close(saved_);
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    // What the pipe holds now.
    std::string in_the_pipe() {
        int held = 0;
        if (::ioctl(ends_[0], FIONREAD, &held) != 0 || held == 0) return {};
        std::string bytes(std::size_t(held), '\0');
        return bytes.substr(0, std::size_t(::read(ends_[0], bytes.data(), bytes.size())));
    }

  private:
    int ends_[2] = {-1, -1};
    int saved_ = -1;
};

TEST_F(OnAPipe, WritesWholeLinesAtOnce) {
    const std::string line = "1234567 edit1 clavier bloqué\n";
    const struct {
        const char* name;
        int lines;
    } cases[] = {
        {"all_that_fits_in_one_write", 10},
        {"more_than_one_write_takes", 3 * PIPE_BUF / 29},
    };
    for (const auto& c : cases) {
        std::string lines;
        for (int i = 0; i < c.lines; ++i)
            lines += line;
        tools::StandardOutput out("output_test");
        out.write(lines);
        ASSERT_TRUE(out.write_some()) << c.name;
        const std::string written = in_the_pipe();
        EXPECT_TRUE(written.ends_with('\n')) << c.name << ": " << written.size() << " bytes";
        EXPECT_EQ(written, lines.substr(0, written.size())) << c.name;
        EXPECT_GT(written.size(), std::min<std::size_t>(lines.size(), PIPE_BUF) - line.size()) << c.name;
        out.kept().clear();
    }
}

} // namespace
