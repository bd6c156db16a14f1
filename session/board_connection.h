// A desktop program's link to a board: the board's end (QEMU started with
// the firmware image of the board and variant, or a serial port held for this
// program alone) and the panel on it (session/board_panel.h). It moves bytes
// between them without blocking, when the program's event loop says a
// descriptor is ready, and completes the panel's failures with what only the
// system knows: how QEMU ended.
//
// POSIX, Qt-free: keypad-board drives it with poll, the window with
// QSocketNotifier. It words nothing: StartFailure and the panel's Failure
// are values that each program words in its language.
#pragma once

#include "session/board_panel.h"
#include "session/boards.h"
#include "session/transport.h"

#include <memory>
#include <optional>
#include <string>

namespace session {

// Where the board is.
struct BoardPlace {
    std::string device; // a serial port's path; empty: a board that QEMU emulates
    std::string machine = std::string(boards::default_board.name); // QEMU's
    // QEMU's image: this one, or the board's and variant's in `images`, or
    // when that is empty in the images' folder beside the program.
    std::string image, images;
    std::string qemu = "qemu-system-arm"; // looked for in PATH unless it holds a '/'
};

// The firmware image of a board and variant in `folder`, or when it is empty
// in the images' folder beside this program; empty when this program cannot
// tell its own place.
std::string image_path(const std::string& folder, std::string_view board, int variant);

// The board cannot be reached.
struct StartFailure {
    enum class Why {
        no_own_place, // the images' folder is found from /proc/self/exe, unreadable
        image,        // `image` and `path`: the image is not the board's and variant's
        qemu,         // `qemu`: QEMU cannot start
        port,         // `path` and `error`: the serial port cannot be opened (EBUSY: in use)
    };
    Why why = Why::port;
    std::string path;
    std::string board;      // image: the board it should be for
    int variant = 0;        // image: the variant it should be for
    transport::ImageCheck image;
    transport::Qemu::Failure qemu{};
    int error = 0;
};

class BoardConnection final : private BoardPanel::Listener {
  public:
    using Ms = BoardPanel::Ms;

    // Starts QEMU or opens the port, and the panel's session on it; the
    // settings' wire and clock follow the place. Throws StartFailure.
    BoardConnection(const BoardPlace& place, BoardPanel::Settings settings, keypad::Host* host,
                    BoardPanel::Listener& listener, Ms now);
    ~BoardConnection();
    BoardConnection(const BoardConnection&) = delete;
    BoardConnection& operator=(const BoardConnection&) = delete;

    BoardPanel& panel() { return *panel_; }
    const BoardPanel& panel() const { return *panel_; }
    bool emulated() const { return qemu_ != nullptr; }
    // "QEMU lm3s811evb", or the serial port's path, echoed.
    const std::string& name() const { return name_; }

    // The descriptors to watch: bytes from the board, to it while
    // wants_to_write(), and QEMU's complaints (-1 without QEMU).
    int from_board() const;
    int to_board() const;
    int qemu_errors() const;
    bool wants_to_write() const { return !closed_ && !panel_->output().empty(); }
    bool wants_to_read() const { return !closed_ && panel_->wants_bytes(); }

    void readable(Ms now);
    void writable(Ms now);
    void qemu_errors_readable();
    // What the board took from QEMU's pipe is a sign that it works.
    void watch(Ms now);
    // Sends what the panel still has to send as far as the board takes it
    // now, then lets go of the board: QEMU ends. The descriptors stay open,
    // and the port's settings as they are, until the connection goes.
    void close();
    // Puts the port's settings back, also from a signal handler.
    void restore_port() const;
    int qemu_pid() const;

  private:
    void start_qemu(const BoardPlace& place, int variant, bool live);
    void open_port(const std::string& path);
    void failed(const BoardPanel::Failure& failure) override;
    void started() override { listener_.started(); }
    void line(const BoardDriver::Event& event) override { listener_.line(event); }
    void cost(const BoardPanel::Cost& cost) override { listener_.cost(cost); }
    void lagging(Ms lag, Ms worst) override { listener_.lagging(lag, worst); }
    void warned(const BoardPanel::Warning& warning) override { listener_.warned(warning); }
    void cue_failed(int n, BoardDriver::CueFailure why) override { listener_.cue_failed(n, why); }
    void ended() override { listener_.ended(); }
    void traffic(bool sent, std::string_view line) override { listener_.traffic(sent, line); }

    BoardPanel::Listener& listener_;
    std::unique_ptr<transport::Qemu> qemu_;
    std::unique_ptr<transport::Serial> port_;
    std::string name_;
    std::unique_ptr<BoardPanel> panel_;
    int queued_ = 0; // bytes in the pipe to QEMU that the board has yet to take
    bool closed_ = false;
};

} // namespace session
