// The window programs' command line: what is taken, what is left for Qt, and
// what is refused, with the reason the user reads.

#include "session/boards.h"
#include "window/startup/command_line.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using window::CommandLine;
using Action = CommandLine::Action;
using Arguments = std::vector<std::string>;

// What one call of the parser leaves behind: parse() fills it, and both table-driven tests below
// compare its fields with their rows.
struct Parsed {
    std::optional<std::string> error;
    // On a refusal this keeps whatever was read before it: "--board qemu --board=/dev/ttyUSB0"
    // still leaves "qemu" in board.
    CommandLine line;
    Arguments left; // what QApplication gets, the program's name first
};

// Builds an argument array shaped like the one main() gets, runs the parser on it and copies the
// result out, since the array dies with this call. The parser starts at index 1, so "scooter" at
// index 0 is never read as an option.
Parsed parse(const Arguments& arguments) {
    std::vector<std::string> storage{"scooter"};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers go into the strings' own buffers, so storage must be complete before this loop:
    // a later insertion could move the strings and leave argv dangling.
    for (std::string& s : storage)
        argv.push_back(s.data());
    // The parser ends by writing a null at argv[argc]. When it removes nothing, that index is this
    // extra slot, one past the last argument.
    argv.push_back(nullptr);
    // Counted from storage, not argv, so that the closing null is not taken for an argument.
    int argc = int(storage.size());
    Parsed parsed;
    parsed.error = window::parse_command_line(argc, argv.data(), parsed.line);
    // A refusal returns before argc is updated, when argv may be only partly compacted, so left
    // stays empty then.
    if (!parsed.error) {
        // With "--board qemu -platform offscreen", argc falls from 5 to 3 and the null must now
        // stand at index 3, where "-platform" was.
        EXPECT_EQ(argv[argc], nullptr);
        parsed.left.assign(argv.begin(), argv.begin() + argc);
    }
    return parsed;
}

// Each row is an accepted command line. The Qt rows also check that a value is taken whatever it
// looks like: in "-platform --help", the second word belongs to -platform and no help is asked
// for.
TEST(CommandLine, TakesTheProgramsOptionsAndLeavesQtsInPlace) {
    const struct {
        const char* name;
        Arguments arguments;
        Action action;
        std::string board;
        // Compared for Action::run only; the help and version rows leave it empty.
        Arguments left;
        // The defaults let a row stop early. Values go by position, so a row that sets images must
        // first spell out the three empty file names.
        std::string record = {}, trace = {}, play = {};
        std::optional<std::string> images = {};
    } cases[] = {
        {"nothing", {}, Action::run, "", {"scooter"}},
        {"board_then_qt",
         {"--board", "qemu", "-platform", "offscreen"},
         Action::run,
         "qemu",
         {"scooter", "-platform", "offscreen"}},
        {"qt_then_board_with_equals",
         {"-platform", "offscreen", "--board=qemu:microbit"},
         Action::run,
         "qemu:microbit",
         {"scooter", "-platform", "offscreen"}},
        {"serial_port", {"--board", "/dev/ttyACM0"}, Action::run, "/dev/ttyACM0", {"scooter"}},
        {"images_both_forms",
         {"--images", "build/measure", "--board=qemu"},
         Action::run,
         "qemu",
         {"scooter"},
         "",
         "",
         "",
         "build/measure"},
        {"qt_options_with_two_dashes",
         {"--platform", "offscreen", "--reverse"},
         Action::run,
         "",
         {"scooter", "--platform", "offscreen", "--reverse"}},
        {"qt_value_that_looks_like_an_option",
         {"-platform", "--help"},
         Action::run,
         "",
         {"scooter", "-platform", "--help"}},
        {"qt_value_attached",
         {"-style=fusion", "--stylesheet=a.qss", "-qmljsdebugger=port:1"},
         Action::run,
         "",
         {"scooter", "-style=fusion", "--stylesheet=a.qss", "-qmljsdebugger=port:1"}},
        {"x11_options",
         {"-display", ":1", "-geometry", "10x10", "-name", "n", "-nograb"},
         Action::run,
         "",
         {"scooter", "-display", ":1", "-geometry", "10x10", "-name", "n", "-nograb"}},
        {"session_restored",
         {"-session", "1234_5678"},
         Action::run,
         "",
         {"scooter", "-session", "1234_5678"}},
        {"session_files_with_a_board",
         {"--board", "qemu", "--record", "r.txt", "--trace", "t.txt"},
         Action::run,
         "qemu",
         {"scooter"},
         "r.txt",
         "t.txt"},
        {"session_files_around_qt",
         {"--record", "r.txt", "-platform", "offscreen", "--trace=t.txt", "--play", "p.txt"},
         Action::run,
         "",
         {"scooter", "-platform", "offscreen"},
         "r.txt",
         "t.txt",
         "p.txt"},
        {"session_file_with_a_dash_inside",
         {"--play=./-x"},
         Action::run,
         "",
         {"scooter"},
         "",
         "",
         "./-x"},
        {"help", {"--help"}, Action::help, "", {}},
        {"version_after_qt", {"-reverse", "--version"}, Action::version, "", {}},
        {"help_stops_the_reading", {"--help", "--bogus"}, Action::help, "", {}},
    };
    for (const auto& c : cases) {
        const Parsed parsed = parse(c.arguments);
        // Ends the whole test at the first refused row, whereas the EXPECT checks below report a
        // mismatch and go on. The error is dereferenced only when there is one to print.
        ASSERT_FALSE(parsed.error) << c.name << ": " << *parsed.error;
        EXPECT_EQ(parsed.line.action, c.action) << c.name;
        EXPECT_EQ(parsed.line.board, c.board) << c.name;
        EXPECT_EQ(parsed.line.images, c.images) << c.name;
        EXPECT_EQ(parsed.line.record, c.record) << c.name;
        EXPECT_EQ(parsed.line.trace, c.trace) << c.name;
        EXPECT_EQ(parsed.line.play, c.play) << c.name;
        // Reading stops at --help or --version, so left then depends on what came before:
        // "-reverse --version" gives "scooter" and "-reverse", which the row does not list.
        if (c.action == Action::run) {
            EXPECT_EQ(parsed.left, c.left) << c.name;
        }
    }
}

// Each row gives the exact phrase, without the final period that read_command_line() adds. In
// "--record --play p.txt", --play is consumed as the value of --record and refused for its leading
// dash, so the message names --record.
TEST(CommandLine, RefusesWhatNeitherTheProgramNorQtKnows) {
    const struct {
        const char* name;
        Arguments arguments;
        // A std::string rather than a literal, because the unknown machine's row builds its list
        // from session::boards::names() and so follows the boards.
        std::string error;
    } cases[] = {
        {"unknown_option", {"--bogus-option"}, "option inconnue « --bogus-option »"},
        {"mistyped_board", {"--bord", "qemu"}, "option inconnue « --bord »"},
        {"unknown_after_qt", {"-platform", "offscreen", "-x"}, "option inconnue « -x »"},
        {"one_dash_board", {"-board", "qemu"}, "option inconnue « -board »"},
        {"help_with_a_value", {"--help=all"}, "option inconnue « --help=all »"},
        {"qt_flag_with_a_value", {"-reverse=1"}, "option inconnue « -reverse=1 »"},
        {"qt_option_with_equals",
         {"-platform=offscreen"},
         "Qt ne prend pas « -platform=offscreen » : écrivez « -platform offscreen »"},
        {"qt_option_with_equals_two_dashes",
         {"--display=:0"},
         "Qt ne prend pas « --display=:0 » : écrivez « --display :0 »"},
        {"qt_option_without_its_value",
         {"-platform"},
         "l'option -platform de Qt demande une valeur"},
        {"argument", {"factory-code.txt"}, "argument inattendu « factory-code.txt »"},
        {"dash_alone", {"-"}, "argument inattendu « - »"},
        {"double_dash", {"--"}, "option inconnue « -- »"},
        {"escape_bytes", {"--\x1b]0;T\x07"}, "option inconnue « --\\x1b]0;T\\x07 »"},
        {"board_without_value", {"--board"}, "l'option --board demande une valeur"},
        {"board_given_twice",
         {"--board", "qemu", "--board=/dev/ttyUSB0"},
         "l'option --board est donnée deux fois"},
        {"board_empty",
         {"--board="},
         "l'option --board demande « qemu », « qemu:MACHINE » ou le chemin d'un port série, pas "
         "«  »"},
        {"record_without_value", {"--record"}, "l'option --record demande une valeur"},
        {"trace_given_twice",
         {"--trace", "a", "--trace=b"},
         "l'option --trace est donnée deux fois"},
        {"play_empty", {"--play="}, "l'option --play demande un fichier, pas «  »"},
        {"record_followed_by_an_option",
         {"--record", "--play", "p.txt"},
         "l'option --record demande un fichier, pas « --play »"},
        {"board_unknown_machine",
         {"--board", "qemu:nowhere"},
         "la carte « nowhere » n'est pas une des cartes que QEMU émule ici (" + session::boards::names(", ") + ")"},
        {"images_given_twice",
         {"--images=a", "--images", "b"},
         "l'option --images est donnée deux fois"},
        {"images_taking_an_option",
         {"--images", "--board"},
         "l'option --images demande un dossier, pas « --board »"},
    };
    for (const auto& c : cases) {
        const Parsed parsed = parse(c.arguments);
        // Must be an ASSERT: the next line dereferences the error, which is empty if the row was
        // accepted.
        ASSERT_TRUE(parsed.error) << c.name << ": accepted";
        EXPECT_EQ(*parsed.error, c.error) << c.name;
    }
}

// The options appear in the order of the program's table, those that stand alone on the second
// line, so adding, renaming or reordering one there changes this text.
TEST(CommandLine, UsageGivesEveryWayToCallTheProgram) {
    EXPECT_EQ(window::usage("pavenor_1"),
              "Usage : pavenor_1 [--board CARTE] [--images DOSSIER] [--record FICHIER] "
              "[--trace FICHIER] [--play FICHIER] [options de Qt]\n"
              "        pavenor_1 --help | --version\n");
}

} // namespace
