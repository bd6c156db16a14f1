// keypad-replay: runs the keypad logic of one variant against a script of
// timed user actions on a virtual clock, and prints every visible effect.

#include "session/replay_host.h"
#include "session/script.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

namespace {

constexpr const char* usage = "usage: keypad-replay --variant 1|2 [--state] [FILE]\n";

constexpr const char* help =
    "Replays a script of timed user actions, from FILE or standard input (no FILE\n"
    "or \"-\"), and prints every visible effect with its virtual time. --state adds\n"
    "the keypad's state record at the end.\n"
    "\n"
    "The whole script is checked first; a bad line is reported as \"line N: ...\"\n"
    "with exit status 2. An action line holds at most 256 bytes; comment and blank\n"
    "lines may be of any length. A script from a pipe or a terminal is kept in\n"
    "memory for its replay, in at most 64 MiB (some 20 million actions); give a\n"
    "longer one as a file, which is read twice instead.\n";

struct Options {
    const keypad::Variante* variante = nullptr;
    bool state = false;
    std::string file = "-";
    std::size_t store_limit = session::ScriptInput::default_store_limit;
};

// Returns false after printing why the arguments are wrong.
bool parse_arguments(int argc, char** argv, Options& options) {
    bool have_file = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--variant" && i + 1 < argc) {
            const std::string_view value = argv[++i];
            options.variante = value == "1"   ? &keypad::variante_1
                               : value == "2" ? &keypad::variante_2
                                              : nullptr;
            if (!options.variante) {
                std::cerr << "keypad-replay: unknown variant \"" << value << "\" (1 or 2)\n";
                return false;
            }
        } else if (arg == "--pipe-limit" && i + 1 < argc) {
            // Not in the help: lets the tests reach the bound with a small input.
            const std::string_view value = argv[++i];
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), options.store_limit);
            if (error != std::errc() || end != value.data() + value.size()) {
                std::cerr << "keypad-replay: bad --pipe-limit \"" << value << "\" (bytes)\n";
                return false;
            }
        } else if (arg == "--state") {
            options.state = true;
        } else if ((arg == "-" || !arg.starts_with("-")) && !have_file) {
            options.file = arg;
            have_file = true;
        } else {
            std::cerr << "keypad-replay: unexpected argument \"" << arg << "\"\n";
            return false;
        }
    }
    if (!options.variante) std::cerr << "keypad-replay: --variant is required\n";
    return options.variante != nullptr;
}

int run_replay(const Options& options, std::FILE* in, const std::string& name, const char*& doing) {
    try {
        session::ScriptInput script(in, name, *options.variante, options.store_limit);
        doing = " while replaying";
        session::ReplayHost host(*options.variante, std::cout);
        host.run(script);
        if (options.state) host.write_state();
    } catch (const session::ScriptError& error) {
        std::cerr << error.what() << '\n';
        return 2;
    } catch (const session::InputError& error) {
        std::cout.flush();
        std::cerr << "keypad-replay: " << error.what() << '\n';
        return 1;
    }
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "keypad-replay: cannot write the output\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    Options options;
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::cout << usage << '\n' << help;
        return 0;
    }
    const char* doing = " while reading the script";
    try {
        if (!parse_arguments(argc, argv, options)) {
            std::cerr << usage;
            return 2;
        }
        const bool from_stdin = options.file == "-";
        const std::string name = from_stdin ? "standard input" : options.file;
        std::FILE* in = from_stdin ? stdin : std::fopen(options.file.c_str(), "rb");
        if (!in) {
            std::cerr << "keypad-replay: cannot open " << name << ": " << std::strerror(errno)
                      << '\n';
            return 1;
        }
        const int status = run_replay(options, in, name, doing);
        if (!from_stdin) std::fclose(in);
        return status;
    } catch (const std::bad_alloc&) {
        // Nothing that allocates: there may be no memory left for it.
        std::cout.flush();
        std::fputs("keypad-replay: out of memory", stderr);
        std::fputs(doing, stderr);
        std::fputs("\n", stderr);
        return 1;
    } catch (const std::exception& error) {
        std::cout.flush();
        std::fprintf(stderr, "keypad-replay: %s%s\n", error.what(), doing);
        return 1;
    }
}
