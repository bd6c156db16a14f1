// Soak: a million random user actions through the replay host, in one session,
// with the process's memory sampled every 100,000 actions. Run by hand:
//   replay_soak [ACTIONS] [SEED]
// It prints one row a sample; VmRSS should stay flat once the script is built.

#include "keypad/keypad.h"
#include "session/replay_host.h"
#include "session/script.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

namespace {

// Counts the lines the replay shows and keeps none of them.
class LineCounter : public std::streambuf {
  public:
    long lines = 0;

  protected:
    int overflow(int c) override {
        if (c == '\n') ++lines;
        return c == traits_type::eof() ? 0 : c;
    }
};

long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.starts_with(key)) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// Random presses with random buttons, releases after random holds, typed text,
// engine stops, sound off and on, and idle time; never quit.
std::vector<session::Action> random_session(std::size_t count, std::uint64_t seed,
                                           const keypad::Variante& v) {
    std::mt19937_64 random(seed);
    const auto below = [&](int n) { return static_cast<int>(random() % n); };
    const char* texts[] = {"0", "1", "3", "V", "x", ""};
    std::vector<session::Action> actions(count);
    std::int64_t ms = 0;
    for (session::Action& a : actions) {
        // Mostly key-length gaps; now and then long enough for a lockout to end.
        ms += below(100) < 3 ? 1000 * (1 + below(35)) : below(1600);
        a.ms = ms;
        const int pick = below(100);
        if (pick < 45) {
            a.kind = session::Kind::press;
            a.key = &v.touches[below(static_cast<int>(v.touches.size()))];
            a.button = static_cast<keypad::Bouton>(below(3));
        } else if (pick < 85) {
            a.kind = session::Kind::release;
        } else if (pick < 87) {
            a.kind = session::Kind::stop;
        } else if (pick < 89) {
            a.kind = session::Kind::sound_off;
        } else if (pick < 93) {
            a.kind = session::Kind::sound_on;
        } else if (pick < 96) {
            a.kind = session::Kind::type;
            a.text = texts[below(6)];
        } else {
            a.kind = session::Kind::idle;
        }
    }
    return actions;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const std::size_t every = count >= 10 ? count / 10 : 1;
    for (const keypad::Variante* v : {&keypad::variante_2, &keypad::variante_1}) {
        const auto actions = random_session(count, seed, *v);
        LineCounter counter;
        std::ostream out(&counter);
        session::ReplayHost host(*v, out);
        const auto start = std::chrono::steady_clock::now();
        std::size_t next_sample = every;
        std::printf("variant %d, %zu actions, seed %llu\n", v->numero, count,
                    static_cast<unsigned long long>(seed));
        std::printf("%10s %14s %12s %12s %10s %10s %8s\n", "actions", "virtual_s", "lines",
                    "nb_erreurs", "rss_kb", "hwm_kb", "wall_s");
        const auto sample = [&] {
            if (host.actions_done() < next_sample) return;
            next_sample += every;
            const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
            std::printf("%10zu %14.1f %12ld %12d %10ld %10ld %8.2f\n", host.actions_done(),
                        actions[host.actions_done() - 1].ms / 1000.0, counter.lines,
                        host.keypad().etat().nb_erreurs, status_kb("VmRSS"), status_kb("VmHWM"),
                        wall.count());
            std::fflush(stdout);
        };
        host.after_each_action = sample;
        host.after_each_turn = [&](const session::ReplayHost::Turn&) { sample(); };
        session::ActionList source(actions);
        host.run(source);
        if (host.actions_done() != actions.size()) {
            std::fprintf(stderr, "replay_soak: stopped after %zu of %zu actions\n",
                         host.actions_done(), actions.size());
            return 1;
        }
    }
    return 0;
}
