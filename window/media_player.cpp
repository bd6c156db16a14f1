/*
 * Drives an audio::WavePlayer from one button and rethrows its WaveError as EMCIDeviceError, both
 * for the output and for a file. Callers set FileName, then call Open(), then Play(), which the
 * button also triggers. The played signal goes out only when there is a sound loaded.
 */
#include "window/media_player.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

namespace window {

MediaPlayer::MediaPlayer(QWidget* parent) : QWidget(parent), play_button_(new QToolButton(this)) {
    setObjectName("son");
    try {
        player_.open_output();
    } catch (const audio::WaveError& e) {
        throw EMCIDeviceError(e.what());
    }
    play_button_->setObjectName("btPlay");
    play_button_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    play_button_->setToolTip(tr("Lecture"));
    setAccessibleName(QString::fromUtf8("Lecteur de son"));
    setAccessibleDescription(QString::fromUtf8("Joue les signaux sonores du clavier"));
    play_button_->setAccessibleName(QString::fromUtf8("Lecture"));
    play_button_->setAccessibleDescription(QString::fromUtf8("Rejoue le dernier signal sonore"));
    play_button_->setFocusPolicy(Qt::TabFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(play_button_);
    play_button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusProxy(play_button_);
    connect(play_button_, &QToolButton::clicked, this, &MediaPlayer::Play);
}

void MediaPlayer::Open() {
    try {
        player_.open(FileName.toStdString());
    } catch (const audio::WaveError& e) {
        throw EMCIDeviceError(e.what());
    }
}

void MediaPlayer::Play() {
    player_.play();
    // The signal reads FileName now, not the name Open() used: change FileName only together with
    // a call to Open(), or listeners hear of another file.
    if (player_.has_sound()) emit played(FileName);
}

} // namespace window
