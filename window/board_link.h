// The window as the front panel of a board that runs the keypad: the firmware
// on QEMU, or a real board on a serial port. The panel sends the user's events
// as the link's live lines and draws what the board prints (session/link.h,
// firmware/LINK.md); it decides nothing itself. The link's session is the
// driver's (session/board_driver.h): here are only the event loop's part of
// it, and its failures worded in French. With --record, --trace or --play it
// keeps the session on the board's clock (window/board_clock.h).
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"
#include "session/board_driver.h"
#include "session/boards.h"
#include "window/board_clock.h"
#include "session/keypad_input.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QValidator>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

class QSocketNotifier;
class QTimer;

namespace session::transport {
class Qemu;
}

namespace window {
// Ends QEMU, where the system has processes (the fallback of board_link_none.cpp has none).
struct QemuEnd {
    void operator()(session::transport::Qemu* qemu) const;
};
} // namespace window

namespace window {

// How to reach the board; no device means no board.
struct BoardSettings {
    QString device;                   // "qemu", or a serial device's path
    QString machine = QString::fromLatin1(session::boards::default_board.name.data(),
                                          qsizetype(session::boards::default_board.name.size()));
    QString firmware;                 // with qemu: the image it runs
    QString qemu = "qemu-system-arm"; // looked for in PATH unless it holds a '/'
    int start_ms = 10000;             // until the board says "ready variant N"
    int quiet_ms = 1000;              // silence both ways before the panel asks for a sign of life
    int answer_ms = 5000;             // how long that sign may take

    bool enabled() const { return !device.isEmpty(); }
    bool emulated() const { return device == QLatin1String("qemu"); }
};

// "QEMU lm3s811evb", or the serial port's path, for titles, boxes and the recording.
QString board_name(const BoardSettings& settings);

// The firmware image of the variant for QEMU's `machine`, in `folder`, or
// when it is empty in the images' folder found from the program's own.
QString firmware_image(const QString& machine, const keypad::Variante& variante, const QString& folder = {});

// The relay field's text as the link carries it: so many bytes of UTF-8 at
// most. Longer typing does not take, as in a full field.
class LinkTextValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};

// The board cannot be reached; the message is in French and names the cause.
class BoardError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The byte stream to the board, read and written on the event loop without
// blocking, through the link's driver, whose time comes from a timer.
class BoardLink : public QObject {
    Q_OBJECT
  public:
    // Starts QEMU or opens the device; throws BoardError when it cannot.
    BoardLink(const BoardSettings& settings, const keypad::Variante& variante, QObject* parent);
    ~BoardLink() override; // QEMU ends with it

    // Sends one line of the live session; its LF is added here. With a
    // clock, a line `timed` has a ping before it, so that the board's lines
    // after the answer come after it read the line.
    void send(std::string_view line, bool timed = false);
    // From now on the clock is told every line that goes and has a ping
    // behind the events and answers; the panel tells it what comes.
    void keep_time(BoardClock& clock) { board_clock_ = &clock; }
    // Ends the session's input ("end") when asked, sends what is queued as far
    // as the other end takes it now, then closes.
    void close(bool end_session = false);
    // QEMU's process id, or -1.
    int qemu_pid() const;

  signals:
    // The board introduced itself and the live session began.
    void started();
    // A line of the session.
    void boardLine(const session::BoardDriver::Event& event);
    // The board's clock is `lag` ms behind the host's, 0 once it caught up; `worst` at most.
    void lagging(qint64 lag, qint64 worst);
    // The board is gone, silent or broken; the link is closed already.
    void failed(const QString& why);

  private:
    void start_qemu(const BoardSettings& settings, const keypad::Variante& variante);
    void open_device(const QString& path);
    qint64 now() const { return clock_.elapsed(); }
    void readable();
    void flush();
    void after(); // after each call of the driver
    void passed(bool sent, std::string_view line);
    void ping_for_clock();
    void dispatch();
    void handle(const session::BoardDriver::Event& event);
    QString failure(const session::BoardDriver::Event& event);
    void fail(const QString& why);
    QString qemu_end(bool output_closed = false);

    BoardSettings settings_;
    int variant_;
    std::unique_ptr<session::transport::Qemu, QemuEnd> qemu_;
    int in_ = -1;  // from the board
    int out_ = -1; // to the board (the same descriptor for a device)
    int read_error_ = 0;
    QElapsedTimer clock_;
    std::unique_ptr<session::BoardDriver> driver_;
    QSocketNotifier* read_notifier_ = nullptr;
    QSocketNotifier* write_notifier_ = nullptr;
    QSocketNotifier* error_notifier_ = nullptr;
    QTimer* deadline_ = nullptr;
    bool dispatching_ = false;
    bool dead_ = false;
    BoardClock* board_clock_ = nullptr;
    bool pinging_ = false; // the ping going now is the board clock's
};

// The panel: the window's events become link lines, the board's lines become
// the window's output through the same host calls as the keypad of this
// process makes.
class BoardPanel : public QObject, public session::KeypadInput {
    Q_OBJECT
  public:
    // Throws BoardError when the board cannot be reached.
    BoardPanel(const keypad::Variante& variante, const BoardSettings& settings, keypad::Host& host,
               QObject* parent);

    // "QEMU lm3s811evb" or the device's path, for the window's title.
    QString board_name() const { return name_; }
    bool live() const { return live_; }
    const BoardLink& link() const { return *link_; }
    BoardLink& link() { return *link_; }

    // Keeps the session on one clock for --record, --trace and --play
    // (window/board_clock.h); `placed` is told each event that went to the
    // board, with its time on it.
    void keep_time(std::function<void(const session::Action&)> placed);
    // The time of the board's line being shown, on that clock.
    std::int64_t time() const { return clock_ ? clock_->now() : 0; }
    // The events that follow are a played script's, at this time in it;
    // nothing: the user's.
    void play_at(std::optional<std::int64_t> script_ms) override { script_ms_ = script_ms; }

    void press(const keypad::Touche& touche, keypad::Bouton bouton) override;
    void release() override;
    void typed(std::string_view text) override;
    void field_edited(keypad::Champ champ) override;
    void stop() override;
    void quit() override;

  signals:
    // The board introduced itself and the live session began.
    void started();
    // The board failed a cue that the panel did not fail, for this reason.
    void cueFailed(int n, const QString& why);
    // The board's clock is `lag` ms behind the host's, 0 once it caught up; `worst` at most.
    void lagging(qint64 lag, qint64 worst);
    // The board is gone, silent or broken: the program must end.
    void failed(const QString& why);

  private:
    void line(const session::BoardDriver::Event& event);
    void cue_failed(const session::BoardDriver::Event& event, int n);
    void send_event(const session::Action& action);
    void send_event(session::Kind kind);
    void fail(const QString& why);
    void ended();

    const keypad::Variante& variante_;
    keypad::Host& host_;
    QString name_;
    bool emulated_;
    BoardLink* link_;
    bool live_ = false;
    bool quit_ = false;
    bool failed_ = false;
    std::unique_ptr<BoardClock> clock_;
    std::optional<std::int64_t> script_ms_;
};

} // namespace window
