// keypad-replay: runs the keypad logic of one variant against a script of
// timed user actions on a virtual clock, and prints every visible effect.

#include "session/replay_host.h"
#include "session/script.h"
#include "tools/command_line.h"
#include "tools/output.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view usage = "usage: keypad-replay --variant 1|2 [--state] [FILE]\n";

constexpr std::string_view help =
    "Replays a script of timed user actions, from FILE or standard input (no FILE\n"
    "or \"-\"), and prints every visible effect with its virtual time. --state adds\n"
    "the keypad's state record at the end.\n"
    "\n"
    "The whole script is checked first; a bad line is reported as \"line N: ...\"\n"
    "with exit status 2. An action line holds at most 256 bytes; comment and blank\n"
    "lines may be of any length. A script from a pipe or a terminal is kept in\n"
    "memory for its replay, in at most 64 MiB (some 20 million actions); give a\n"
    "longer one as a file, which is read twice instead.\n";

// Returns the exit status: 0 after a full replay, 2 for a script refused by the check, 1 when
// reading the input fails. `doing` refers to the caller's variable, so an exception that leaves
// here still tells main which stage was under way.
int run_replay(const tools::CommandLine& line, std::size_t store_limit, std::FILE* in,
               const std::string& name, const char*& doing) {
    // Declared before the try so that it outlives the host writing to it and can still be flushed
    // in the handlers.
    tools::StandardOutput out("keypad-replay");
    try {
        // The constructor checks the whole script, so a bad line throws before the host exists and
        // before any effect is printed.
        session::ScriptInput script(in, name, *line.variante, store_limit);
        doing = " while replaying";
        session::ReplayHost host(*line.variante, static_cast<session::link::Sink&>(out));
        host.run(script);
        if (line.state) host.write_state();
    } catch (const session::ScriptError& error) {
        std::cerr << error.what() << '\n';
        return 2;
    } catch (const session::InputError& error) {
        // Puts the effects already replayed ahead of the error message when both streams go to the
        // same place.
        out.flush();
        std::cerr << "keypad-replay: " << error.what() << '\n';
        return 1;
    }
    out.flush();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t store_limit = session::ScriptInput::default_store_limit;
    // Not in the help: lets the tests reach the bound with a small input.
    const tools::Valued valued[] = {{"--pipe-limit", "bytes", [&](std::string_view value) {
                                         // Both tests are needed: "64k" parses as 64 without error
                                         // but stops at the "k", so only the end check refuses it.
                                         // An empty value or "-1" fails in from_chars itself, the
                                         // type being unsigned.
                                         const auto [end, error] = std::from_chars(
                                             value.data(), value.data() + value.size(), store_limit);
                                         return error == std::errc() && end == value.data() + value.size();
                                     }}};
    const tools::Tool tool{"keypad-replay", usage, help, {}, valued};
    tools::CommandLine line;
    // Points only at string literals, so the out-of-memory handler can print it without
    // allocating. The leading space lets it follow the message directly.
    const char* doing = " while reading the script";
    try {
        if (const auto status = tools::parse(argc, argv, tool, line)) return *status;
        // Before any file is opened, which would take its place.
        tools::StandardOutput("keypad-replay").check_open();
        const bool from_stdin = line.file == "-";
        const std::string name = from_stdin ? "standard input" : line.file;
        std::FILE* in = from_stdin ? stdin : std::fopen(line.file.c_str(), "rb");
        if (!in) {
            std::cerr << "keypad-replay: cannot open " << name << ": " << std::strerror(errno) << '\n';
            return 1;
        }
        const int status = run_replay(line, store_limit, in, name, doing);
        // By now run_replay has destroyed the script that was reading from this stream. Standard
        // input was not opened here, so it is left open.
        if (!from_stdin) std::fclose(in);
        return status;
    } catch (const std::bad_alloc&) {
        // Nothing that allocates: there may be no memory left for it.
        std::fputs("keypad-replay: out of memory", stderr);
        std::fputs(doing, stderr);
        std::fputs("\n", stderr);
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "keypad-replay: %s%s\n", error.what(), doing);
        return 1;
    }
}
