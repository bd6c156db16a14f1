// keypad-replay: runs the keypad logic of one variant against a script of
// timed user actions on a virtual clock, and prints every visible effect.

#include "replay/replay_host.h"
#include "replay/script.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr const char* usage = "usage: keypad-replay --variant 1|2 [--state] [FILE]\n";

// Defaults stand for an argument not given: "-" reads standard input, while a null variante marks
// the required option as missing and makes parse_arguments() fail.
struct Options {
    const keypad::Variante* variante = nullptr;
    bool state = false;
    std::string file = "-";
};

// Returns false after printing why the arguments are wrong.
bool parse_arguments(int argc, char** argv, Options& options) {
    bool have_file = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A "--variant" that ends the command line fails the i + 1 test, matches no other case and
        // is reported as an unexpected argument. When the option is repeated, the last value wins.
        if (arg == "--variant" && i + 1 < argc) {
            const std::string_view value = argv[++i];
            options.variante = value == "1"   ? &keypad::variante_1
                               : value == "2" ? &keypad::variante_2
                                              : nullptr;
            if (!options.variante) {
                std::cerr << "keypad-replay: unknown variant \"" << value << "\" (1 or 2)\n";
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

// Appends the whole input to script, byte for byte since the file is opened in binary mode. On
// failure it prints the reason and returns false, and script may then hold the part already read.
bool read_script(const std::string& file, std::string& script) {
    const bool from_stdin = file == "-";
    const std::string name = from_stdin ? "standard input" : file;
    std::FILE* in = from_stdin ? stdin : std::fopen(file.c_str(), "rb");
    if (!in) {
        std::cerr << "keypad-replay: cannot open " << name << ": " << std::strerror(errno) << '\n';
        return false;
    }
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        script.append(buffer, got);
    const bool failed = std::ferror(in);
    // Saved before fclose(), which may change errno.
    const int error = errno;
    if (!from_stdin) std::fclose(in);
    if (failed)
        std::cerr << "keypad-replay: cannot read " << name << ": " << std::strerror(error) << '\n';
    return !failed;
}

} // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    Options options;
    // Help is recognised only as the sole argument. Exit codes are 2 for bad arguments or a bad
    // script, 1 for failed input or output.
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::cout << usage;
        return 0;
    }
    if (!parse_arguments(argc, argv, options)) {
        std::cerr << usage;
        return 2;
    }
    std::string script;
    if (!read_script(options.file, script)) return 1;

    std::vector<replay::Action> actions;
    // The whole script is parsed before the host exists, so a mistake on its last line still stops
    // the program before any effect is printed.
    try {
        actions = replay::parse_script(script, *options.variante);
    } catch (const replay::ScriptError& error) {
        std::cerr << error.what() << '\n';
        return 2;
    }

    replay::ReplayHost host(*options.variante, std::cout);
    replay::ActionList list(actions);
    host.run(list);
    if (options.state) host.write_state();
    // A stream keeps its failed state, so this one check after the flush covers every line written
    // during the replay.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "keypad-replay: cannot write the output\n";
        return 1;
    }
    return 0;
}
