/*
 * Writes the script to a temporary file, runs keypad-board on it through a shell, and returns its
 * exit status and captured standard output.
 */
#include "board_run.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace board_test {

Run run_on_board(int variant, const std::string& script, bool state) {
    char path[] = "/tmp/board-script-XXXXXX";
    const int fd = ::mkstemp(path);
    // The default Run has status -1, so a test expecting 0 fails.
    if (fd < 0) return {};
    ::close(fd);
    // The temporary stream closes at the semicolon, so the script is flushed before the command
    // reads it.
    std::ofstream(path, std::ios::binary) << script;
    // The board QEMU emulates, as the test's registration names it.
    const char* machine = std::getenv("KEYPAD_BOARD_MACHINE");
    const std::string command = std::string(KEYPAD_BOARD) + (machine ? " --machine " + std::string(machine) : "") +
                                " --variant " + std::to_string(variant) + (state ? " --state " : " ") + path;
    Run run;
    if (std::FILE* out = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, out)) > 0)
            run.output.append(buffer, got);
        const int status = ::pclose(out);
        // A wait status of 256 becomes exit status 1; a shell ended by a signal gives -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::unlink(path);
    return run;
}

} // namespace board_test
