// The media player bar "son": one play button over the wave-audio output.
//
// It opens the system's default audio output when it is created and keeps it
// for its whole life. Open() stops what plays and loads FileName, Play()
// starts the file opened last from its beginning; the play button does the
// same as Play(). A file that cannot be opened raises EMCIDeviceError, whose
// message names the file and the cause, and leaves nothing to play.
#pragma once

#include "window/audio/wave_player.h"

#include <QString>
#include <QWidget>
#include <stdexcept>

class QToolButton;

namespace window {

class EMCIDeviceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class MediaPlayer : public QWidget {
    Q_OBJECT
  public:
    // Throws EMCIDeviceError when no audio output can be opened.
    explicit MediaPlayer(QWidget* parent);

    QString FileName;
    void Open();
    void Play();

  signals:
    // A sound started: the file opened last.
    void played(const QString& file);

  private:
    audio::WavePlayer player_;
    QToolButton* play_button_;
};

} // namespace window
