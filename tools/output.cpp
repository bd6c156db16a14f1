#include "tools/output.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tools {

namespace {

constexpr std::size_t flush_at = 64 * 1024;

// A pipe takes up to PIPE_BUF bytes in one write, all or nothing: whole lines
// up to that much, so that a program ended by a signal leaves no half line.
std::size_t whole_lines(std::string_view kept) {
    if (kept.size() <= PIPE_BUF) return kept.size();
    const std::size_t end = kept.rfind('\n', PIPE_BUF - 1);
    return end == std::string_view::npos ? PIPE_BUF : end + 1;
}

} // namespace

void StandardOutput::failed(int error) const {
    if (before_failing) before_failing();
    if (error == EPIPE) {
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
    }
    std::fprintf(stderr, "%.*s: cannot write the output: %s\n", int(tool_.size()), tool_.data(),
                 std::strerror(error));
    std::_Exit(1);
}

void StandardOutput::check_open() const {
    if (::fcntl(1, F_GETFL) < 0) failed(errno);
}

void StandardOutput::write(std::string_view bytes) {
    kept_.append(bytes);
    if (unbuffered_ || kept_.size() >= flush_at) flush();
}

void StandardOutput::flush() {
    std::size_t done = 0;
    while (done < kept_.size()) {
        const ssize_t put = ::write(1, kept_.data() + done, whole_lines(std::string_view(kept_).substr(done)));
        if (put > 0) done += std::size_t(put);
        else if (put < 0 && errno == EINTR) continue;
        else if (put < 0 && errno == EAGAIN) continue; // a descriptor someone else made non-blocking
        else failed(put < 0 ? errno : EIO);
    }
    kept_.clear();
}

bool StandardOutput::write_some() {
    if (kept_.empty()) return false;
    // A pipe takes up to PIPE_BUF bytes at once whenever poll says it may.
    const ssize_t put = ::write(1, kept_.data(), whole_lines(kept_));
    if (put > 0) {
        kept_.erase(0, std::size_t(put));
        return true;
    }
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    failed(put < 0 ? errno : EIO);
}

} // namespace tools
