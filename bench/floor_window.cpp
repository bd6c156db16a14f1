// The floor for start-up time and memory: a bare Qt 6 window with the same
// controls as the keypad window of variant 2 (kinds, places, captions, font,
// the play button's icon, the dashboard's place hidden) that also opens an
// SDL audio output as the programs do, and nothing else: no pictures, no
// keypad logic, no accessibility texts. What the programs take beyond it is
// their own work. Prints the time of its first frame, then quits.

#include "bench/first_frame.h"
#include "window/disposition_qt.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <SDL.h>
#include <cstdio>

namespace {

// The programs' request: 44.1 kHz stereo, 512-frame buffers, queued samples.
SDL_AudioDeviceID open_audio_output() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device != 0) SDL_PauseAudioDevice(device, 0);
    return device;
}

QWidget* media_player(QWidget* parent) {
    auto* bar = new QWidget(parent);
    auto* play = new QToolButton(bar);
    play->setIcon(bar->style()->standardIcon(QStyle::SP_MediaPlay));
    play->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(play);
    return bar;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const window::Disposition& d = window::disposition_2;
    QWidget window;
    window.setWindowTitle("Pavenor");
    QFont font = window.font();
    font.setPointSize(8);
    window.setFont(font);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroll);
    auto* form = new QWidget;
    scroll->setWidget(form);
    scroll->setWidgetResizable(true);
    (new QLabel(form))->setGeometry(window::qrect(d.image1));
    const char* captions[] = {"1", "2", "3", "4", "V"};
    for (std::size_t i = 0; i < d.keys.size(); ++i) {
        auto* key = new QToolButton(form);
        key->setText(captions[i % std::size(captions)]);
        key->setFocusPolicy(Qt::NoFocus);
        key->setGeometry(window::qrect(d.key(i)));
    }
    auto* image2 = new QLabel(form);
    image2->setGeometry(window::qrect(d.image2));
    image2->hide();
    (new QLineEdit(form))->setGeometry(window::qrect(d.programme));
    (new QPushButton("Quitter", form))->setGeometry(window::qrect(d.quitter));
    (new QLineEdit("Edit1", form))->setGeometry(window::qrect(d.edit1));
    (new QLineEdit("Edit2", form))->setGeometry(window::qrect(d.edit2));
    const SDL_AudioDeviceID audio = open_audio_output();
    if (audio == 0) {
        std::fprintf(stderr, "floor_window: no audio output: %s\n", SDL_GetError());
        return 1;
    }
    media_player(form)->setGeometry(window::qrect(d.son));
    (new QPushButton("arrêt moteur", form))->setGeometry(window::qrect(d.arret_moteur));
    QRect extent;
    for (QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisibleTo(form)) extent |= child->geometry();
    form->setMinimumSize(extent.right() + 1, extent.bottom() + 1);
    window.setGeometry(window::qrect(d.fenetre));
    bench::FirstFrame first(&window, [] {
        bench::report_first_frame();
        QCoreApplication::quit();
    });
    window.show();
    const int status = app.exec();
    SDL_CloseAudioDevice(audio);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return status;
}
