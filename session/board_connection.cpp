/*
 * Connects a BoardPanel to a board, either a QEMU process or one on a serial port, chosen by
 * whether the place names a device. An event loop calls readable and writable when the descriptors
 * are ready; bytes pass from there to the panel, and from its output to the board. The connection
 * listens to its own panel, so a failure passes through here, closes the link and then reaches the
 * caller's listener.
 */
#include "session/board_connection.h"

#include <cerrno>
#include <climits>
#include <sys/ioctl.h>
#include <unistd.h>

namespace session {

namespace {

// Read at one call, so that a program's event loop stays live.
constexpr std::size_t read_per_call = 16 * 1024;

} // namespace

// An empty result means that no folder was given and the program's own could not be found;
// start_qemu reports that as no_own_place.
std::string image_path(const std::string& folder, std::string_view board, int variant) {
    std::string images = folder;
    if (images.empty()) {
        const std::string own = transport::own_folder();
        if (own.empty()) return {};
        images = transport::firmware_folder(own);
    }
    return images + '/' + boards::image_name(board, variant);
}

BoardConnection::BoardConnection(const BoardPlace& place, BoardPanel::Settings settings, keypad::Host* host,
                                 BoardPanel::Listener& listener, Ms now)
    : listener_(listener) {
    if (place.device.empty()) {
        start_qemu(place, settings.variant, settings.header.live);
        settings.wire = BoardPanel::Wire::emulated;
        if (const boards::Board* board = boards::find(place.machine)) settings.clock_hz = board->clock_hz;
    } else {
        open_port(place.device);
        settings.wire = BoardPanel::Wire::serial;
    }
    // Built last, because the wire and clock settings depend on which link was opened; a failed
    // start throws before there is a panel.
    panel_ = std::make_unique<BoardPanel>(settings, host, static_cast<BoardPanel::Listener&>(*this), now);
}

BoardConnection::~BoardConnection() {
    close();
}

void BoardConnection::start_qemu(const BoardPlace& place, int variant, bool live) {
    const std::string& machine = place.machine;
    name_ = "QEMU " + machine;
    StartFailure failure;
    failure.board = machine;
    failure.variant = variant;
    failure.path = !place.image.empty() ? place.image : image_path(place.images, machine, variant);
    if (failure.path.empty()) {
        failure.why = StartFailure::Why::no_own_place;
        throw failure;
    }
    // Checked before QEMU starts, so that a bad image is reported as such and not as a QEMU
    // failure.
    failure.image = transport::check_image(failure.path, machine, variant);
    if (failure.image.state != transport::Image::whole) {
        failure.why = StartFailure::Why::image;
        throw failure;
    }
    try {
        qemu_ = std::make_unique<transport::Qemu>(place.qemu, machine, failure.path,
                                                  live ? transport::Timing::live : transport::Timing::script);
    } catch (const transport::Qemu::Failure& qemu) {
        failure.why = StartFailure::Why::qemu;
        failure.qemu = qemu;
        throw failure;
    }
}

void BoardConnection::open_port(const std::string& path) {
    name_ = echoed(path, 200);
    port_ = std::make_unique<transport::Serial>(path);
    if (port_->fd() >= 0) return;
    StartFailure failure;
    failure.why = StartFailure::Why::port;
    failure.path = path;
    failure.error = port_->error();
    throw failure;
}

// Exactly one of qemu_ and port_ is set once the constructor returns.
int BoardConnection::from_board() const {
    return qemu_ ? qemu_->from_board() : port_->fd();
}

int BoardConnection::to_board() const {
    return qemu_ ? qemu_->to_board() : port_->fd();
}

int BoardConnection::qemu_errors() const {
    return qemu_ ? qemu_->errors() : -1;
}

int BoardConnection::qemu_pid() const {
    return qemu_ ? qemu_->pid() : -1;
}

void BoardConnection::readable(Ms now) {
    if (closed_) return;
    std::string bytes;
    const transport::ReadResult result = transport::read_into(from_board(), bytes, read_per_call);
    if (!bytes.empty()) panel_->received(bytes, now);
    // After what came before the end, which still counts.
    if (result.state == transport::Read::closed || result.state == transport::Read::failed)
        panel_->closed(now, result.error);
}

void BoardConnection::writable(Ms now) {
    while (wants_to_write()) {
        // Whole lines while they fit in a pipe's atomic write.
        const std::string_view bytes = panel_->output().substr(0, PIPE_BUF);
        // The far end may take only part, and written() is told just that count. With a PIPE_BUF
        // of 4096, 10000 bytes go as 4096, 4096 and 1808 if the pipe has room.
        const ssize_t put = ::write(to_board(), bytes.data(), bytes.size());
        if (put > 0) {
            panel_->written(std::size_t(put));
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && errno == EAGAIN) {
            return; // the far end is behind: the rest goes when it can take it
        } else {
            // A write of zero bytes sets no errno, so EPIPE stands in.
            return panel_->unwritable(put < 0 ? errno : EPIPE);
        }
    }
    watch(now);
}

void BoardConnection::qemu_errors_readable() {
    if (qemu_) qemu_->drain_errors();
}

// QEMU reads its pipe a byte at a time, as the board's UART takes them.
void BoardConnection::watch(Ms now) {
    int queued = 0;
    if (!qemu_ || closed_ || ::ioctl(qemu_->to_board(), FIONREAD, &queued) != 0) return;
    // Fewer unread bytes than at the last look prove that QEMU is reading: from 300 to 180, it
    // took at least 120.
    if (queued < queued_) panel_->progress(now);
    queued_ = queued;
}

void BoardConnection::close() {
    if (closed_) return;
    closed_ = true;
    // One last attempt to send what is left; the result is ignored, as the session is over either
    // way.
    if (const std::string_view bytes = panel_ ? panel_->output() : std::string_view(); !bytes.empty())
        [[maybe_unused]] auto put = ::write(to_board(), bytes.data(), bytes.size());
    if (qemu_) qemu_->kill();
}

void BoardConnection::restore_port() const {
    if (port_) port_->restore();
}

// How QEMU ended completes the failure: once the link closed, its end is a
// matter of milliseconds; otherwise it may run on.
void BoardConnection::failed(const BoardPanel::Failure& failure) {
    BoardPanel::Failure told = failure;
    if (qemu_) {
        using W = BoardPanel::Failure::Why;
        const bool gone = failure.why == W::ended || failure.why == W::unwritable;
        // Asked before close(), which kills QEMU and would hide how it ended by itself. Only a
        // link that is gone is worth the wait of up to 500 ms.
        if (const auto ending = qemu_->ended(gone ? 500 : 0))
            told.qemu = ProcessEnding{ending->signalled, ending->number, ending->said};
    }
    close();
    listener_.failed(told);
}

} // namespace session
