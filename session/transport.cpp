#include "session/transport.h"

#include "session/crc32.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#ifndef PAVENOR_FIRMWARE_FOLDER
#error "PAVENOR_FIRMWARE_FOLDER must give the firmware folder relative to the programs' folder"
#endif

namespace session::transport {

std::string firmware_folder(const std::string& program_folder) {
    return std::filesystem::path(program_folder + '/' + PAVENOR_FIRMWARE_FOLDER).lexically_normal().string();
}

const Machine* find_machine(std::string_view name) {
    for (const Machine& m : machines)
        if (m.name == name) return &m;
    return nullptr;
}

bool known_machine(std::string_view name) {
    return find_machine(name) != nullptr;
}

std::string image_name(std::string_view machine, int variant) {
    return "firmware-" + std::string(machine) + '-' + std::to_string(variant) + ".bin";
}

std::string own_folder() {
    char path[4096];
    const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (size <= 0) return {};
    const std::string self(path, std::size_t(size));
    return self.substr(0, self.rfind('/'));
}

ImageCheck check_image(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {errno == ENOENT ? Image::missing : Image::unreadable, errno};
    if (!S_ISREG(status.st_mode)) return {Image::unreadable, EISDIR};
    // No board of ours has more than a few hundred kilobytes of flash.
    if (status.st_size < 8 || status.st_size > (1 << 20)) return {Image::damaged, 0};
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::size_t(status.st_size), '\0');
    if (!in.read(bytes.data(), std::streamsize(bytes.size()))) return {Image::unreadable, EIO};
    const std::size_t body = bytes.size() - 4;
    std::uint32_t stored = 0;
    for (int i = 3; i >= 0; --i)
        stored = stored << 8 | static_cast<unsigned char>(bytes[body + std::size_t(i)]);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    return {crc32(data, body) == stored ? Image::whole : Image::damaged, 0};
}

std::vector<std::string> qemu_arguments(const std::string& qemu, std::string_view machine,
                                        const std::string& image, Timing timing) {
    std::vector<std::string> args = {qemu,      "-M",      std::string(machine),
                                     "-nodefaults", "-display", "none",
                                     "-chardev",  "stdio,id=link,signal=off",
                                     "-serial",   "chardev:link"};
    if (timing == Timing::script) {
        // An instruction takes 16 ns of the board's time, whatever the host does.
        args.insert(args.end(), {"-icount", "shift=4,sleep=off"});
    }
    args.insert(args.end(), {"-kernel", image});
    return args;
}

std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    for (;;) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        const std::string candidate = std::string(dir.empty() ? "." : dir) + '/' + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == dirs.npos) return {};
        dirs.remove_prefix(colon + 1);
    }
}

namespace {

bool make_pipe(int ends[2]) {
    return ::pipe2(ends, O_CLOEXEC) == 0;
}

void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

Qemu::Qemu(const std::string& qemu, std::string_view machine, const std::string& image,
           Timing timing) {
    const std::string program = find_program(qemu);
    if (program.empty()) throw Failure{Failure::not_found, ENOENT, qemu};
    const std::vector<std::string> args = qemu_arguments(program, machine, image, timing);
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
        if (::getppid() != parent) ::_exit(127);
#endif
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(argv[0], argv.data());
        const int error = errno;
        [[maybe_unused]] auto ignored = ::write(exec_error[1], &error, sizeof error);
        ::_exit(127);
    }
    const int fork_error = errno;
    for (int fd : {in[0], out[1], err[1], exec_error[1]})
        ::close(fd);
    int error = 0;
    const bool exec_failed = pid_ > 0 && ::read(exec_error[0], &error, sizeof error) == sizeof error;
    ::close(exec_error[0]);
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
    for (int fd : {to_board_, from_board_, errors_})
        set_nonblocking(fd);
}

Qemu::~Qemu() {
    kill();
    for (int fd : {to_board_, from_board_, errors_})
        if (fd >= 0) ::close(fd);
}

void Qemu::close_input() {
    if (to_board_ >= 0) ::close(to_board_);
    to_board_ = -1;
}

void Qemu::drain_errors() {
    char buffer[1024];
    ssize_t got;
    while (errors_ >= 0 && (got = ::read(errors_, buffer, sizeof buffer)) > 0)
        if (said_.size() < 16384) said_.append(buffer, std::size_t(got));
}

void Qemu::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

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
    if (const std::size_t at = said_.find("qemu"); at != said_.npos)
        ending.said = said_.substr(at, said_.find('\n', at) - at);
    return ending;
}

void LineFramer::feed(std::string_view bytes) {
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.append(bytes);
}

LineFramer::Got LineFramer::next(std::string_view& line) {
    for (;;) {
        const std::size_t end = buffer_.find('\n', start_);
        if (skipping_) {
            if (end == buffer_.npos) {
                buffer_.clear();
                start_ = 0;
                return Got::nothing;
            }
            start_ = end + 1;
            skipping_ = false;
            continue;
        }
        if (end == buffer_.npos) {
            if (buffer_.size() - start_ <= longest_ + 1) {
                // Keeps only what a line still to end needs.
                buffer_.erase(0, start_);
                start_ = 0;
                return Got::nothing;
            }
            skipping_ = true;
            return Got::too_long;
        }
        std::string_view found(buffer_.data() + start_, end - start_);
        start_ = end + 1;
        if (found.ends_with('\r')) found.remove_suffix(1);
        if (found.size() > longest_) return Got::too_long;
        line = found;
        return Got::line;
    }
}

ReadResult read_into(int fd, LineFramer& framer, std::size_t budget) {
    char buffer[4096];
    ReadResult result;
    while (result.bytes < budget) {
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, budget - result.bytes));
        if (got > 0) {
            framer.feed({buffer, std::size_t(got)});
            result.bytes += std::size_t(got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) break;
        // The end comes on the next call, after what came before it.
        if (result.bytes > 0) break;
        result.state = got == 0 ? Read::closed : Read::failed;
        result.error = got < 0 ? errno : 0;
        return result;
    }
    result.state = result.bytes > 0 ? Read::some : Read::none;
    return result;
}

} // namespace session::transport
