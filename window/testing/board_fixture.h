// For the tests of the window as a board's front panel: the window opened on
// a board, the cues it played, and keys held on the board in real time.
#pragma once

#include "window/media_player.h"
#include "window/panel/board_panel.h"
#include "window/programs.h"
#include "window/testing/window_fixture.h"

#include <QFileInfo>
#include <QStringList>
#include <QtTest>

namespace window {

class BoardFixture : public WindowFixture {
  protected:
    const Programme* opened = nullptr;
    BoardPanel* panel = nullptr; // the opened window's
    QStringList cues; // the sound files played, by their base name

    void open(const char* name, const BoardSettings& board, const QString& sounds = SOUND_FOLDER,
              SessionFiles* files = nullptr) {
        opened = programme(name);
        QVERIFY2(opened, name);
        Settings settings{opened->titre(), sounds};
        with_board(settings, opened->variante, board, [this](BoardPanel& made) { panel = &made; });
        settings.files = files;
        pavenor.reset(); // one audio output at a time with SDL's dummy driver
        pavenor = std::make_unique<TPavenor>(opened->variante, opened->disposition, settings);
        cues.clear();
        QObject::connect(control<MediaPlayer>("son"), &MediaPlayer::played, pavenor.get(),
                         [this](const QString& file) { cues << QFileInfo(file).baseName(); });
        pavenor->move(0, 0); // keeps variant 1's V key on the 800-pixel offscreen screen
        pavenor->show();
        QVERIFY(QTest::qWaitForWindowExposed(pavenor.get()));
    }
    bool live() { return control<QLineEdit>("Edit1")->isEnabled(); }

    // Holds a key on the board in real time: past its eleventh tick, with room
    // for a busy machine.
    void hold_on_board(const QString& caption, int ms = 1500) {
        send_mouse(key(caption), QEvent::MouseButtonPress, Qt::LeftButton);
        QTest::qWait(ms);
        send_mouse(key(caption), QEvent::MouseButtonRelease, Qt::LeftButton);
    }
    QString weight(const QString& caption) {
        for (const keypad::Touche& t : opened->variante.touches)
            if (QString::fromLatin1(t.legende.data(), qsizetype(t.legende.size())) == caption)
                return QString::number(t.poids);
        return {};
    }
    // Holds each key; every one is accepted: its value shows and cue 1 plays,
    // and after the last one, `last_cues` follow. Right after the engine stop,
    // the first press shows 0 and plays cue 1 too: the stop forgets the key,
    // not that it was accepted.
    void enter_on_board(const QStringList& keys, const QStringList& last_cues = {}, bool after_stop = false) {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const qsizetype before = cues.size();
            hold_on_board(keys[i]);
            const QStringList expected = QStringList(i == 0 && after_stop ? 2 : 1, "1") +
                                         (i + 1 == keys.size() ? last_cues : QStringList());
            QTRY_COMPARE_WITH_TIMEOUT(cues.mid(before), expected, 3000);
            if (i + 1 < keys.size()) QCOMPARE(edit1(), weight(keys[i]));
        }
    }
    QString slots_of(const QStringList& keys) {
        QStringList values;
        for (int k = 0; k < 4; ++k)
            values << (k < keys.size() ? weight(keys[k]) : "0");
        return values.join(' ');
    }
};

} // namespace window
