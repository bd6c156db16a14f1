// The command line that keypad-replay and keypad-board share: --variant, --state,
// a script file or standard input, --help, --version, and each tool's own options.
#pragma once

#include "keypad/keypad.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

struct CommandLine {
    const keypad::Variante* variante = nullptr;
    bool state = false;
    std::string file = "-"; // "-": standard input
    bool file_given = false;
    std::vector<std::string> more_files; // after the first, for a tool that takes several
};

// "--name": sets the flag.
struct Flag {
    std::string_view name;
    bool* value;
};
// "--name VALUE": false from `take` when the value is malformed.
struct Valued {
    std::string_view name;
    std::string_view expected; // what a value should be, for the message
    std::function<bool(std::string_view)> take;
};

struct Tool {
    std::string_view name;  // "keypad-replay"
    std::string_view usage; // "usage: ...\n" lines, before the one for --help and --version
    std::string_view help;  // after the usage, for --help
    std::span<const Flag> flags = {};
    std::span<const Valued> valued = {};
    bool several_files = false;
};

// Reads the arguments into `line`. Returns nothing to go on, or the exit status
// once it has printed the help or the version (0) or why the arguments are wrong (2).
std::optional<int> parse(int argc, char** argv, const Tool& tool, CommandLine& line);

// The message and exit status for a usage error found after parse().
int usage_error(const Tool& tool, const std::string& why);

} // namespace tools
