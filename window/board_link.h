// The window as the front panel of a board that runs the keypad: the firmware
// on QEMU, or a real board on a serial port. The panel sends the user's events
// as the link's live lines and draws what the board prints (session/link.h,
// firmware/LINK.md); it decides nothing itself.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"
#include "session/link.h"
#include "session/transport.h"
#include "window/keypad_input.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QValidator>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string_view>

class QSocketNotifier;
class QTimer;

namespace window {

// How to reach the board; no device means no board.
struct BoardSettings {
    QString device;                   // "qemu", or a serial device's path
    QString machine = QString::fromLatin1(session::transport::default_machine.data(),
                                          qsizetype(session::transport::default_machine.size()));
    QString firmware;                 // with qemu: the image it runs
    QString qemu = "qemu-system-arm"; // looked for in PATH unless it holds a '/'
    int start_ms = 10000;             // until the board says "ready variant N"
    int quiet_ms = 1000;              // silence both ways before the panel asks for a sign of life
    int answer_ms = 5000;             // how long that sign may take

    bool enabled() const { return !device.isEmpty(); }
    bool emulated() const { return device == QLatin1String("qemu"); }
};

// The firmware image of the variant for QEMU's `machine`, found from the
// program's own folder.
QString firmware_image(const QString& machine, const keypad::Variante& variante);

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
// blocking, cut into lines; and the watch that the board is still there.
class BoardLink : public QObject {
    Q_OBJECT
  public:
    // Starts QEMU or opens the device; throws BoardError when it cannot.
    BoardLink(const BoardSettings& settings, QObject* parent);
    ~BoardLink() override; // QEMU ends with it

    // Sends one line; its LF is added here.
    void send(std::string_view line);
    // The board introduced itself: from now on its silence is watched.
    void watch_silence();
    // Sends what is queued as far as the other end takes it now, then closes.
    void close();
    // QEMU's process id, or -1.
    int qemu_pid() const { return qemu_ ? qemu_->pid() : -1; }

  signals:
    void lineReceived(const QByteArray& line);
    // The board is gone or silent; the link is closed already.
    void failed(const QString& why);

  private:
    void start_qemu(const BoardSettings& settings);
    void open_device(const QString& path);
    void readable();
    void writable();
    void flush();
    void dispatch();
    void check_silence();
    void check_flood(qsizetype bytes);
    void fail(const QString& why);
    QString qemu_end(bool output_closed = false);

    BoardSettings settings_;
    std::unique_ptr<session::transport::Qemu> qemu_;
    int in_ = -1;  // from the board
    int out_ = -1; // to the board (the same descriptor for a device)
    QSocketNotifier* read_notifier_ = nullptr;
    QSocketNotifier* write_notifier_ = nullptr;
    QSocketNotifier* error_notifier_ = nullptr;
    QTimer* start_timer_ = nullptr;
    QTimer* silence_timer_ = nullptr;
    QByteArray pending_out_;
    session::transport::LineFramer framer_;
    std::deque<QByteArray> lines_;
    bool dispatching_ = false;
    bool dead_ = false;
    QElapsedTimer last_heard_, last_sent_, asked_;
    bool asking_ = false; // a sign of life was asked for
    QElapsedTimer flood_second_; // the second whose bytes are being counted
    qsizetype flood_bytes_ = 0;
    int flood_seconds_ = 0; // seconds in a row over the bound
};

// The panel: the window's events become link lines, the board's lines become
// the window's output through the same host calls as the keypad of this
// process makes.
class BoardPanel : public QObject, public KeypadInput {
    Q_OBJECT
  public:
    // Throws BoardError when the board cannot be reached.
    BoardPanel(const keypad::Variante& variante, const BoardSettings& settings, keypad::Host& host,
               QObject* parent);

    // "QEMU lm3s811evb" or the device's path, for the window's title.
    QString board_name() const { return name_; }
    bool live() const { return live_; }
    const BoardLink& link() const { return *link_; }

    void press(const keypad::Touche& touche, keypad::Bouton bouton) override;
    void release() override;
    void typed(std::string_view text) override;
    void field_edited(keypad::Champ champ) override;
    void stop() override;
    void quit() override;

  signals:
    // The board introduced itself and the live session began.
    void started();
    // The board failed a cue that the panel did not fail: it got no answer in time.
    void cueTimedOut(int n);
    // The board is gone, silent or broken: the program must end.
    void failed(const QString& why);

  private:
    void line(const QByteArray& text);
    void shown(const session::link::BoardLine& board);
    void send_event(const session::Action& action);
    void send_event(session::Kind kind);
    void ignore(const QByteArray& text, const char* why);
    void fail(const QString& why);

    const keypad::Variante& variante_;
    keypad::Host& host_;
    QString name_;
    bool emulated_;
    BoardLink* link_;
    bool live_ = false;
    bool quit_ = false;
    bool failed_ = false;
    int refused_cue_ = 0; // the cue the panel answered "failed", until the board reports it
};

} // namespace window
