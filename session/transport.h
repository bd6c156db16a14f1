// The desktop's end of a board's link: where the firmware images are and
// whether one is whole, QEMU started with one, and the board's lines framed
// with a length bound. It says what went wrong as values; each program words
// it (keypad-board in English, the window in French).
//
// POSIX, Qt-free: keypad-board drives it with poll, the window with
// QSocketNotifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace session::transport {

// The boards QEMU runs the firmware on, by QEMU's name; the first when none
// is named.
struct Machine {
    std::string_view name;
    std::uint32_t clock_hz; // the core's, which the board's cycle count follows
};
inline constexpr Machine machines[] = {
    {"lm3s811evb", 50'000'000}, {"stm32vldiscovery", 24'000'000}, {"microbit", 16'000'000}};
inline constexpr std::string_view default_machine = machines[0].name;
// The machine of that name, or null.
const Machine* find_machine(std::string_view name);
bool known_machine(std::string_view name);

// The images' folder, found from the folder of the program that looks.
std::string firmware_folder(const std::string& program_folder);
// "firmware-MACHINE-VARIANT.bin"
std::string image_name(std::string_view machine, int variant);
// The folder of this program, from /proc/self/exe; empty when it cannot be read.
std::string own_folder();

// An image ends with the CRC-32 of the bytes before it, little-endian; the
// board checks it at reset too.
enum class Image { whole, missing, unreadable, damaged };
struct ImageCheck {
    Image state = Image::whole;
    int error = 0; // errno, for missing and unreadable
};
ImageCheck check_image(const std::string& path);

// How the board's clock runs under QEMU. A script runs on instruction
// counting with no sleep: the board's time is exact and a 30 s lockout
// takes milliseconds. A live board keeps the host's time, as a real board
// keeps its crystal's, however busy the host is.
enum class Timing { script, live };
std::vector<std::string> qemu_arguments(const std::string& qemu, std::string_view machine,
                                        const std::string& image, Timing timing);

// The program's path as PATH finds it; empty when it does not.
std::string find_program(const std::string& name);

// QEMU with the board's first serial port on its standard input and output.
// It dies with this process, however the process ends, and is killed when
// this object goes.
class Qemu {
  public:
    struct Failure {
        enum What { not_found, no_pipe, no_fork, no_exec } what;
        int error = 0;       // errno
        std::string program; // as looked for, or as found
    };
    // Throws Failure.
    Qemu(const std::string& qemu, std::string_view machine, const std::string& image,
         Timing timing);
    ~Qemu();
    Qemu(const Qemu&) = delete;
    Qemu& operator=(const Qemu&) = delete;

    pid_t pid() const { return pid_; }
    int to_board() const { return to_board_; }
    int from_board() const { return from_board_; }
    int errors() const { return errors_; }
    // Closes our end of the board's input: the board then reads no more.
    void close_input();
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
    pid_t pid_ = -1;
    int to_board_ = -1, from_board_ = -1, errors_ = -1;
    std::string said_; // its standard error, the first few kilobytes
};

// Lines from a byte stream, without their LF and one CR before it. A line
// longer than the bound is reported and skipped to its end.
class LineFramer {
  public:
    explicit LineFramer(std::size_t longest) : longest_(longest) {}
    enum class Got { line, too_long, nothing };

    void feed(std::string_view bytes);
    // The next whole line, valid until the next call of feed or next.
    Got next(std::string_view& line);
    // Bytes of a line not yet ended.
    std::size_t pending() const { return buffer_.size() - start_; }

  private:
    std::size_t longest_;
    std::string buffer_;
    std::size_t start_ = 0;
    bool skipping_ = false;
};

// Reads at most `budget` bytes from a non-blocking descriptor into `framer`.
enum class Read { some, none, closed, failed };
struct ReadResult {
    Read state = Read::none;
    std::size_t bytes = 0;
    int error = 0; // errno, when failed
};
ReadResult read_into(int fd, LineFramer& framer, std::size_t budget);

} // namespace session::transport
