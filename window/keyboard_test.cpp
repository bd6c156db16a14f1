// The keypad from the keyboard alone, on a real X server: xdotool's keys go
// through the X server, with its auto-repeat, and through Qt's X11 platform to
// the window, as a keyboard's would. Tempo ticks at its real 100 ms, so each
// hold meets the real 1.1 s rule. Runs on an X display (scripts/xvfb.sh) and
// needs xdotool.

#include "window/testing/drive.h"
#include "window/key_button.h"
#include "window/picture.h"
#include "window/programs.h"
#include "window/tpavenor.h"
#include "window/testing/window_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QStandardPaths>
#include <QtTest>
#include <functional>
#include <memory>

using namespace window;

// Stops the test function when a helper failed.
#define STEP(call)                                                                                 \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed()) return;                                                    \
    } while (false)

namespace {

// What the keys get from the space bar: its repeats (presses that find the
// key down already) counted, and for each first press and last release, what
// the window showed just before the key handled it.
class SpaceBarWatch : public QObject {
  public:
    std::function<QString()> observe;
    QStringList seen;
    int repeats = 0;

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        auto* key = qobject_cast<KeyButton*>(receiver);
        const bool press = event->type() == QEvent::KeyPress;
        if (!key || !(press || event->type() == QEvent::KeyRelease)) return false;
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() != Qt::Key_Space) return false;
        if (k->isAutoRepeat() || (press && key->isDown())) {
            repeats += press;
        } else if (observe) {
            const QString what = press
                                     ? "press " + key->text()
                                     : "release " + key->text() + (key->isDown() ? " down" : " up");
            seen << what + ": " + observe();
        }
        return false;
    }
};

} // namespace

class KeyboardTest : public QObject, public WindowFixture {
    Q_OBJECT

    SpaceBarWatch watch;

    void open(const char* name) {
        const window::Programme* p = window::programme(name);
        QVERIFY2(p, name);
        pavenor.reset(); // one audio output at a time with SDL's dummy driver
        pavenor = std::make_unique<TPavenor>(p->variante, p->disposition,
                                             Settings{p->titre(), SOUND_FOLDER});
        pavenor->show();
        pavenor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(pavenor.get()));
        QTRY_COMPARE(QApplication::focusWidget(), control<QLineEdit>("PROGRAMME"));
        watch.observe = {};
        watch.seen.clear();
        watch.repeats = 0;
    }
    QString weight(const QString& caption) { return QString::number(key(caption)->touche().poids); }

    // Runs xdotool, the window handling its events meanwhile.
    void xdotool(const QStringList& arguments) {
        QProcess process;
        process.start("xdotool", arguments);
        QVERIFY2(process.waitForStarted(5000), qPrintable(process.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 20000);
        QVERIFY2(
            process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            qPrintable("xdotool " + arguments.join(' ') + ": " + process.readAllStandardError()));
    }
    // Tab, or Shift+Tab back along the row of keys, until the key has the focus.
    void reach(const QString& caption) {
        KeyButton* target = key(caption);
        for (int presses = 0; QApplication::focusWidget() != target; ++presses) {
            QVERIFY2(presses < 16, qPrintable("Tab does not reach key " + caption));
            QWidget* before = QApplication::focusWidget();
            auto* at = qobject_cast<KeyButton*>(before);
            STEP(xdotool({"key", at && at->x() > target->x() ? "shift+Tab" : "Tab"}));
            QTRY_VERIFY(QApplication::focusWidget() != before);
        }
    }
    // The space bar held on the key, past the eleventh tick unless `short_ms`.
    void hold(const QString& caption, int short_ms = 0) {
        STEP(reach(caption));
        STEP(xdotool({"keydown", "space"}));
        QTest::qWait(short_ms ? short_ms : 1300);
        if (!short_ms) // a busy machine may deliver the ticks late
            QTRY_VERIFY_WITH_TIMEOUT(pavenor->keypad().etat().compteur_tempo > 10.0, 5000);
        QVERIFY2(key(caption)->isDown(), "the key held shows pressed");
        STEP(xdotool({"keyup", "space"}));
        // The X server hands the release over in its own time.
        QTRY_VERIFY(!key(caption)->isDown());
    }

  private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == "xcb",
                 "needs an X display: run the test through scripts/xvfb.sh");
        QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(),
                 "xdotool is missing (Debian package xdotool)");
        qApp->installEventFilter(&watch);
    }
    void cleanup() {
        QProcess::execute("xdotool", {"keyup", "space"}); // a failed test may leave it down
        pavenor.reset();
    }

    void factory_code_from_the_keyboard_alone_data() {
        QTest::addColumn<QByteArray>("program");
        QTest::newRow("scooter: 3 1 1 2 4") << QByteArray("scooter");
        QTest::newRow("pavenor_1: 4 2 1 1") << QByteArray("pavenor_1");
    }
    void factory_code_from_the_keyboard_alone() {
        QFETCH(QByteArray, program);
        STEP(open(program.constData()));
        const QStringList keys = factory_keys(pavenor->keypad().variante());
        for (qsizetype i = 0; i + 1 < keys.size(); ++i) {
            STEP(hold(keys[i]));
            QCOMPARE(edit1(), weight(keys[i]));
        }
        QVERIFY2(watch.repeats > 0,
                 "the X server repeated no key: its auto-repeat is off (xset r on)");
        STEP(hold(keys.back()));
        QCOMPARE(edit1(), QString::fromUtf8("moteur alimenté"));
        QVERIFY(control<Picture>("Image2")->isVisible());
    }

    // Long enough for the keyboard to repeat, too short for the key.
    void short_hold_counts_for_nothing() {
        STEP(open("scooter"));
        STEP(hold("3", 800));
        QCOMPARE(edit1(), QString("Edit1"));
        QCOMPARE(control<QLineEdit>("Edit2")->text(), QString("0 0 0 0"));
        QCOMPARE(pavenor->keypad().etat().touche_appuyee, 0);
        STEP(hold("3"));
        QCOMPARE(edit1(), QString("4"));
    }

    // The last key of a wrong code locks the keypad; the same key held again
    // half a second later ends the lock before it is let go, and is not entered.
    void hold_during_a_lockout() {
        STEP(open("scooter"));
        for (const char* caption : {"3", "1", "1", "2"})
            STEP(hold(caption));
        STEP(reach("3"));
        watch.observe = [this] {
            return QString("%1, %2 wait").arg(edit1()).arg(pavenor->keypad().waits());
        };
        STEP(xdotool({"keydown", "space"}));
        QTRY_VERIFY_WITH_TIMEOUT(pavenor->keypad().etat().compteur_tempo > 10.0, 5000);
        STEP(xdotool({"keyup", "space", "sleep", "0.5", "keydown", "space", "sleep", "2", "keyup",
                      "space"}));
        QCOMPARE(watch.seen,
                 QStringList({"press 3: 2, 0 wait", "release 3 down: 2, 0 wait",
                              QString::fromUtf8("press 3: clavier bloqué, 1 wait"),
                              QString::fromUtf8("release 3 down: code erronée, 0 wait")}));
        QCOMPARE(edit1(), QString::fromUtf8("code erronée"));
        QCOMPARE(control<QLineEdit>("Edit2")->text(), QString("4 1 1 2"));
        QCOMPARE(pavenor->keypad().etat().rang, 0);
        QCOMPARE(pavenor->keypad().etat().nb_erreurs, 1);
    }

    void v_key_past_the_edge_scrolls_into_view() {
        STEP(open("pavenor_1"));
        QWidget* viewport = pavenor->findChild<QScrollArea*>()->viewport();
        const auto shown = [&] {
            const QRect place(key("V")->mapTo(viewport, QPoint(0, 0)), key("V")->size());
            return viewport->rect().contains(place);
        };
        QVERIFY(!shown());
        STEP(reach("V"));
        QVERIFY(shown());
        STEP(hold("V"));
        QCOMPARE(edit1(), QString("32"));
        QVERIFY(pavenor->keypad().etat().mode_changement);
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
