// The keypad window driven by real mouse and keyboard events, offscreen.
// Tempo ticks every 20 ms here, so a key is held until its eleventh tick and a
// lockout lasts about one second; the replay tests cover the timing itself.

#include "window/programs.h"
#include "window/testing/box_closer.h"
#include "window/testing/drive.h"
#include "window/key_button.h"
#include "window/media_player.h"
#include "window/picture.h"
#include "window/startup/program.h"
#include "window/tpavenor.h"
#include "window/testing/window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <SDL.h>
#include <cstring>
#include <functional>
#include <memory>

using namespace window;

namespace {

// Stands in for the default Settings::tick_ms of 100: eleven ticks take 220 ms instead of 1.1 s,
// which matters in tests that hold five keys one after the other.
constexpr int tick_ms = 20;

// A wave file's samples in the format the player opens the output with.
QByteArray as_output(const QString& path) {
    // Used to look for a cue inside the bytes the disk driver wrote. The steps are: load the file,
    // plan a conversion, convert in a buffer of our own, and trim that buffer to the result. An
    // empty array means that loading or converting failed.
    SDL_AudioSpec wav;
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(path.toLocal8Bit().constData(), &wav, &samples, &length)) return {};
    SDL_AudioCVT cvt;
    // Signed 16-bit samples in the machine's byte order, two channels, 44100 Hz. The result is
    // searched for byte for byte, so another target format would miss a cue that was really
    // played.
    SDL_BuildAudioCVT(&cvt, wav.format, wav.channels, wav.freq, AUDIO_S16SYS, 2, 44100);
    // SDL converts in place and may need more room than the source takes, hence length times
    // len_mult. A mono source of 1000 bytes turned into stereo, for instance, needs at least 2000.
    QByteArray converted(int(length) * std::max(cvt.len_mult, 1), 0);
    std::memcpy(converted.data(), samples, length);
    SDL_FreeWAV(samples);
    cvt.buf = reinterpret_cast<Uint8*>(converted.data());
    cvt.len = int(length);
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return {};
    // After a conversion len_cvt is the size of the result, which can be less than the buffer; the
    // unused tail would spoil a search. When no conversion was needed, the file's own length
    // stands.
    converted.resize(cvt.needed ? cvt.len_cvt : int(length));
    return converted;
}

} // namespace

// Each test calls open() first, since the helpers below read `pavenor` and some also `opened`; it
// then sends events to the controls and compares the texts, Tempo and the keypad's state.
// cleanup() destroys the window, so no keypad state passes from one test or data row to the next.
class WindowTest : public QObject, public WindowFixture {
    Q_OBJECT

    const window::Programme* opened = nullptr;

    // Builds and shows the window of one program, found by name. The settings leave the clock, the
    // board and the session files unset, so Tempo runs on Qt's real timer and the window's own
    // keypad does the work; that is why the tests may read keypad().etat().
    void open(const char* name, const QString& sound_folder = SOUND_FOLDER) {
        opened = window::programme(name);
        QVERIFY2(opened, name);
        Settings settings{opened->titre(), sound_folder, tick_ms};
        pavenor.reset(); // one audio output at a time with SDL's dummy driver
        pavenor = std::make_unique<TPavenor>(opened->variante, opened->disposition, settings);
        pavenor->show();
        QVERIFY(QTest::qWaitForWindowExposed(pavenor.get()));
    }
    // Tempo runs while a key is held and during a lockout, and the release step stops it. The
    // tests therefore read it as the sign that a hold is still on.
    bool tempo_running() { return control<QTimer>("Tempo")->isActive(); }
    // For mouse events sent to the window's QWindow, which take positions in the window and not in
    // the control.
    QPoint center_in_window(QWidget* w) { return w->mapTo(pavenor.get(), w->rect().center()); }
    // The space bar going down or up on the control with the focus.
    void space(bool press, bool repeat = false) {
        // After an error box a desktop makes the window active again; offscreen, the test does.
        if (!QApplication::activeWindow()) {
            pavenor->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(pavenor.get()));
        }
        // Sent to whatever has the focus at that moment, not to a given key: a release can thus
        // reach another control than the press did, as at the end of focus_leaving_a_held_key.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget()
                                                     : QApplication::activeWindow();
        // `repeat` sets the event's auto-repeat flag, by which a receiver can tell a keyboard's
        // repetition from a new press.
        QTest::simulateEvent(focus, press, Qt::Key_Space, {}, " ", repeat);
    }
    // The focus is given explicitly because pressing a key with the mouse leaves the focus where
    // it was.
    KeyButton* focus_key(const QString& caption) {
        key(caption)->setFocus(Qt::TabFocusReason);
        return key(caption);
    }

    // With a key held: waits for the eleventh tick, however late a busy machine
    // delivers it.
    void past_eleventh_tick() {
        // The macro keeps the event loop running between its checks, without which Tempo would not
        // tick. The count must exceed 10: a key let go sooner is not accepted.
        QTRY_VERIFY_WITH_TIMEOUT(pavenor->keypad().etat().compteur_tempo > 10, 5000);
    }
    // Enters one key. The status line changes at the release and not at the eleventh tick, so a
    // test that wants to see the state of a held key has to press and release by itself.
    void hold(const QString& caption) {
        KeyButton* k = key(caption);
        QTest::mousePress(k, Qt::LeftButton);
        past_eleventh_tick();
        QTest::mouseRelease(k, Qt::LeftButton);
    }
    // One character is one key caption, so "31124" is five holds in that order.
    void enter(const QString& captions) {
        for (QChar c : captions)
            hold(c);
    }
    void enter_factory_code() {
        for (const QString& c : factory_keys(opened->variante))
            hold(c);
    }
    // Runs `during` a quarter of a second into the lockout that the last key starts.
    void enter_wrong_code(const char* captions, std::function<void()> during) {
        // The last key is kept apart: its release does not return before the lockout ends, so
        // whatever is to be seen during the lockout must be scheduled before that release.
        QByteArray keys(captions);
        enter(keys.left(keys.size() - 1));
        KeyButton* last = key(keys.right(1));
        QTest::mousePress(last, Qt::LeftButton);
        past_eleventh_tick();
        // Started before the release and delivered by the events the window goes on handling
        // during the lockout. With the window as context, the call is dropped if the window is
        // destroyed first.
        QTimer::singleShot(250, pavenor.get(), during);
        QTest::mouseRelease(last, Qt::LeftButton); // returns when the lockout is over
    }

  private slots:
    void initTestCase() {
        // The disk driver announces itself on every open; nothing else is logged.
        SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    }
    // Runs after each test and after each data row, also when one failed halfway, so the audio
    // output is closed before the next window opens it.
    void cleanup() { pavenor.reset(); }

    void starts_with_initial_texts_and_factory_code() {
        open("scooter");
        QCOMPARE(edit1(), QString("Edit1"));
        QCOMPARE(edit2(), QString("Edit2"));
        QVERIFY(!image2_shown());
        // Keys 1, 2, 3 and 4 count as 1, 2, 4 and 8. The code 41128 is thus 4, 1, 1, 2, 8, entered
        // as 3, 1, 1, 2, 4.
        QCOMPARE(pavenor->keypad().etat().code_demarrage, 41128);
        QCOMPARE(pavenor->windowTitle(), QString("Pavenor"));
        QCOMPARE(QApplication::focusWidget(), control<QLineEdit>("PROGRAMME"));
    }

    void correct_code_powers_the_engine_data() {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("code");
        QTest::newRow("scooter, variant 2") << QByteArray("scooter") << QString("31124");
        QTest::newRow("pavenor_1, variant 1") << QByteArray("pavenor_1") << QString("4211");
    }
    void correct_code_powers_the_engine() {
        QFETCH(QByteArray, program);
        QFETCH(QString, code);
        open(program.constData());
        enter(code);
        QCOMPARE(edit1(), QString::fromUtf8("moteur alimenté"));
        QVERIFY(image2_shown());
        // Being shown does not prove that the dashboard picture could be read, so its error text
        // is checked as well.
        QVERIFY(control<Picture>("Image2")->error().isEmpty());
        QCOMPARE(QApplication::focusWidget(), control<QLineEdit>("PROGRAMME"));
    }

    void wrong_code_locks_then_reports() {
        open("scooter");
        QString during;
        bool tempo_during = false;
        // The last key differs from the right one: 31123 gives 4, 1, 1, 2, 4 where 4, 1, 1, 2, 8
        // is expected. The lambda writes to locals by reference, which is sound because
        // enter_wrong_code returns after it has run.
        enter_wrong_code("31123", [&] {
            during = edit1();
            tempo_during = tempo_running();
        });
        QCOMPARE(during, QString::fromUtf8("clavier bloqué"));
        QVERIFY(tempo_during);
        QCOMPARE(edit1(), QString::fromUtf8("code erronée"));
        // Four slots for five keys: 3, 1, 1, 2 show as 4 1 1 2, and the value of the last key does
        // not appear.
        QCOMPARE(edit2(), QString("4 1 1 2"));
        QVERIFY(!tempo_running());
        QCOMPARE(pavenor->keypad().etat().nb_erreurs, 1);
    }

    void window_works_during_a_lockout() {
        open("scooter");
        QString typed_into_edit2;
        enter_wrong_code("31123", [&] {
            // The lockout blocks the keypad, not the window: a plain edit field must still take
            // typing while the release of the last key has not returned.
            QTest::keyClicks(control<QLineEdit>("Edit2"), "abc");
            typed_into_edit2 = control<QLineEdit>("Edit2")->text();
        });
        QVERIFY(typed_into_edit2.endsWith("abc"));
        QCOMPARE(edit1(), QString::fromUtf8("code erronée"));
    }

    void quit_during_a_lockout_waits_for_its_end() {
        open("scooter");
        QSignalSpy quit(pavenor.get(), &TPavenor::quitRequested);
        // Starts at -1 so that a callback that did not run fails the comparison with 0 instead of
        // passing for "no quit yet".
        int quit_during = -1;
        enter_wrong_code("31123", [&] {
            QTest::mouseClick(control<QPushButton>("Quitter"), Qt::LeftButton);
            pavenor->close(); // the close box asks the same
            // Lets events through, so that a quit wrongly granted during the lockout would have
            // been counted by now.
            QTest::qWait(100);
            quit_during = int(quit.count());
        });
        QCOMPARE(quit_during, 0);
        // The button and the close box both asked, yet one signal comes out, after the lockout.
        // The status line below shows that the lockout ran to its proper end first.
        QCOMPARE(quit.count(), 1);
        QCOMPARE(edit1(), QString::fromUtf8("code erronée"));
        // Asking to quit does not hide the window, not even through close(): the window emits
        // quitRequested and leaves the ending to whoever listens.
        QVERIFY(pavenor->isVisible());
    }

    void quit_outside_a_lockout_is_at_once() {
        open("scooter");
        QSignalSpy quit(pavenor.get(), &TPavenor::quitRequested);
        QTest::mouseClick(control<QPushButton>("Quitter"), Qt::LeftButton);
        // No event loop turn in between: the signal must have been emitted inside the click
        // itself.
        QCOMPARE(quit.count(), 1);
    }

    void engine_stop_resets_but_keeps_the_status_line() {
        open("scooter");
        enter_factory_code();
        QVERIFY(image2_shown());
        QTest::mouseClick(control<QPushButton>("arret_moteur"), Qt::LeftButton);
        QVERIFY(!image2_shown());
        // The reset hides the dashboard picture and keeps the factory code, but leaves this line
        // as it was, so "moteur alimenté" stays although the engine data are gone from view.
        QCOMPARE(edit1(), QString::fromUtf8("moteur alimenté"));
        QCOMPARE(pavenor->keypad().etat().code_demarrage, 41128);
        QCOMPARE(QApplication::focusWidget(), control<QPushButton>("arret_moteur"));
    }

    void keys_take_no_focus_and_typed_text_runs_the_keypad() {
        open("scooter");
        hold("3");
        QCOMPARE(QApplication::focusWidget(), control<QLineEdit>("PROGRAMME"));
        pavenor->arret_moteurClick(); // forgets the key, not that it was accepted
        control<QLineEdit>("PROGRAMME")->setFocus();
        // Any change of this field's text runs the keypad step, whoever makes it. With the pressed
        // key reset to none, the step shows its value, 0.
        QTest::keyClicks(control<QLineEdit>("PROGRAMME"), "x");
        QCOMPARE(edit1(), QString("0"));
    }

    void double_click_presses_twice() {
        open("scooter");
        QTest::mouseClick(key("1"), Qt::LeftButton);
        // A press and release with no wait between them: far fewer than eleven ticks, so the
        // release step puts the pressed key back to 0 and nothing is entered.
        QCOMPARE(pavenor->keypad().etat().touche_appuyee, 0);
        QTest::mouseDClick(key("1"), Qt::LeftButton); // the second press comes as a double-click
        // No release has come since the double-click event, so key 1 counts as held until the
        // mouseRelease below.
        QCOMPARE(pavenor->keypad().etat().touche_appuyee, 1);
        QVERIFY(tempo_running());
        QTest::mouseRelease(key("1"), Qt::LeftButton);
        QCOMPARE(pavenor->keypad().etat().touche_appuyee, 0);
    }

    void right_release_counts_only_over_a_key() {
        open("scooter");
        // The events go to the QWindow so that Qt itself picks the widget that receives them, as
        // with a real mouse. Sent straight to a key, they would not show what a release elsewhere
        // does.
        QWindow* window = pavenor->windowHandle();
        QTest::mousePress(window, Qt::RightButton, {}, center_in_window(key("1")));
        QVERIFY(tempo_running());
        QTest::mouseMove(window, center_in_window(control<QLineEdit>("Edit2")));
        QTest::mouseRelease(window, Qt::RightButton, {},
                            center_in_window(control<QLineEdit>("Edit2")));
        QVERIFY2(tempo_running(), "let go away from the keys: no release step");
        QCOMPARE(pavenor->keypad().etat().touche_appuyee, 1);
        // A press with the right button runs the keypad's press step, but the key is not drawn as
        // pressed.
        QVERIFY(!key("1")->isDown());

        QTest::mousePress(window, Qt::MiddleButton, {}, center_in_window(key("2")));
        // The key under the release need not be the one pressed: down on 2 and up on 4 still runs
        // the release step, which also ends the hold left over from key 1.
        QTest::mouseRelease(window, Qt::MiddleButton, {}, center_in_window(key("4")));
        QVERIFY2(!tempo_running(), "let go over a key: the release step ran");
        QCOMPARE(pavenor->keypad().etat().touche_appuyee, 0);
    }

    void left_release_counts_anywhere() {
        open("scooter");
        QWindow* window = pavenor->windowHandle();
        QTest::mousePress(window, Qt::LeftButton, {}, center_in_window(key("3")));
        QVERIFY(key("3")->isDown());
        // A point outside the window. Unlike the right and middle buttons, the left one ends the
        // hold wherever it is let go.
        QTest::mouseMove(window, QPoint(-40, -40));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(-40, -40));
        QVERIFY(!key("3")->isDown());
        QVERIFY(!tempo_running());
        // The release step writes the pressed key's value to this field, 0 once the key is let go.
        QCOMPARE(control<QLineEdit>("PROGRAMME")->text(), QString("0"));
    }

    void relay_field_is_hidden_first_in_tab_order() {
        open("scooter");
        auto* programme = control<QLineEdit>("PROGRAMME");
        // The field is covered rather than made invisible: the topmost widget at its centre is the
        // quit button. It can therefore still hold the focus and receive text.
        QCOMPARE(pavenor->childAt(center_in_window(programme)), control<QPushButton>("Quitter"));
        QStringList order;
        QWidget* w = programme;
        for (int i = 0; i < 6; ++i, w = w->nextInFocusChain()) {
            // The focus chain also holds widgets that Tab skips, such as containers and labels;
            // they are passed over so that the list shows what a user reaches.
            while (!(w->focusPolicy() & Qt::TabFocus))
                w = w->nextInFocusChain();
            // The media player's place in the order is taken by its inner button btPlay, so the
            // parent's name is reported for it.
            order << (w->objectName() == "btPlay" ? w->parentWidget()->objectName()
                                                  : w->objectName());
        }
        QCOMPARE(order.join(' '), QString("PROGRAMME Quitter Edit1 Edit2 son arret_moteur"));
    }

    void scroll_bars_follow_the_farthest_visible_control() {
        open("pavenor_1");
        auto* scroll = pavenor->findChild<QScrollArea*>();
        QVERIFY2(scroll->horizontalScrollBar()->isVisible(), "the V key lies past the window");
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        // The bar must not just exist: scrolled to its end, it has to bring the V key inside the
        // window.
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
        QVERIFY(pavenor->rect().contains(center_in_window(key("V"))));
        QVERIFY(key("5") && key("V"));

        open("scooter");
        // open() destroyed the previous window and its scroll area with it, so the pointer has to
        // be looked up again.
        scroll = pavenor->findChild<QScrollArea*>();
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        // A height of 380 is less than the 401 that the dashboard picture reaches. While the
        // picture is hidden it does not count, so no bar is needed; the right code shows it and
        // the bar appears.
        pavenor->resize(702, 380); // taller than the engine-stop button, not than Image2
        QTest::qWait(50);
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        enter_factory_code();
        QTest::qWait(50);
        QVERIFY2(scroll->verticalScrollBar()->isVisible(), "the dashboard picture reaches 401");
    }

    void failed_cue_shows_the_error_and_stores_the_key_one_run_late() {
        open("scooter", "/nonexistent/sounds");
        BoxCloser closer([&] { return edit1(); });
        hold("3");
        QCOMPARE(closer.boxes.size(), std::size_t(1));
        QCOMPARE(closer.boxes[0].title, opened->titre());
        // `observed` is the status line while the box was open: key 3 had already shown its value
        // 4 before the cue failed.
        QCOMPARE(closer.boxes[0].observed, QString("4"));
        QVERIFY2(closer.boxes[0].text.contains("/nonexistent/sounds/1.wav"),
                 qPrintable(closer.boxes[0].text));
        QVERIFY(closer.boxes[0].text.endsWith('.'));
        // The failed cue cut the step short before the value was stored, so the slots are still at
        // zero although the status line shows 4.
        QCOMPARE(edit2(), QString("0 0 0 0"));
        hold("1"); // its press stores the 4; its own acceptance fails again
        QCOMPARE(edit2(), QString("4 0 0 0"));
    }

    void failed_left_press_releases_the_key_before_the_box() {
        open("scooter", "/nonexistent/sounds");
        {
            // The inner scope ends this closer before the next one is made, so the box of this
            // first, ordinary failure is not among those counted below.
            BoxCloser closer;
            hold("3");
        }
        pavenor->arret_moteurClick(); // the next press-time run shows "0" and plays cue 1
        BoxCloser closer([&] {
            return QString("%1 %2")
                .arg(key("1")->isDown())
                .arg(control<QLineEdit>("PROGRAMME")->text());
        });
        QTest::mousePress(key("1"), Qt::LeftButton);
        // Both boxes open and close inside mousePress: the failing press lets the key go, the
        // release step run by that fails on its own cue and reports first, and then the press
        // reports.
        QCOMPARE(closer.boxes.size(), std::size_t(2)); // the nested release's, then the press's
        QCOMPARE(closer.boxes[0].observed, QString("0 0")); // key up, release step ran
        QVERIFY(!key("1")->isDown());
        QVERIFY2(tempo_running(), "the press step completed after the box");
        QCOMPARE(pavenor->keypad().etat().touche_appuyee, 1);
        QTest::mouseRelease(key("1"), Qt::LeftButton);
        // The user's real release arrives after the window has already let the key go. It must not
        // run a second release step, so Tempo keeps running.
        QVERIFY2(tempo_running(), "the mouse was let go already: this release is not the key's");
    }

    void keys_come_after_the_other_controls_in_tab_order_data() {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("order");
        QTest::newRow("scooter") << QByteArray("scooter")
                                 << "TOUCHE1 TOUCHE2 TOUCHE3 TOUCHE4 TOUCHE5 PROGRAMME";
        QTest::newRow("pavenor_1")
            << QByteArray("pavenor_1")
            << "TOUCHE1 TOUCHE2 TOUCHE3 TOUCHE4 TOUCHE6 SpeedButton1 PROGRAMME";
    }
    void keys_come_after_the_other_controls_in_tab_order() {
        QFETCH(QByteArray, program);
        QFETCH(QString, order);
        open(program.constData());
        control<QPushButton>("arret_moteur")->setFocus(Qt::TabFocusReason);
        QStringList reached;
        // Tab is sent to the current focus each time, since the focus moves on with it. The walk
        // ends when it wraps round to PROGRAMME; the limit of 10 stops a chain that does not get
        // there.
        while (reached.size() < 10 && !reached.contains("PROGRAMME")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(reached.join(' '), order);
    }

    // A screen reader gives the focus without Tab: the scroll area's own
    // scrolling on Tab does not come into play.
    void key_given_the_focus_scrolls_into_view() {
        open("pavenor_1");
        QWidget* viewport = pavenor->findChild<QScrollArea*>()->viewport();
        const auto shown = [&] {
            // The key's whole rectangle in viewport coordinates, so a key that is partly cut off
            // does not count as shown.
            const QRect place(key("V")->mapTo(viewport, QPoint(0, 0)), key("V")->size());
            return viewport->rect().contains(place);
        };
        QVERIFY(!shown());
        key("V")->setFocus(Qt::OtherFocusReason);
        QVERIFY(shown());
    }

    void space_bar_holds_the_focused_key_once_data() {
        QTest::addColumn<QString>("repeats"); // how the keyboard repeats meanwhile
        QTest::addColumn<bool>("long_hold");
        QTest::addColumn<QString>("status");
        QTest::newRow("release and press pairs, held past the eleventh tick: counted")
            << "pairs" << true << "4";
        QTest::newRow("presses alone, held past the eleventh tick: counted")
            << "presses" << true << "4";
        QTest::newRow("release and press pairs, let go sooner: nothing")
            << "pairs" << false << "Edit1";
    }
    void space_bar_holds_the_focused_key_once() {
        QFETCH(QString, repeats);
        QFETCH(bool, long_hold);
        QFETCH(QString, status);
        open("scooter");
        KeyButton* k = focus_key("3");
        QSignalSpy pressed(k, &KeyButton::keyPressed), released(k, &KeyButton::keyReleased);
        space(true);
        QVERIFY2(k->isDown(), "held, it shows pressed");
        // Waits until the hold is under way, so that the repeats arrive in the middle of it and
        // not together with the first press.
        QTRY_VERIFY(pavenor->keypad().etat().compteur_tempo >= 3.0);
        for (int i = 0; i < 3; ++i) {
            if (repeats == "pairs") space(false, true);
            // In the "presses" row the flag is false: these look like new presses with no release
            // between them, and the key must recognise from its own state that it is already held.
            space(true, repeats == "pairs");
        }
        if (long_hold) past_eleventh_tick();
        QVERIFY(k->isDown());
        space(false);
        QVERIFY(!k->isDown());
        QCOMPARE(pressed.count(), 1);
        // The space bar is reported as the left button, so the keypad treats it like a left press.
        QCOMPARE(pressed.first().at(1).value<keypad::Bouton>(), keypad::Bouton::gauche);
        QCOMPARE(released.count(), 1);
        QCOMPARE(edit1(), status);
        QVERIFY(!tempo_running());
    }

    // Tab and the arrows do not take the focus from the key the space bar
    // holds; what else takes it lets the key go, but never one the left
    // button holds.
    void focus_leaving_a_held_key_data() {
        QTest::addColumn<bool>("by_mouse");
        QTest::addColumn<QString>("leave");
        QTest::addColumn<bool>("still_held");
        QTest::newRow("space bar, Tab: held on") << false << "Tab" << true;
        QTest::newRow("space bar, right arrow: held on") << false << "Right" << true;
        QTest::newRow("space bar, click in Edit2: let go") << false << "click" << false;
        QTest::newRow("space bar, another window: let go") << false << "window" << false;
        QTest::newRow("left button, click in Edit2: held on") << true << "click" << true;
    }
    void focus_leaving_a_held_key() {
        QFETCH(bool, by_mouse);
        QFETCH(QString, leave);
        QFETCH(bool, still_held);
        open("scooter");
        KeyButton* k = focus_key("3");
        if (by_mouse)
            QTest::mousePress(k, Qt::LeftButton);
        else
            space(true);
        past_eleventh_tick();
        // Declared at this level so that it lives until the test ends: in the "window" row it is
        // still the active window when the space bar is released.
        QWidget other;
        if (leave == "Tab") QTest::keyClick(k, Qt::Key_Tab);
        if (leave == "Right") QTest::keyClick(k, Qt::Key_Right);
        if (leave == "click") QTest::mouseClick(control<QLineEdit>("Edit2"), Qt::LeftButton);
        if (leave == "window") {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        QTest::qWait(50);
        QCOMPARE(k->isDown(), still_held);
        QCOMPARE(tempo_running(), still_held);
        // Key 3 counts as 4; once the release step has run, the pressed key is back at 0.
        QCOMPARE(pavenor->keypad().etat().touche_appuyee, still_held ? 4 : 0);
        QCOMPARE(edit1(), still_held ? "Edit1" : "4"); // let go after the eleventh tick: counted
        QCOMPARE(QApplication::focusWidget() == k, leave == "Tab" || leave == "Right");
        if (by_mouse)
            QTest::mouseRelease(k, Qt::LeftButton);
        else
            space(false); // wherever the focus is now
        // Whichever row it is, the hold is over now. If the key was let go earlier, this release
        // must change nothing, which the single stored value below confirms.
        QVERIFY(!tempo_running());
        QCOMPARE(edit1(), QString("4"));
        QCOMPARE(edit2(), QString("4 0 0 0")); // one key entered, whichever ended the hold
    }

    void failed_space_press_lets_the_key_go_before_the_box() {
        open("scooter", "/nonexistent/sounds");
        KeyButton* k = focus_key("1");
        {
            BoxCloser closer;
            space(true);
            past_eleventh_tick();
            space(false);
        }
        pavenor->arret_moteurClick(); // the next press-time run shows "0" and plays cue 1
        BoxCloser closer([&] {
            return QString("%1 %2").arg(k->isDown()).arg(control<QLineEdit>("PROGRAMME")->text());
        });
        // Made after the first hold, so it counts only what the failing press and the late release
        // emit.
        QSignalSpy released(k, &KeyButton::keyReleased);
        space(true);
        QCOMPARE(closer.boxes.size(), std::size_t(2)); // the nested release's, then the press's
        QCOMPARE(closer.boxes[0].observed, QString("0 0")); // key up, release step ran
        QVERIFY(!k->isDown());
        QVERIFY2(tempo_running(), "the press step completed after the box");
        space(false);
        QVERIFY2(tempo_running(), "the key was let go already: this release is not the key's");
        QCOMPARE(released.count(), 0); // the keypad ran the release step itself
    }

    // The sound files are read again at every cue: damage done while the
    // program runs shows at the next accepted key.
    void damaged_sound_folder_is_reported_at_the_next_cue_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder removed") << "remove"
                                        << "/1.wav » est introuvable.";
        QTest::newRow("not a wave") << "text"
                                    << "/1.wav » n'est pas un son WAVE valide";
        QTest::newRow("truncated") << "truncate"
                                   << "/1.wav » n'est pas un son WAVE valide";
    }
    void damaged_sound_folder_is_reported_at_the_next_cue() {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString folder = dir.filePath("sounds");
        QDir().mkpath(folder);
        // The test works on copies because it damages the folder; the originals serve the other
        // tests.
        for (const char* cue : {"1.wav", "2.wav", "3.wav"})
            QVERIFY(QFile::copy(QString(SOUND_FOLDER) + '/' + cue, folder + '/' + cue));
        open("scooter", folder);
        BoxCloser closer([&] { return edit1(); });
        hold("3");
        // Proves that the copied folder works at first, so the error that follows comes from the
        // damage alone.
        QCOMPARE(closer.boxes.size(), std::size_t(0));

        QFile one(folder + "/1.wav");
        if (damage == "remove") QVERIFY(QDir(folder).removeRecursively());
        if (damage == "text") {
            QVERIFY(one.open(QIODevice::WriteOnly | QIODevice::Truncate));
            one.write("not a sound\n");
            one.close();
        }
        // The file stays in place but is cut to 60 bytes, so the message must be the one for an
        // invalid sound and not the one for a missing file.
        if (damage == "truncate") QVERIFY(one.resize(60));
        hold("1");
        QCOMPARE(closer.boxes.size(), std::size_t(1));
        QVERIFY2(closer.boxes[0].text.contains(message), qPrintable(closer.boxes[0].text));
        QCOMPARE(closer.boxes[0].observed, QString("1")); // shown before the error
        QCOMPARE(edit2(), QString("4 0 0 0"));            // but not stored yet
    }

    // Accepting V plays cue 1 then cue 2 at once: cue 2 is heard whole, cue 1
    // is cut off. SDL's disk driver writes what reaches the output to a file.
    void v_key_cue_cuts_off_the_key_cue() {
        QTemporaryDir dir;
        const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
        // Both variables must be set before open(), because the window opens the audio output
        // while it is being built.
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", dir.filePath("out.raw").toLocal8Bit());
        open("scooter");
        hold("V");
        QTest::qWait(600); // the disk driver writes in real time; cue 2 lasts 0.3 s
        // Destroying the window closes the audio output, so the file is complete before it is
        // read.
        pavenor.reset();
        qputenv("SDL_AUDIODRIVER", driver);

        QFile out(dir.filePath("out.raw"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray written = out.readAll();
        const QByteArray cue1 = as_output(QString(SOUND_FOLDER) + "/1.wav");
        const QByteArray cue2 = as_output(QString(SOUND_FOLDER) + "/2.wav");
        QVERIFY(!cue1.isEmpty() && !cue2.isEmpty());
        QVERIFY2(written.contains(cue2), "cue 2 reached the output whole");
        // The start of cue 1 may have reached the output before cue 2 replaced it, so only its
        // second half is required to be absent.
        QVERIFY2(!written.contains(cue1.right(cue1.size() / 2)),
                 "the end of cue 1 was never played");
    }

    void application_title_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/bin/scooter"
                               << "scooter";
        QTest::newRow("digits and underscores") << "pavenor_2_corrige"
                                                << "pavenor_2_corrige";
        QTest::newRow("upper case and extension") << "C:/x/PAVENOR_1.EXE"
                                                  << "Pavenor_1";
        QTest::newRow("first letter kept, the rest lowered") << "/opt/bin/sCOOTER"
                                                            << "scooter";
        QTest::newRow("accented first letter kept") << "Écran.bin"
                                                    << "Écran";
    }
    void application_title() {
        QFETCH(QString, file);
        QFETCH(QString, title);
        // For example "C:/x/PAVENOR_1.EXE" loses its folder and extension, keeps the P and has the
        // rest lowered: "Pavenor_1".
        QCOMPARE(window::application_title(file), title);
    }

    // The launcher that the window names (its Wayland app id) runs this
    // program, and names the window's X11 class in turn.
    void desktop_file_name_names_the_launcher_data() {
        QTest::addColumn<QString>("program");
        for (const window::Programme& p : window::programmes())
            QTest::newRow(p.nom_qt().toUtf8().constData()) << p.nom_qt();
    }
    void desktop_file_name_names_the_launcher() {
        QFETCH(QString, program);
        QFile entry(QString(PACKAGING_FOLDER) + '/' + desktop_file_name("/usr/bin/" + program) +
                    ".desktop");
        QVERIFY2(entry.open(QIODevice::ReadOnly | QIODevice::Text),
                 qPrintable(entry.fileName() + " cannot be read"));
        const QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
        // The whole line must match, so an Exec entry with a path or with arguments would fail
        // here.
        QVERIFY(lines.contains("Exec=" + program));
        QVERIFY(lines.contains("StartupWMClass=" + window::application_title(program)));
    }

    void error_message_period_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "introuvable"
                                << "introuvable.";
        QTest::newRow("period") << "fini."
                                << "fini.";
        QTest::newRow("space") << "fin "
                               << "fin ";
        QTest::newRow("comma") << "a,"
                               << "a,";
        QTest::newRow("closing bracket") << "(x)"
                                         << "(x)";
        QTest::newRow("slash") << "a/"
                               << "a/.";
        QTest::newRow("empty") << ""
                               << "";
    }
    void error_message_period() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // The rule compares character codes with that of '.', 46: a comma (44), a closing bracket
        // (41) and a space (32) end the message as they are, while a slash (47) gets a period. An
        // empty message stays empty.
        QCOMPARE(with_period(message), shown);
    }

    void no_audio_output_ends_before_the_window() {
        const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        BoxCloser closer([] { return QString::number(QApplication::topLevelWidgets().size()); });
        const window::Programme& p = window::programmes().front();
        const int status = run_window(p.variante, p.disposition, {p.titre(), SOUND_FOLDER});
        // Put back before the comparisons, because a failing QCOMPARE leaves the function at once
        // and would leave the bad driver set for what runs next.
        qputenv("SDL_AUDIODRIVER", driver);
        QCOMPARE(status, 1);
        QCOMPARE(closer.boxes.size(), std::size_t(1));
        // The box has a general title and not the program's own, which was passed in the settings.
        QCOMPARE(closer.boxes[0].title, QString::fromUtf8("Erreur d'application"));
        QVERIFY2(closer.boxes[0].text.startsWith(
                     "EMCIDeviceError : Impossible d'ouvrir la sortie audio"),
                 qPrintable(closer.boxes[0].text));
        // The window's constructor throws when there is no audio output, so no TPavenor may be
        // left among the top-level widgets.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TPavenor*>(w));
    }
};

// Expands to a main() that makes the application object and runs the private slots: initTestCase
// once, then the tests, with cleanup after each. A slot ending in _data is not a test but fills
// the rows for the test of the same name. The moc include below is needed because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
