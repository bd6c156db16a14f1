// The keypad window "Pavenor": the keys laid over the keypad picture, the
// status and slot lines, the dashboard picture, the engine-stop and quit
// buttons, the media player bar and the 100 ms timer Tempo.
//
// It is the Face of the keypad's front end (session/front_end.h), which owns
// the keypad logic and decides what the window does around it: the window
// draws what it asks, runs the timers and plays the cues, and forwards every
// mouse, keyboard and timer event that concerns the keypad to it. It decides
// nothing itself: not even whether a text changed or whether a quit must wait.
// The keys follow the other controls in the tab order, and a key that gets the
// focus is scrolled into view. With a board in the settings, the board runs
// the logic instead: the window is its front panel (window/board.h), and its
// own keypad stays idle.
//
// With session files (window/files/session_files.h) it records the user's actions,
// traces what it shows, or plays a script in real time: the keys are greyed
// and show pressed while the script holds them, and Escape stops the play.
// With a board, the recording holds the events sent to it, the trace what
// it answers, both on the board's clock, and a script plays from the start
// of the board's session.
#pragma once

#include "keypad/keypad.h"
#include "session/front_end.h"
#include "window/board.h"
#include "window/disposition.h"
#include "window/files/session_files.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QShortcut;
class QTimer;

namespace window {

class KeyButton;
class MediaPlayer;
class Picture;

// Where Tempo's ticks and a lockout's events come from when not from Qt's
// timer and event loop: a test's virtual clock.
using EventClock = session::EventClock;

struct Settings {
    QString title;                 // the application's title, for error boxes
    QString sound_folder;          // holds 1.wav, 2.wav and 3.wav
    int tick_ms = 100;             // Tempo's period
    EventClock* clock = nullptr;   // when set, Tempo and the lockout's wait run on it
    BoardMaker board{};            // when set, the board it makes runs the keypad
    QString board_name{};          // its name, for the recording's header
    SessionPaths session{};        // for run_window, which opens them as `files`
    SessionFiles* files = nullptr; // --record, --trace and --play; they outlive the window
};

class TPavenor : public QWidget, private session::FrontEnd::Face, private BoardWatcher {
    Q_OBJECT
  public:
    // Throws EMCIDeviceError when the media player cannot open the audio output,
    // BoardError when the board cannot be reached.
    TPavenor(const keypad::Variante& variante, const Disposition& disposition,
             const Settings& settings);
    ~TPavenor() override;

    // The keypad of this process; idle with a board.
    const keypad::Keypad& keypad() const { return front_.keypad(); }
    // The board's panel, or nullptr.
    const Board* board() const { return board_.get(); }

    void arret_moteurClick();
    void QuitterClick();
    // Tempo's timer: what fell due goes to the keypad.
    void TempoTimer();
    // Ticks of Tempo with nothing between them, from the settings' clock.
    void ticks(std::int64_t count) { front_.ticks(count); }

    // A script is being played.
    bool playing() const { return front_.playing(); }
    // Escape: the script stops where it is, and a key it holds is let go.
    void stop_playing();

  signals:
    // The program should end now.
    void quitRequested();
    // The board is gone and its error box was closed: the program should end with status 1.
    void boardFailed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build_controls(const Disposition& disposition);
    void key_pressed(KeyButton* key, keypad::Bouton bouton);
    void TOUCHE1MouseUp();
    void PROGRAMME_change(const QString& text);
    void update_scroll_extent();
    QString text_of(keypad::Champ champ) const;
    void board_started() override;
    void board_failed(const QString& why) override;
    void board_lagging(std::int64_t lag, std::int64_t worst) override;
    void board_cue_failed(int n, const QString& why) override;
    void attach_session_files();
    void play_script();
    void start_play(std::int64_t from_ms);
    void set_playing(bool playing);
    void show_box(const QString& message);

    // A user's action: stamped now, it goes to the keypad in its turn.
    void act(session::Action action) { front_.act(action); }

    std::int64_t now() override { return created_.elapsed(); }
    void show_text(keypad::Champ champ, std::string_view text) override;
    void show_image2(bool visible) override;
    bool play_cue(int n, std::string& why) override;
    void show_error(std::string_view message) override;
    void release_mouse() override;
    void arm_timers(std::optional<std::int64_t> tick, std::optional<std::int64_t> played) override;
    bool wait_for_events() override;
    void show_played(const session::Action& action, const keypad::Touche* held) override;
    void script_ended() override;
    void end_program() override;

    Settings settings_;
    session::FrontEnd front_;
    std::unique_ptr<Board> board_; // after front_, whose host it holds
    QElapsedTimer created_;     // the clock's time 0
    bool script_waits_ = false; // for the board to start its session
    QString title_;        // before the play named itself in it

    QScrollArea* scroll_ = nullptr;
    QWidget* form_ = nullptr;
    Picture* Image1 = nullptr;
    std::vector<KeyButton*> keys_;
    Picture* Image2 = nullptr;
    QLineEdit* PROGRAMME = nullptr;
    QPushButton* Quitter = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    MediaPlayer* son = nullptr;
    QPushButton* arret_moteur = nullptr;
    QTimer* Tempo = nullptr;
    QLabel* retard_ = nullptr;     // the board's clock behind the host's
    QTimer* play_timer_ = nullptr; // the script's next action
    QShortcut* escape_ = nullptr;
};

// The message of an error box: a period is added unless the message ends with
// a space or a sign at most '.'.
QString with_period(const QString& message);

} // namespace window
