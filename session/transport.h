// The desktop's end of a board's link, its I/O: where the firmware images are
// and whether one is whole and for this board and variant, QEMU started with
// one, a serial port opened and set up for the link, and bytes read without
// blocking. It says what went wrong as values; each program words it
// (keypad-board in English, the window in French). What the bytes mean is
// the driver's (session/board_driver.h).
//
// POSIX, Qt-free: keypad-board drives it with poll, the window with
// QSocketNotifier.
#pragma once

#include "session/boards.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace session::transport {

// The images' folder, found from the folder of the program that looks.
std::string firmware_folder(const std::string& program_folder);
// The folder of this program, from /proc/self/exe; empty when it cannot be read.
std::string own_folder();

// An image ends with the board and variant it is for, then the CRC-32 of the
// bytes before (session/seal.h); the board checks the CRC at reset too.
enum class Image {
    whole,
    missing,
    unreadable,  // `error`: errno
    not_regular, // a folder, a named pipe or a device in its place
    damaged,     // its checksum does not match, or it is no image of ours
    other,       // whole, but for another board or variant: `board`, `variant`
};
struct ImageCheck {
    Image state = Image::whole;
    int error = 0;
    std::string board; // other: the board it is for
    int variant = 0;   // other: the variant it is for
};
ImageCheck check_image(const std::string& path, std::string_view board, int variant);

// How the board's clock runs under QEMU. A script runs on instruction
// counting with no sleep: the board's time is exact and a 30 s lockout
// takes milliseconds. A live board keeps the host's time, as a real board
// keeps its crystal's.
enum class Timing { script, live };
using boards::icount_shift;
using boards::instructions;

// Where QEMU puts the board's serial port: on its standard input and output,
// or on a pseudo-terminal, which then stands in for a USB serial adapter.
enum class Port { stdio, pty };
std::vector<std::string> qemu_arguments(const std::string& qemu, std::string_view board,
                                        const std::string& image, Timing timing, Port port = Port::stdio);

// The program's path as PATH finds it; empty when it does not.
std::string find_program(const std::string& name);

// QEMU with the board's first serial port on its standard input and output,
// or on a pseudo-terminal. It dies with this process, however the process
// ends, and is killed when this object goes.
class Qemu {
  public:
    struct Failure {
        enum What { not_found, no_pipe, no_fork, no_exec } what;
        int error = 0;       // errno
        std::string program; // as looked for, or as found
    };
    // Throws Failure.
    Qemu(const std::string& qemu, std::string_view board, const std::string& image, Timing timing,
         Port port = Port::stdio);
    ~Qemu();
    Qemu(const Qemu&) = delete;
    Qemu& operator=(const Qemu&) = delete;

    pid_t pid() const { return pid_; }
    int to_board() const { return to_board_; }
    int from_board() const { return from_board_; }
    int errors() const { return errors_; }
    // Port::pty: the pseudo-terminal's path, once QEMU says it and the board
    // on it has said its first line, as a board is plugged in before it is
    // used, waiting up to `wait_ms`; empty when QEMU does not say it in time.
    std::string pty(int wait_ms);
    // Keeps what QEMU wrote on its standard error so far, for ended().
    void drain_errors();
    // How QEMU ended, or nothing while it runs; waits up to `wait_ms` for it to end.
    struct Ending {
        bool signalled = false;
        int number = 0;    // the exit status, or the signal
        std::string said; // its first line of complaint, the one that names it
    };
    std::optional<Ending> ended(int wait_ms = 0);
    void kill();

  private:
    void await_first_line(const std::string& path);

    pid_t pid_ = -1;
    int to_board_ = -1, from_board_ = -1, errors_ = -1;
    std::string said_; // its standard error, the first few kilobytes
};

// A serial port for the link: its baud rate (boards.h), 8N1, raw, no flow control, not
// blocking, what waited in it dropped. It is this program's alone: another
// that opens it while this one holds it is refused. Its settings are put
// back as they were when it closes, so that a terminal named by mistake
// works again.
class Serial {
  public:
    // fd() is -1 when the port cannot be opened, and error() says why: errno,
    // ENOTTY for a file that is no serial port, EBUSY for a port in use.
    explicit Serial(const std::string& path);
    ~Serial();
    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; }
    // Puts the port's settings back, also from a signal handler.
    void restore() const;

  private:
    int fd_ = -1;
    int error_ = 0;
    bool set_ = false; // the settings were changed: saved_ holds them
    termios saved_{};
};

// Reads at most `budget` bytes from a non-blocking descriptor onto `bytes`.
enum class Read { some, none, closed, failed };
struct ReadResult {
    Read state = Read::none;
    std::size_t bytes = 0;
    int error = 0; // errno, when failed
};
ReadResult read_into(int fd, std::string& bytes, std::size_t budget);

} // namespace session::transport
