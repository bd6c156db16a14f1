// The keypad window "Pavenor": the keys laid over the keypad picture, the
// status and slot lines, the dashboard picture, the engine-stop and quit
// buttons, the media player bar and the 100 ms timer Tempo.
//
// It owns the keypad logic and is its host: every effect of the logic on the
// screen and the speakers goes through the operations below, and every mouse,
// keyboard and timer event that concerns the keypad is forwarded to it. It
// does not decide anything about codes itself.
#pragma once

#include "keypad/keypad.h"
#include "window/disposition.h"

#include <QString>
#include <QWidget>
#include <vector>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;

namespace window {

class KeyButton;
class MediaPlayer;
class Picture;

struct Settings {
    QString title;        // the application's title, for error boxes
    QString sound_folder; // holds 1.wav, 2.wav and 3.wav
    int tick_ms = 100;    // Tempo's period
};

class TPavenor : public QWidget, private keypad::Host {
    Q_OBJECT
  public:
    // Throws EMCIDeviceError when the media player cannot open the audio output.
    TPavenor(const keypad::Variante& variante, const Disposition& disposition,
             const Settings& settings);
    ~TPavenor() override;

    keypad::Keypad& keypad() { return keypad_; }

    void Initialiser();
    void arret_moteurClick();
    void QuitterClick();
    void TempoTimer();

  signals:
    // The program should end now: the quit request was taken outside any lockout.
    void quitRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build_controls(const Disposition& disposition);
    void key_pressed(KeyButton* key, keypad::Bouton bouton);
    void TOUCHE1MouseUp();
    void PROGRAMME_change();
    void end_of_step();
    void update_scroll_extent();

    void set_text(keypad::Champ champ, std::string_view text) override;
    void set_tempo_enabled(bool enabled) override;
    void set_image2_visible(bool visible) override;
    void Bip(int n) override;
    void process_pending_events() override;
    void release_mouse() override;
    void report_error(const keypad::ErreurSon& error) override;

    keypad::Keypad keypad_;
    Settings settings_;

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

    int steps_ = 0;               // key steps and relay changes running, nested
    bool quit_requested_ = false; // held until the outermost step ends
};

// The message of an error box: a period is added unless the message ends with
// a space or a sign at most '.'.
QString with_period(const QString& message);

} // namespace window
