// Bursts of lines on the live link, on QEMU in real time: whenever the board
// asks for a cue or shows a cue's box, the test, as the panel, sends a seeded
// burst of valid lines with the answer somewhere among them and a ping last.
// Every burst must end promptly: the ping answered within a second of real
// time and half a second of the board's, no error line ever, nothing lost.
//
//   burst_test MACHINE IMAGE SEED BURSTS

#include "session/board_driver.h"
#include "session/line_framer.h"
#include "session/link_reader.h"
#include "session/link.h"
#include "session/transport.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace link = session::link;
namespace transport = session::transport;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "burst_test: %s\n", why.c_str());
    std::exit(1);
}

// A panel that sends bursts as they come: not the programs' panel
// (session/board_panel.h), which holds lines back until the board has room
// for them, since what is tested here is the board's own handling of what it
// must set aside.
class BurstingPanel {
  public:
    BurstingPanel(const std::string& machine, const std::string& image, unsigned seed)
        : qemu_("qemu-system-arm", machine, image, transport::Timing::live),
          rng_(seed) {}

    void run(int bursts) {
        expect(link::Word::ready);
        send("live\n");
        arm();
        while (bursts_ < bursts) {
            // Each typed text that changes the relay field accepts the held V
            // again: cue 1, then cue 2; with the sound off, their boxes.
            send(std::string("type ") + (++typed_ % 2 ? "a" : "b") + "\n");
            if (!settle().asked) arm(); // a burst let go of the key
        }
        send("quit\n");
        expect(link::Word::quit);
        std::printf("%d bursts, %d of them answering a box; the longest wait for a burst's last ping: "
                    "%lld ms of the board's time\n",
                    bursts_, boxes_, static_cast<long long>(longest_));
    }

  private:
    struct Ping {
        Clock::time_point sent;
        std::int64_t asked_at; // the board's time of the cue the burst answers
        bool last;             // the burst's last line
    };

    // V held past its eleventh tick, in the change procedure, where no code
    // ever locks the keypad: from then on every change of the relay field
    // accepts V again. The hold is timed on the board's clock, read from its
    // pongs, which a busy host may run late.
    void arm() {
        send("release\nsound on\nstop\npress V\n");
        const std::int64_t pressed = settle().pong_ms;
        while (settle().pong_ms - pressed < 1300) {
            link::BoardLine line;
            while (read_line(line, 100))
                handle(line);
        }
    }

    struct Settled {
        bool asked = false;     // a cue or a box came
        std::int64_t pong_ms = 0; // the board's time when it read the ping
    };

    // A ping after what was sent, and every line up to its pong handled. The
    // board answers a ping as it reads it, but reads on only once the lines it
    // set aside are handled: once no ping is left, it waits for nothing, and
    // every cue that the lines sent asked for has come.
    Settled settle() {
        send("ping\n");
        pings_.push_back({Clock::now(), 0, false});
        Settled settled;
        while (!pings_.empty()) {
            link::BoardLine line;
            if (!read_line(line, 20)) {
                overdue();
                continue;
            }
            settled.asked |= handle(line);
            if (line.word == link::Word::pong) settled.pong_ms = line.ms;
            overdue();
        }
        aside_ = 0;
        return settled;
    }

    // True for a cue or a box, which it answers with a burst.
    bool handle(const link::BoardLine& line) {
        if (line.word == link::Word::error) {
            session::TextBuffer<link::worded_bytes> worded;
            link::worded_error(line, worded);
            fail("the board refused a line: " + std::string(worded.view()));
        }
        if (line.word == link::Word::pong) {
            if (pings_.empty()) fail("a pong for no ping");
            const Ping ping = pings_.front();
            pings_.pop_front();
            if (ping.last) longest_ = std::max(longest_, line.ms - ping.asked_at);
            if (longest_ > 500)
                fail("a burst's last ping came " + std::to_string(longest_) + " ms of the board's time after the cue");
        }
        if (line.word != link::Word::cue && line.word != link::Word::cue_failed) return false;
        burst(int(line.number), line.word == link::Word::cue_failed, line.ms);
        return true;
    }

    void burst(int cue, bool box, std::int64_t asked_at) {
        static const std::vector<std::string> lines = {
            "idle", "edited edit1", "edited edit2", "ping", "type a", "type b", "type c",
            "sound on", "sound off", "press V", "press 3 right", "release"};
        // Mostly lines that change nothing the keypad reads: each that changes
        // the relay field (a text, a press, a release) accepts V again, which
        // asks for two cues and so brings two more bursts; well under one such
        // line a burst keeps the bursts from breeding without end. How long a
        // key is held between bursts depends on how busy the host is, and so
        // does which lines ask for cues: the lines are also kept within what
        // the board sets aside (LINK.md), below.
        std::discrete_distribution<int> pick({20, 8, 8, 12, 1, 1, 1, 6, 2, 0.5, 0.5, 0.5});
        std::uniform_int_distribution<int> size(0, 5);
        std::vector<std::string> sent;
        for (int n = size(rng_); n > 0; --n) {
            // Since the board last waited for nothing, no more than it can set
            // aside, whichever of these lines ask for cues on the way.
            const std::string& line = lines[std::size_t(pick(rng_))];
            if (aside_ + line.size() + 2 > session::Deferred::capacity) break;
            aside_ += line.size() + 2;
            sent.push_back(line);
        }
        session::TextBuffer<16> answer;
        link::encode_answer(cue, box ? link::Answer::shown : link::Answer::ok, answer);
        sent.insert(sent.begin() + std::uniform_int_distribution<std::size_t>(0, sent.size())(rng_),
                    std::string(answer.view()));
        sent.push_back("ping");
        std::string bytes;
        const auto now = Clock::now();
        for (std::size_t i = 0; i < sent.size(); ++i) {
            bytes += sent[i] + '\n';
            if (sent[i] == "ping") pings_.push_back({now, asked_at, i + 1 == sent.size()});
        }
        send(bytes);
        ++bursts_;
        boxes_ += box;
    }

    // Every burst ends promptly: its pings answered within a second.
    void overdue() {
        if (!pings_.empty() && Clock::now() - pings_.front().sent > std::chrono::seconds(1))
            fail("burst " + std::to_string(bursts_) + " did not end within a second");
    }

    void expect(link::Word word) {
        link::BoardLine line;
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until)
            if (read_line(line, 50)) {
                if (line.word == word) return;
                handle(line);
            }
        fail("the board did not say what was awaited in time");
    }

    bool read_line(link::BoardLine& decoded, int ms) {
        std::string_view line;
        for (;;) {
            const auto got = framer_.next(line);
            if (got == session::LineFramer::Got::too_long) fail("a line too long from the board");
            if (got == session::LineFramer::Got::line) {
                if (!link::decode_board(line, decoded)) fail("not a line of the link: " + std::string(line));
                return true;
            }
            pollfd fd{qemu_.from_board(), POLLIN, 0};
            if (::poll(&fd, 1, ms) <= 0) return false;
            std::string bytes;
            if (transport::read_into(qemu_.from_board(), bytes, 65536).state == transport::Read::closed)
                fail("QEMU stopped");
            framer_.feed(bytes);
        }
    }

    void send(const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t put = ::write(qemu_.to_board(), bytes.data() + done, bytes.size() - done);
            if (put > 0) {
                done += std::size_t(put);
            } else {
                pollfd fd{qemu_.to_board(), POLLOUT, 0};
                ::poll(&fd, 1, 50);
            }
        }
    }

    transport::Qemu qemu_;
    session::LineFramer framer_{session::BoardDriver::longest_line};
    std::mt19937 rng_;
    std::deque<Ping> pings_;
    int bursts_ = 0, boxes_ = 0, typed_ = 0;
    std::size_t aside_ = 0; // the bytes the board may have set aside
    std::int64_t longest_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: burst_test MACHINE IMAGE SEED BURSTS\n");
        return 2;
    }
    try {
        BurstingPanel(argv[1], argv[2], unsigned(std::strtoul(argv[3], nullptr, 10))).run(std::atoi(argv[4]));
    } catch (const transport::Qemu::Failure& failure) {
        fail("cannot start " + failure.program);
    }
    return 0;
}
