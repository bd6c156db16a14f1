/*
 * Gives the host's programs a board to talk to: it checks a firmware image, runs QEMU on it as a
 * child process, or opens a serial port raw at the link's speed. Qemu and Serial hold what they
 * opened until their destructors, which also kill the child or restore the terminal. Their
 * descriptors do not block, so waiting is done by polling, and read_into tells silence, the end
 * and a failure apart. What QEMU prints gathers in said_, where pty() looks for the port's name
 * and ended() for an error message.
 */
#include "session/transport.h"

#include "session/boards.h"
#include "session/crc32.h"
#include "session/seal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#ifndef PAVENOR_FIRMWARE_FOLDER
#error "PAVENOR_FIRMWARE_FOLDER must give the firmware folder relative to the programs' folder"
#endif

namespace session::transport {

// Works on the text alone: ".." is folded away without looking at the disk, so symbolic links are
// not followed.
std::string firmware_folder(const std::string& program_folder) {
    return std::filesystem::path(program_folder + '/' + PAVENOR_FIRMWARE_FOLDER).lexically_normal().string();
}

std::string own_folder() {
    char path[4096];
    // readlink adds no terminating zero, so the string is built from the size it returns.
    const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (size <= 0) return {};
    const std::string self(path, std::size_t(size));
    return self.substr(0, self.rfind('/'));
}

namespace {

// Closes a descriptor when it goes.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor closes nothing and the caller owns the descriptor.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// The termios speed of the link's baud rate (boards.cmake).
constexpr speed_t link_speed() {
    switch (boards::baud) {
    case 9'600: return B9600;
    case 19'200: return B19200;
    case 38'400: return B38400;
    case 57'600: return B57600;
    case 115'200: return B115200;
    case 230'400: return B230400;
    }
    // B0 means "hang up" to termios, not a usable speed, so it can stand for "no match" in the
    // assertion below.
    return B0;
}
static_assert(link_speed() != B0, "the link's baud rate has no termios speed here");

// The whole of a regular file, or errno.
int read_whole(int fd, std::string& bytes) {
    // The caller has already sized `bytes` to the file. A read may return less than it was asked
    // for, hence the loop.
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t got = ::read(fd, bytes.data() + at, bytes.size() - at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return EIO; // it shrank under us
        at += std::size_t(got);
    }
    return 0;
}

// "BOARD VARIANT" from the image's identity; false for anything else.
bool read_identity(std::string_view identity, std::string& board, int& variant) {
    identity = identity.substr(0, identity.find('\0'));
    const std::size_t space = identity.rfind(' ');
    // The last space splits, so a board's name may itself hold spaces: "a b 2" gives "a b" and 2.
    // The variant is a single digit, so "a 12" is refused, as is an empty name.
    if (space == 0 || space == identity.npos || space + 2 != identity.size()) return false;
    const char digit = identity[space + 1];
    if (digit < '0' || digit > '9') return false;
    board = identity.substr(0, space);
    variant = digit - '0';
    return true;
}

ImageCheck refused(Image state, int error = 0) {
    ImageCheck check;
    check.state = state;
    check.error = error;
    return check;
}

} // namespace

ImageCheck check_image(const std::string& path, std::string_view board, int variant) {
    // Looked at before it is opened: opening a device may do something.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return refused(errno == ENOENT ? Image::missing : Image::unreadable, errno);
    if (!S_ISREG(status.st_mode)) return refused(Image::not_regular);
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return refused(Image::unreadable, errno);
    // The path may lead elsewhere since the first look, so the type and the size used from here on
    // come from the open descriptor. O_NONBLOCK kept the open from waiting if it had become a
    // FIFO.
    if (::fstat(fd.get(), &status) != 0) return refused(Image::unreadable, errno);
    if (!S_ISREG(status.st_mode)) return refused(Image::not_regular);
    // No board of ours has more than a few hundred kilobytes of flash.
    const std::size_t seal = seal::identity_bytes + seal::crc_bytes;
    // The lower bound keeps the subtractions below from wrapping, and the upper one limits the
    // buffer to 1 MiB.
    if (status.st_size < std::int64_t(seal + 8) || status.st_size > (1 << 20)) return refused(Image::damaged);
    std::string bytes(std::size_t(status.st_size), '\0');
    if (const int error = read_whole(fd.get(), bytes)) return refused(Image::unreadable, error);
    const std::size_t body = bytes.size() - seal::crc_bytes;
    std::uint32_t stored = 0;
    // The checksum is stored low byte first: 78 56 34 12 reads as 0x12345678.
    for (int i = 3; i >= 0; --i)
        stored = stored << 8 | static_cast<unsigned char>(bytes[body + std::size_t(i)]);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // The sum covers everything before itself, the identity included, so the identity is read only
    // once the sum agrees.
    if (crc32(data, body) != stored) return refused(Image::damaged);
    ImageCheck check;
    if (!read_identity(std::string_view(bytes).substr(bytes.size() - seal, seal::identity_bytes), check.board,
                       check.variant))
        return refused(Image::damaged);
    // An intact image for another board or variant keeps both fields filled in, so the caller can
    // tell which one it is.
    if (check.board != board || check.variant != variant) check.state = Image::other;
    return check;
}

std::vector<std::string> qemu_arguments(const std::string& qemu, std::string_view board,
                                        const std::string& image, Timing timing, Port port) {
    std::vector<std::string> args = {qemu, "-M", std::string(board), "-nodefaults", "-display", "none"};
    if (port == Port::pty)
        args.insert(args.end(), {"-serial", "pty"});
    else
        args.insert(args.end(), {"-chardev", "stdio,id=link,signal=off", "-serial", "chardev:link"});
    // A shift of 3 would make it 8 ns. With sleep=off an idle board's clock jumps to its next
    // timer instead of waiting for the host's.
    if (timing == Timing::script) {
        // An instruction takes 2^icount_shift ns of the board's time, whatever the host does.
        args.insert(args.end(), {"-icount", "shift=" + std::to_string(icount_shift) + ",sleep=off"});
    }
    args.insert(args.end(), {"-kernel", image});
    return args;
}

std::string find_program(const std::string& name) {
    // A name with a slash is a path already and is not looked up in PATH, as in a shell.
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    for (;;) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // An empty entry in PATH means the current folder: "/bin::/usr/bin" tries "./" second.
        const std::string candidate = std::string(dir.empty() ? "." : dir) + '/' + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == dirs.npos) return {};
        dirs.remove_prefix(colon + 1);
    }
}

namespace {

bool make_pipe(int ends[2]) {
    // O_CLOEXEC closes these ends when the child execs, while the copies dup2 makes on 0, 1 and 2
    // do not inherit the flag and stay open.
    return ::pipe2(ends, O_CLOEXEC) == 0;
}

void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

Qemu::Qemu(const std::string& qemu, std::string_view board, const std::string& image, Timing timing,
           Port port) {
    const std::string program = find_program(qemu);
    if (program.empty()) throw Failure{Failure::not_found, ENOENT, qemu};
    const std::vector<std::string> args = qemu_arguments(program, board, image, timing, port);
    // These point into `args`, which must stay unchanged until the exec. Both are built before the
    // fork because the child may not allocate.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int in[2], out[2], err[2], exec_error[2];
    if (!make_pipe(in) || !make_pipe(out) || !make_pipe(err) || !make_pipe(exec_error))
        throw Failure{Failure::no_pipe, errno, program};
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here: the parent may have threads.
#ifdef __linux__
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before the prctl would never trigger the signal; the child then has
        // another parent and leaves by itself.
        if (::getppid() != parent) ::_exit(127);
#endif
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(argv[0], argv.data());
        // A successful exec never gets here: it closes exec_error, and the parent reads the end of
        // the pipe instead of an error number.
        const int error = errno;
        [[maybe_unused]] auto ignored = ::write(exec_error[1], &error, sizeof error);
        ::_exit(127);
    }
    // Kept now, as the calls below may change errno.
    const int fork_error = errno;
    // The parent must drop its copies of the child's ends. With exec_error[1] still open here, the
    // read below would wait forever after a successful exec.
    for (int fd : {in[0], out[1], err[1], exec_error[1]})
        ::close(fd);
    int error = 0;
    const bool exec_failed = pid_ > 0 && ::read(exec_error[0], &error, sizeof error) == sizeof error;
    ::close(exec_error[0]);
    // The destructor does not run for a constructor that throws, so the pipes are closed and the
    // child that could not exec is reaped here.
    if (pid_ < 0 || exec_failed) {
        for (int fd : {in[1], out[0], err[0]})
            ::close(fd);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw exec_failed ? Failure{Failure::no_exec, error, program}
                          : Failure{Failure::no_fork, fork_error, program};
    }
    to_board_ = in[1];
    from_board_ = out[0];
    errors_ = err[0];
    // Each end of a pipe has its own flags, so QEMU's side still blocks as it expects.
    for (int fd : {to_board_, from_board_, errors_})
        set_nonblocking(fd);
}

Qemu::~Qemu() {
    kill();
    for (int fd : {to_board_, from_board_, errors_})
        if (fd >= 0) ::close(fd);
}

std::string Qemu::pty(int wait_ms) {
    // "char device redirected to /dev/pts/3 (label serial0)", on its standard output.
    constexpr std::string_view said = "redirected to ";
    for (int waited = 0;; waited += 10) {
        char buffer[512];
        ssize_t got;
        while ((got = ::read(from_board_, buffer, sizeof buffer)) > 0)
            said_.append(buffer, std::size_t(got));
        drain_errors();
        const std::size_t at = said_.find(said);
        // The name counts as complete once the space after it has come, so one split between two
        // reads is not cut short. The line above gives "/dev/pts/3".
        const std::size_t end = at == said_.npos ? at : said_.find(' ', at + said.size());
        if (end != said_.npos) {
            const std::string path = said_.substr(at + said.size(), end - at - said.size());
            await_first_line(path);
            return path;
        }
        // The empty string means that the time ran out or QEMU ended without naming a port.
        if (waited >= wait_ms || ended()) return {};
        ::usleep(10'000);
    }
}

// The board's first line, as it starts: a board is plugged in before it is
// used. QEMU drops it while nobody has the port open: then it is not awaited long.
void Qemu::await_first_line(const std::string& path) {
    // Holds the port's lock and settings for this function alone; its destructor gives both back,
    // so the caller can open the path afterwards.
    const Serial port(path);
    bool line = false;
    for (int waited = 0; port.fd() >= 0 && !line && waited < 3000; waited += 10) {
        char byte;
        while (!line && ::read(port.fd(), &byte, 1) == 1)
            line = byte == '\n';
        if (!line) ::usleep(10'000);
    }
}

void Qemu::drain_errors() {
    char buffer[1024];
    ssize_t got;
    // Reading goes on when said_ has had its fill, and the excess is dropped: a full pipe would
    // block QEMU at its next message.
    while (errors_ >= 0 && (got = ::read(errors_, buffer, sizeof buffer)) > 0)
        if (said_.size() < 16384) said_.append(buffer, std::size_t(got));
}

void Qemu::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // The process has been reaped and its number may be reused, so a second kill() must find
    // nothing to signal.
    pid_ = -1;
}

// Tells of an ending once: the waitpid that finds it also reaps the child, and later calls return
// nullopt. Sleeps come in steps of 10 ms, so a wait_ms of 25 may take three, and 0 looks once
// without sleeping.
std::optional<Qemu::Ending> Qemu::ended(int wait_ms) {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    pid_t gone = 0;
    for (int waited = 0; (gone = ::waitpid(pid_, &status, WNOHANG)) == 0 && waited < wait_ms; waited += 10)
        ::usleep(10'000);
    if (gone != pid_) return std::nullopt;
    pid_ = -1;
    drain_errors();
    Ending ending{WIFSIGNALED(status), WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status), {}};
    // Takes the text from the first "qemu" to the end of its line. Without a newline the length is
    // larger than what is left, and substr stops at the end.
    if (const std::size_t at = said_.find("qemu"); at != said_.npos)
        ending.said = said_.substr(at, said_.find('\n', at) - at);
    return ending;
}

Serial::Serial(const std::string& path) {
    // Until the last line hands it over, the port belongs to this Descriptor, which closes it on
    // every early return and so drops the lock too.
    Descriptor fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        error_ = errno;
        return;
    }
    // Two programs on one board would each read half its lines: the lock is
    // for programs like this one, root's among them, TIOCEXCL for the others.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // A lock held elsewhere gives the same error as opening a port that is under TIOCEXCL.
        error_ = errno == EWOULDBLOCK ? EBUSY : errno;
        return;
    }
    if (::tcgetattr(fd.get(), &saved_) != 0) {
        error_ = errno;
        return;
    }
    // Changes go to a copy, since restore() needs saved_ as it was found.
    termios mode = saved_;
    // 8N1, raw: no echo, no line editing, no flow control.
    ::cfmakeraw(&mode);
    ::cfsetispeed(&mode, link_speed());
    ::cfsetospeed(&mode, link_speed());
    mode.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem lines, so a link without carrier detect still works; CREAD turns
    // the receiver on.
    mode.c_cflag |= CS8 | CLOCAL | CREAD;
    mode.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    // With VMIN at 0 a read that finds no data could return 0, which read_into takes for the end.
    // With 1 it fails with EAGAIN instead.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (::tcsetattr(fd.get(), TCSANOW, &mode) != 0) {
        error_ = errno;
        return;
    }
    // The flush below comes after the new settings, to discard bytes received under the old ones.
    set_ = true;
    ::ioctl(fd.get(), TIOCEXCL);
    ::tcflush(fd.get(), TCIOFLUSH);
    fd_ = fd.release();
}

Serial::~Serial() {
    if (fd_ < 0) return;
    // The settings go back while the descriptor is still open. Exclusive use is lifted by hand
    // because it belongs to the terminal, and would outlast this descriptor if another were open
    // on it.
    restore();
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
}

void Serial::restore() const {
    if (fd_ >= 0 && set_) ::tcsetattr(fd_, TCSANOW, &saved_);
}

ReadResult read_into(int fd, std::string& bytes, std::size_t budget) {
    char buffer[4096];
    ReadResult result;
    while (result.bytes < budget) {
        // Never asks for more than the budget leaves: with 5000, at most 4096 and then 904 bytes.
        // A sender that never pauses thus cannot hold the caller here.
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, budget - result.bytes));
        if (got > 0) {
            bytes.append(buffer, std::size_t(got));
            result.bytes += std::size_t(got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) break;
        // The end comes on the next call, after what came before it.
        if (result.bytes > 0) break;
        // Reached with nothing read in this call, so an end or a failure never hides bytes that
        // came before it.
        result.state = got == 0 ? Read::closed : Read::failed;
        result.error = got < 0 ? errno : 0;
        return result;
    }
    result.state = result.bytes > 0 ? Read::some : Read::none;
    return result;
}

} // namespace session::transport
