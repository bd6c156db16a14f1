// The keypad window "Pavenor": the keys laid over the keypad picture, the
// status and slot lines, the dashboard picture, the engine-stop and quit
// buttons, the media player bar and the 100 ms timer Tempo.
//
// It owns the keypad logic and is its host: it draws what the logic asks,
// runs the timer and plays the cues, and forwards every mouse, keyboard and
// timer event that concerns the keypad to it, through its clock
// (window/timeline.h), which stamps them. It decides nothing itself: not
// even whether a text changed or whether a quit must wait. The keys follow the
// other controls in the tab order, and a key that gets the focus is scrolled
// into view. With a board in the settings, the board runs the logic instead:
// the window is its front panel (window/board_link.h), and its own keypad
// stays idle.
//
// With session files (window/session_files.h) it records the user's actions,
// traces what it shows, or plays a script in real time: the keys are greyed
// and show pressed while the script holds them, and Escape stops the play.
// With a board, the recording holds the events sent to it, the trace what
// it answers, both on the board's clock, and a script plays from the start
// of the board's session.
#pragma once

#include "keypad/keypad.h"
#include "window/board_link.h"
#include "window/disposition.h"
#include "window/keypad_input.h"
#include "window/recording.h"
#include "window/session_files.h"
#include "window/timeline.h"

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
class EventClock {
  public:
    virtual void start_tempo() = 0;
    virtual void stop_tempo() = 0;
    // One turn of a lockout's wait; false when no event can come again.
    virtual bool wait_for_events() = 0;

  protected:
    ~EventClock() = default;
};

struct Settings {
    QString title;                 // the application's title, for error boxes
    QString sound_folder;          // holds 1.wav, 2.wav and 3.wav
    int tick_ms = 100;             // Tempo's period
    EventClock* clock = nullptr;   // when set, Tempo and the lockout's wait run on it
    BoardSettings board{};         // when enabled, the board runs the keypad
    SessionPaths session{};        // for run_window, which opens them as `files`
    SessionFiles* files = nullptr; // --record, --trace and --play; they outlive the window
};

class TPavenor : public QWidget, private keypad::Host, private Timeline::Target {
    Q_OBJECT
  public:
    // Throws EMCIDeviceError when the media player cannot open the audio output,
    // BoardError when the board cannot be reached.
    TPavenor(const keypad::Variante& variante, const Disposition& disposition,
             const Settings& settings);
    ~TPavenor() override;

    // The keypad of this process; idle with a board.
    const keypad::Keypad& keypad() const { return keypad_; }
    // The board's panel, or nullptr.
    const BoardPanel* board() const { return board_; }
    BoardPanel* board() { return board_; }

    void arret_moteurClick();
    void QuitterClick();
    // Tempo's timer: what fell due goes to the keypad.
    void TempoTimer();
    // Ticks of Tempo with nothing between them, from the window's clock or
    // the settings' one.
    void ticks(std::int64_t count) override;

    // A script is being played.
    bool playing() const { return timeline_.playing(); }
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
    void board_failed(const QString& why);
    void board_lagging(qint64 lag, qint64 worst);
    void attach_session_files();
    void play_script();
    void start_play(std::int64_t from_ms);
    void set_playing(bool playing);
    void show_error(const QString& message);

    // A user's action: stamped now, it goes to the keypad in its turn.
    void act(session::Action action);
    void run_timeline();
    void arm_timers();
    void perform(const session::Action& action) override;
    void play(const session::Action& action) override;
    void script_ended() override;

    void show_text(keypad::Champ champ, std::string_view text) override;
    void start_tempo() override;
    void stop_tempo() override;
    void show_image2(bool visible) override;
    bool Bip(int n) override;
    bool process_pending_events() override;
    void release_mouse() override;
    void report_error(int n) override;
    void end_program() override;

    keypad::Keypad keypad_;
    LocalInput local_{keypad_};
    Settings settings_;
    BoardPanel* board_ = nullptr;
    KeypadInput* input_ = &local_; // where the keypad's events go
    QElapsedTimer created_;        // the clock's time 0
    Timeline timeline_;
    std::unique_ptr<RecordingInput> recording_; // around the input, with --record
    std::unique_ptr<Trace> trace_;
    bool sound_on_ = true;      // a played script's "sound off" fails the cues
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
    QString cue_error_; // why the last cue could not be played
};

// The message of an error box: a period is added unless the message ends with
// a space or a sign at most '.'.
QString with_period(const QString& message);

} // namespace window
