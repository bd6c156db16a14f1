// The window as the front panel of a board that runs the keypad: the firmware
// on QEMU, or a real board on a serial port. What the panel decides is the
// session layer's (session/board_panel.h), and its link the connection's
// (session/board_connection.h); here are only Qt's part of it (notifiers on
// the link's descriptors, a timer for its deadline) and its words in French
// (window/panel/words.h). The window sees it as a window::Board.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"
#include "session/board_panel.h"
#include "session/boards.h"
#include "window/board.h"
#include "window/tpavenor.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

class QSocketNotifier;
class QTimer;

namespace session {
class BoardConnection;
}

namespace window {

// How to reach the board; no device means no board.
struct BoardSettings {
    QString device; // "qemu", or a serial device's path
    QString machine = QString::fromLatin1(session::boards::default_board.name.data(),
                                          qsizetype(session::boards::default_board.name.size()));
    QString firmware;                 // with qemu: the image it runs; empty: the variant's in `images`
    QString qemu = "qemu-system-arm"; // looked for in PATH unless it holds a '/'
    QString images;                   // empty: the images' folder beside the program
    // The panel's limits when not its own (session::BoardPanel::Settings), for the tests.
    std::optional<int> start_ms, quiet_ms, answer_ms;

    bool enabled() const { return !device.isEmpty(); }
    bool emulated() const { return device == QLatin1String("qemu"); }
};

// "QEMU lm3s811evb", or the serial port's path, for titles, boxes and the recording.
QString board_name(const BoardSettings& settings);

// The firmware image of the variant for QEMU's `machine`, in `folder`, or
// when it is empty in the images' folder found from the program's own.
QString firmware_image(const QString& machine, const keypad::Variante& variante, const QString& folder = {});

// The panel: the window's events become link lines, the board's lines become
// the window's output through the same host calls as the keypad of this
// process makes.
class BoardPanel : public QObject, public Board {
    Q_OBJECT
  public:
    // Starts QEMU or opens the device; throws BoardError when it cannot.
    BoardPanel(const keypad::Variante& variante, const BoardSettings& settings, keypad::Host& host,
               BoardWatcher& watcher);
    ~BoardPanel() override; // QEMU ends with it

    QString name() const override { return name_; }
    std::size_t longest_text() const override;
    bool live() const;
    // QEMU's process id, or -1.
    int qemu_pid() const;
    // Asks the board for a sign of life; its answer comes as a boardLine.
    void ping();

    // Keeps the session on one clock for --record, --trace and --play
    // (session/board_clock.h); `placed` is told each event that went to the
    // board, with its time on it.
    void keep_time(std::function<void(const session::Action&)> placed) override;
    std::int64_t time() const override;
    // The events that follow are a played script's, at this time in it;
    // nothing: the user's.
    void play_at(std::optional<std::int64_t> script_ms) override;

    void press(const keypad::Touche& touche, keypad::Bouton bouton) override;
    void release() override;
    void typed(std::string_view text) override;
    void field_edited(keypad::Champ champ) override;
    void stop() override;
    void quit() override;

  signals:
    // A line of the session, as it came.
    void boardLine(const session::BoardDriver::Event& event);

  private:
    qint64 now() const { return clock_.elapsed(); }
    void event(session::Kind kind, const keypad::Touche* key = nullptr,
               keypad::Bouton button = keypad::Bouton::gauche, std::string_view text = {});
    // After each call of the panel: the notifiers and the timer as it now needs them.
    void after();

    // What the panel tells, worded for the window.
    class Told final : public session::BoardPanel::Listener {
      public:
        explicit Told(BoardPanel& panel) : panel_(panel) {}
        void started() override;
        void line(const session::BoardDriver::Event& event) override { emit panel_.boardLine(event); }
        void lagging(session::BoardPanel::Ms lag, session::BoardPanel::Ms worst) override;
        void warned(const session::BoardPanel::Warning& warning) override;
        void cue_failed(int n, session::BoardDriver::CueFailure why) override;
        void failed(const session::BoardPanel::Failure& failure) override;
        void traffic(bool sent, std::string_view line) override;

      private:
        BoardPanel& panel_;
    };

    BoardWatcher& watcher_;
    QElapsedTimer clock_;
    Told told_{*this};
    QString name_;
    int variant_;
    bool serial_;
    std::unique_ptr<session::BoardConnection> connection_;
    QSocketNotifier* read_notifier_ = nullptr;
    QSocketNotifier* write_notifier_ = nullptr;
    QSocketNotifier* error_notifier_ = nullptr;
    QTimer* deadline_ = nullptr;
};

// The window's settings for the board that `board` names: the maker of its
// panel, and its name for the recording. `made`, when given, is told of the
// panel once it is made.
void with_board(Settings& settings, const keypad::Variante& variante, const BoardSettings& board,
                std::function<void(BoardPanel&)> made = {});

} // namespace window
