// The scenario table through keypad-board --device, to boards on serial
// ports: QEMU's port on a pseudo-terminal stands in for a USB serial adapter,
// and the board keeps the host's time, as a real board its crystal's. Every
// row, with --state, must print what keypad-replay prints, byte for byte, and
// end as it does; a board of the other variant is refused. Rows run side by
// side on several boards of each variant, as a board mostly sleeps through a
// script played in real time.
//
//   device_scenarios KEYPAD_BOARD KEYPAD_REPLAY MACHINE IMAGES BOARDS

#include "session/boards.h"
#include "session/scenarios.h"
#include "session/transport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace transport = session::transport;

struct Output {
    int status = -1;
    std::string text;
};

Output run(const std::string& command) {
    Output out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.text.append(buffer, got);
        const int status = ::pclose(pipe);
        out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return out;
}

struct Setup {
    std::string board, replay, machine, images;
};

std::mutex report;
int failures = 0;

void say(const std::string& what, bool failed) {
    const std::lock_guard<std::mutex> lock(report);
    failures += failed;
    std::printf("%s", what.c_str());
    std::fflush(stdout);
}

// One board on a pseudo-terminal, running `rows` one after the other.
void lane(const Setup& setup, int variant, const std::vector<const session::Scenario*>& rows, int number) {
    const std::string image = setup.images + '/' + session::boards::image_name(setup.machine, variant);
    std::unique_ptr<transport::Qemu> qemu;
    try {
        qemu = std::make_unique<transport::Qemu>("qemu-system-arm", setup.machine, image, transport::Timing::live,
                                                 transport::Port::pty);
    } catch (const transport::Qemu::Failure& failure) {
        return say("FAIL: cannot start " + failure.program + "\n", true);
    }
    const std::string device = qemu->pty(10'000);
    const std::string script = std::string(::getenv("TMPDIR") ? ::getenv("TMPDIR") : "/tmp") + "/device-scenario-" +
                               std::to_string(::getpid()) + '-' + std::to_string(number) + ".txt";
    for (const session::Scenario* s : rows) {
        std::ofstream(script, std::ios::binary) << s->script;
        const std::string args = " --variant " + std::to_string(variant) + " --state " + script;
        const Output expected = run(setup.replay + args);
        const Output got = device.empty() ? Output{} : run(setup.board + " --device " + device + args + " 2>&1");
        const bool same = got.status == expected.status && got.text == expected.text;
        say(same ? std::string(s->name) + ": the same on " + device + "\n"
                 : "FAIL " + std::string(s->name) + " on " + (device.empty() ? "no pseudo-terminal" : device) +
                       ": status " + std::to_string(got.status) + ", keypad-replay's " +
                       std::to_string(expected.status) + "\n--- keypad-board\n" + got.text +
                       "--- keypad-replay\n" + expected.text,
            !same);
    }
    // The board of the other variant is said to be so.
    std::ofstream(script, std::ios::binary) << "0 idle\n";
    const int other = 3 - variant;
    const Output wrong = run(setup.board + " --device " + device + " --variant " + std::to_string(other) + ' ' +
                             script + " 2>&1");
    const std::string said = "runs variant " + std::to_string(variant) + ", not variant " + std::to_string(other);
    say(wrong.status == 1 && wrong.text.find(said) != std::string::npos
            ? "the other variant: refused on " + device + "\n"
            : "FAIL the other variant on " + device + ": status " + std::to_string(wrong.status) + ": " + wrong.text,
        wrong.status != 1 || wrong.text.find(said) == std::string::npos);
    ::unlink(script.c_str());
}


// How long a script takes in real time: up to its last action.
long duration(const session::Scenario& s) {
    long last = 0;
    std::istringstream in(s.script);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') last = std::stol(line);
    return last;
}

struct Lane {
    int variant;
    long load = 0;
    std::vector<const session::Scenario*> rows = {};
};

// BOARDS boards, shared out between the variants as their scripts' lengths
// ask; the longest scripts first, each to the board of its variant with the
// least to play.
std::vector<Lane> deal(const std::vector<session::Scenario>& table, int boards) {
    long load[2] = {0, 0};
    for (const session::Scenario& s : table)
        load[s.variant - 1] += duration(s);
    const int first = std::clamp(int(std::lround(double(boards) * double(load[0]) / double(load[0] + load[1]))), 1,
                                 boards - 1);
    std::vector<Lane> lanes;
    for (int i = 0; i < boards; ++i)
        lanes.push_back({i < first ? 1 : 2});
    std::vector<const session::Scenario*> rows;
    for (const session::Scenario& s : table)
        rows.push_back(&s);
    std::sort(rows.begin(), rows.end(), [](auto a, auto b) { return duration(*a) > duration(*b); });
    for (const session::Scenario* s : rows) {
        Lane* least = nullptr;
        for (Lane& l : lanes)
            if (l.variant == s->variant && (!least || l.load < least->load)) least = &l;
        least->load += duration(*s);
        least->rows.push_back(s);
    }
    return lanes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6 || std::atoi(argv[5]) < 2) {
        std::fprintf(stderr, "usage: device_scenarios KEYPAD_BOARD KEYPAD_REPLAY MACHINE IMAGES BOARDS (2 or more)\n");
        return 2;
    }
    const Setup setup{argv[1], argv[2], argv[3], argv[4]};
    static const std::vector<session::Scenario> table = session::scenarios();
    const std::vector<Lane> lanes = deal(table, std::atoi(argv[5]));
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < lanes.size(); ++i)
        threads.emplace_back(lane, std::cref(setup), lanes[i].variant, std::cref(lanes[i].rows), int(i));
    for (std::thread& t : threads)
        t.join();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu rows on %zu boards of %s, %.1f s: %d different\n", table.size(), lanes.size(),
                setup.machine.c_str(), seconds, failures);
    return failures == 0 ? 0 : 1;
}
