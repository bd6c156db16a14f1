// The window programs' command line. Their own options (--board, --images,
// --record, --trace, --play, --help, --version) come from a table and are taken
// out of the arguments; Qt's own options, in a second table, are left there
// for QApplication; anything else is refused before any window opens. Its
// texts are French, as the window's. It does not check the display: that
// needs Qt's options, left in place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace window {

struct CommandLine {
    enum class Action { run, help, version };
    Action action = Action::run;
    std::string board;                 // "qemu", "qemu:MACHINE" or a serial port; empty: no board
    std::optional<std::string> images; // where the firmware images are, instead of beside the program
    std::string record, trace, play;   // the files of --record, --trace and --play; empty: none
};

// Reads the arguments into `line`, taking the program's own options out of
// them and leaving Qt's. Stops at --help or --version. Returns why the
// arguments are refused (a phrase, without its final period), or nothing.
std::optional<std::string> parse_command_line(int& argc, char** argv, CommandLine& line);

// The program's file name, from argv[0], for its messages.
std::string program_name(int argc, char** argv);

// "Usage : PROGRAM ...", a line for each way to call it.
std::string usage(std::string_view program);
// What --help prints: the usage, the program's options and Qt's.
std::string help(std::string_view program);

// parse_command_line(), then the help, the version or why the arguments are
// refused. Returns nothing to go on, or the exit status: 0 once it has printed
// the help or the version, 2 when the arguments are refused.
std::optional<int> read_command_line(int& argc, char** argv, CommandLine& line);

} // namespace window
