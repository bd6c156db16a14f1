// The window with session files, offscreen: a played script in real time, its
// keys greyed and held as the script holds them, Escape, and the files that
// cannot be read, played or written, each told in a French box.
//
// The full disk needs a small file system in SMALL_DISK (scripts/small_disk.sh
// mounts one); without it, that case is skipped.

#include "session/replayed.h"
#include "session/script.h"
#include "window/testing/box_closer.h"
#include "window/testing/drive.h"
#include "window/key_button.h"
#include "window/startup/program.h"
#include "window/programs.h"
#include "window/files/session_files.h"
#include "window/panel/board_panel.h"
#include "window/tpavenor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <SDL.h>
#include <filesystem>
#include <memory>
#include <sstream>

using namespace window;

// Makes SessionPaths usable as a column type: Qt Test passes data rows through the meta-type
// system. The macro specialises a Qt template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(window::SessionPaths)

namespace {

std::string replayed(const keypad::Variante& v, const QByteArray& script) {
    return session::printed(v, script.toStdString());
}

// An unreadable file gives a text of its own rather than an empty array, so a missing file cannot
// pass for an empty one in a comparison.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Four wrong codes within 4.4 s, typed with key 3 held, each inside the
// lockout of the one before: the fourth locks for 30 s.
const char* const lockout_30_s = "0 press 3\n"
                                 "1100 type b\n1100 type a\n1100 type b\n1100 type a\n1100 type b\n"
                                 "1150 type a\n"
                                 "2200 type b\n2200 type a\n2200 type b\n2200 type a\n2200 type b\n"
                                 "2250 type a\n"
                                 "3300 type b\n3300 type a\n3300 type b\n3300 type a\n3300 type b\n"
                                 "3350 type a\n"
                                 "4400 type b\n4400 type a\n4400 type b\n4400 type a\n4400 type b\n"
                                 "34600 release\n";

} // namespace

// Tests either call open(), which keeps the window at hand to look into, or run(), which goes
// through run_window when the window is expected not to open. The temporary folder lasts as long
// as the test object, so files made by one test or data row are still there for the next.
class SessionFilesTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The window is given a raw pointer to these, so they must outlive it. Members are destroyed
    // in reverse order, which takes pavenor first; open() and cleanup() keep to the same order.
    std::unique_ptr<SessionFiles> files;
    std::unique_ptr<TPavenor> pavenor;

    // Without a text this only builds a path and makes no file, because a default QByteArray is
    // null. An empty but non-null text would create an empty file.
    QString file(const char* name, const QByteArray& text = {}) {
        const QString path = dir.filePath(name);
        QFile out(path);
        if (!text.isNull() && (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    void open(const char* program, const SessionPaths& paths) {
        const Programme* p = programme(program);
        QVERIFY2(p, program);
        pavenor.reset(); // one audio output at a time with SDL's dummy driver
        // This assignment destroys the files of an earlier call, which is another reason for the
        // earlier window to be gone by now.
        files = std::make_unique<SessionFiles>(paths, p->variante, p->titre());
        Settings settings{p->titre(), SOUND_FOLDER};
        settings.files = files.get();
        pavenor = std::make_unique<TPavenor>(p->variante, p->disposition, settings);
        pavenor->show();
        // QApplication::focusWidget(), which the Escape test asks, gives a widget only while one
        // of the application's windows is active.
        pavenor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(pavenor.get()));
    }
    KeyButton* key(const QString& caption) {
        // qFatal ends the process, so callers never get a null pointer and use the result without
        // a check.
        if (KeyButton* k = find_key(*pavenor, caption)) return k;
        qFatal("no key %s", qPrintable(caption));
    }
    int keys_enabled() {
        int enabled = 0;
        for (KeyButton* k : pavenor->findChildren<KeyButton*>())
            enabled += k->isEnabled();
        return enabled;
    }
    QString edit1() { return pavenor->findChild<QLineEdit*>("Edit1")->text(); }
    // run_window with these files: its status, and the boxes it showed.
    std::pair<int, std::vector<BoxCloser::Box>> run(const SessionPaths& paths,
                                                    const QString& board = {}) {
        // The function's result comes back as the box's `observed`. topLevelWidgets() lists hidden
        // windows too, so "0" means that no TPavenor existed at all, not merely that none was
        // visible.
        BoxCloser closer([] {
            int windows = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                windows += qobject_cast<TPavenor*>(w) != nullptr;
            return QString::number(windows);
        });
        const Programme& p = *programme("scooter");
        Settings settings{p.titre(), SOUND_FOLDER};
        // Only the paths are passed on, where open() builds SessionFiles itself: here run_window
        // has to open the files and tell the user when that fails.
        settings.session = paths;
        if (!board.isEmpty()) {
            BoardSettings on;
            on.device = board;
            with_board(settings, p.variante, on);
        }
        const int status = run_window(p.variante, p.disposition, settings);
        return {status, closer.boxes};
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    }
    // Qt Test calls this after each test function and each data row, even a failed one, so the
    // next starts with neither window nor files.
    void cleanup() {
        pavenor.reset();
        files.reset();
    }

    // In real time: the lockout lasts its 30 s, and no less.
    void played_script_traces_what_keypad_replay_prints_data() {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QByteArray>("script");
        // The last wrong code ends at 4400 ms, so its 30 s run to 34400 ms, and the release at
        // 34600 ms comes after them.
        QTest::newRow("scooter: a 30 s lockout")
            << QByteArray("scooter") << QByteArray(lockout_30_s);
        QTest::newRow("pavenor_1: sound off, then on again")
            << QByteArray("pavenor_1")
            << QByteArray("0 sound off\n0 press 4\n1200 release\n1300 sound on\n1300 press V\n"
                          "2500 release\n");
    }
    void played_script_traces_what_keypad_replay_prints() {
        QFETCH(QByteArray, program);
        QFETCH(QByteArray, script);
        QElapsedTimer since_before;
        // Started before open(), so the measured time includes opening the window. The 5 s allowed
        // by the upper bound below leave room for that.
        since_before.start();
        BoxCloser closer;
        // The braces follow the order of SessionPaths: record, trace, play. Nothing is recorded
        // here; "shown" is only a path, which the trace creates.
        open(program.constData(), {{}, file("shown"), file("script", script)});
        QVERIFY(pavenor->playing());
        qint64 wrong_code_shown = 0;
        connect(pavenor->findChild<QLineEdit*>("Edit1"), &QLineEdit::textChanged, this,
                [&](const QString& text) {
                    // Each showing overwrites the time, so the last one remains. It stays 0 for a
                    // script that never shows this text, and the timing checks are then skipped.
                    if (text == QString::fromUtf8("code erronée"))
                        wrong_code_shown = since_before.elapsed();
                });
        // The longer script runs for 34.6 s, well past the 5 s that QTRY_VERIFY waits by default.
        QTRY_VERIFY_WITH_TIMEOUT(!pavenor->playing(), 60000);
        const std::string expected = replayed(pavenor->keypad().variante(), script);
        // LineFile flushes every line, so the trace can be read while the window still has it
        // open. Retrying allows for a last line that arrives after playing() has turned false.
        QTRY_COMPARE(contents(dir.filePath("shown")).toStdString(), expected);
        if (wrong_code_shown) {
            QVERIFY2(wrong_code_shown >= 34500, "the lockout ended before its 30 s");
            QVERIFY2(wrong_code_shown < 34500 + 5000, "the lockout ended 5 s late");
        }
        QVERIFY2(pavenor->isVisible(), "no quit in the script: the window stays open");
        QCOMPARE(keys_enabled(), pavenor->findChildren<KeyButton*>().size());
    }

    void keys_are_greyed_and_held_as_the_script_holds_them() {
        open("scooter", {{}, {}, file("script", "0 press 3\n1200 release\n1300 quit\n")});
        // A spy counts only the signals sent after it is made, so it must exist before the waits
        // below reach the quit step at 1300 ms.
        QSignalSpy quit(pavenor.get(), &TPavenor::quitRequested);
        QTRY_VERIFY(key("3")->isDown());
        QCOMPARE(keys_enabled(), 0);
        QVERIFY(!pavenor->findChild<QLineEdit*>("PROGRAMME")->isEnabled());
        QVERIFY(pavenor->windowTitle().contains(QString::fromUtf8("Échap")));
        QTRY_VERIFY_WITH_TIMEOUT(!key("3")->isDown(), 5000);
        // Key 3 held for 1200 ms shows 4, the same result that hold_key gives by hand in the full
        // disk test.
        QCOMPARE(edit1(), QString("4"));
        QTRY_COMPARE(quit.count(), 1);
    }

    void escape_stops_the_play_and_lets_the_key_go() {
        // The release at 3000 ms leaves time for Escape to arrive while the script still holds the
        // key.
        open("scooter", {{}, {}, file("script", "0 press 3\n3000 release\n3100 quit\n")});
        QSignalSpy quit(pavenor.get(), &TPavenor::quitRequested);
        QTRY_VERIFY(key("3")->isDown());
        QTest::keyClick(pavenor.get(), Qt::Key_Escape);
        // keyClick delivers the event before it returns, so the effects of Escape are checked at
        // once, without retrying.
        QVERIFY(!pavenor->playing());
        QVERIFY(!key("3")->isDown());
        QCOMPARE(pavenor->keypad().etat().touche_appuyee, 0); // its release step ran
        QCOMPARE(keys_enabled(), pavenor->findChildren<KeyButton*>().size());
        QCOMPARE(pavenor->windowTitle(), QString("Pavenor"));
        QCOMPARE(QApplication::focusWidget(), pavenor->findChild<QLineEdit*>("PROGRAMME"));
        // Goes past 3100 ms, when the quit step was due, to show that the steps left over when the
        // play stops do not run later.
        QTest::qWait(3500);
        QCOMPARE(quit.count(), 0);
        QCOMPARE(edit1(), QString("Edit1")); // let go before the eleventh tick
        hold_key(*pavenor, key("1"));        // the user's turn
        QCOMPARE(edit1(), QString("1"));
    }

    void files_that_cannot_be_used_are_told_before_the_window_opens_data() {
        QTest::addColumn<SessionPaths>("paths");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("board"); // a serial port, reached only after the files
        // The folder does not exist, so this path can be neither created nor read; it serves the
        // recording row and the script row alike.
        const QString missing = dir.filePath("no-such-folder/file");
        QTest::newRow("recording in a missing folder")
            << SessionPaths{missing, {}, {}}
            << QString::fromUtf8("Impossible de créer le fichier d'enregistrement « %1 » : aucun "
                                 "fichier ou dossier de ce nom.")
                   .arg(missing)
            << QString();
        QTest::newRow("trace over a folder")
            << SessionPaths{{}, dir.path(), {}}
            << QString::fromUtf8(
                   "Impossible de créer le fichier de trace « %1 » : c'est un dossier.")
                   .arg(dir.path())
            << QString();
        QTest::newRow("missing script")
            << SessionPaths{{}, {}, missing}
            << QString::fromUtf8("Impossible de lire le script « %1 » : aucun fichier ou dossier "
                                 "de ce nom.")
                   .arg(missing)
            << QString();
        const QString bad = file("bad", "0 press 3\n# a comment\n900 jump\n");
        QTest::newRow("bad line")
            << SessionPaths{{}, {}, bad}
            << QString::fromUtf8("Le script « %1 » ne peut être joué : ligne 3 : action « jump » "
                                 "inconnue.")
                   .arg(bad)
            << QString();
        // Times are decimal even with leading zeros: 0050 is reported as 50, not as the octal
        // value 40.
        const QString time_before = file("time_before", "100 press 3\n0050 release\n");
        QTest::newRow("time before the line before")
            << SessionPaths{{}, {}, time_before}
            << QString::fromUtf8("Le script « %1 » ne peut être joué : ligne 2 : le temps 50 est "
                                 "avant celui de la ligne d'avant, 100.")
                   .arg(time_before)
            << QString();
        // run() plays every row with the scooter program, whose variant 2 has no key 5, so the
        // script is refused when it is parsed.
        const QString key_5 = file("key_5", "0 press 5\n");
        QTest::newRow("key of the other variant")
            << SessionPaths{{}, {}, key_5}
            << QString::fromUtf8("Le script « %1 » ne peut être joué : ligne 1 : pas de touche « 5 "
                                 "» dans la variante 2.")
                   .arg(key_5)
            << QString();
        // The port does not exist either, so an attempt to open it first would give another
        // message. Expecting the script's error shows that the files come before the board.
        QTest::newRow("bad line, for a board")
            << SessionPaths{{}, {}, bad}
            << QString::fromUtf8("Le script « %1 » ne peut être joué : ligne 3 : action « jump » "
                                 "inconnue.")
                   .arg(bad)
            << dir.filePath("no-such-port");
        const QString script = file("script", "0 press 3\n");
        // No text is given, so the file does not exist when the two paths are compared, and
        // place_of() has to find them equal.
        const QString both = file("both");
        QTest::newRow("recording and trace in one file")
            << SessionPaths{both, both, {}}
            << QString::fromUtf8("« %1 » ne peut pas recevoir à la fois l'enregistrement et la "
                                 "trace.")
                   .arg(both)
            << QString();
        // An earlier session's recording is left whole, named twice or
        // through a link, the link's target there or not yet.
        const QString earlier = file("earlier", "0 press 3\n");
        const QString link = dir.filePath("link-to-earlier");
        QFile::link(earlier, link);
        QTest::newRow("recording and trace in one file that holds a session")
            << SessionPaths{earlier, earlier, {}}
            << QString::fromUtf8("« %1 » ne peut pas recevoir à la fois l'enregistrement et la trace.")
                   .arg(earlier)
            << QString();
        QTest::newRow("trace through a link to the recording")
            << SessionPaths{earlier, link, {}}
            << QString::fromUtf8("« %1 » ne peut pas recevoir à la fois l'enregistrement et la trace.")
                   .arg(link)
            << QString();
        const QString hard = dir.filePath("hard-link-to-earlier");
        // A hard link is a full name of its own and resolves to itself, so only equivalent(),
        // which compares the files rather than their paths, can see the match.
        std::filesystem::create_hard_link(QFile::encodeName(earlier).toStdString(),
                                          QFile::encodeName(hard).toStdString());
        QTest::newRow("trace through a hard link to the recording")
            << SessionPaths{earlier, hard, {}}
            << QString::fromUtf8("« %1 » ne peut pas recevoir à la fois l'enregistrement et la trace.")
                   .arg(hard)
            << QString();
        const QString future = dir.filePath("future");
        const QString dangling = dir.filePath("link-to-future");
        // The target is never created, so equivalent() cannot settle this row: place_of() must
        // read the dangling link and arrive at the same path as for the recording.
        QFile::link(future, dangling);
        QTest::newRow("trace through a link to a recording not there yet")
            << SessionPaths{future, dangling, {}}
            << QString::fromUtf8("« %1 » ne peut pas recevoir à la fois l'enregistrement et la trace.")
                   .arg(dangling)
            << QString();
        QTest::newRow("recording over the script")
            << SessionPaths{script, {}, script}
            << QString::fromUtf8("« %1 » est le script à jouer : il ne peut pas aussi recevoir "
                                 "l'enregistrement ou la trace.")
                   .arg(script)
            << QString();
    }
    void files_that_cannot_be_used_are_told_before_the_window_opens() {
        QFETCH(SessionPaths, paths);
        QFETCH(QString, message);
        QFETCH(QString, board);
        const auto [status, boxes] = run(paths, board);
        QCOMPARE(status, 1);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, QString("scooter"));
        QCOMPARE(boxes[0].text, message);
        QCOMPARE(boxes[0].observed, QString("0")); // no window
        // Creating the recording would have emptied the script, so its line must still be there
        // after the refusal.
        if (!paths.play.isEmpty() && paths.record == paths.play)
            QCOMPARE(contents(paths.play), QByteArray("0 press 3\n"));
        // No file was made or emptied.
        const QString recorded = QFileInfo(paths.record).fileName();
        // The file name tells which rows apply: those with `earlier` had a recording to keep, and
        // the one with `future` must leave none behind. An empty path has an empty file name and
        // matches neither.
        if (recorded == "earlier") QCOMPARE(contents(paths.record), QByteArray("0 press 3\n"));
        if (recorded == "future") QVERIFY(!QFileInfo::exists(paths.record));
    }

    // The recording is cut back to its last whole line, which keypad-replay
    // reads; the window goes on, writing nothing more.
    void full_disk_keeps_the_session_so_far() {
        const QString disk = qEnvironmentVariable("SMALL_DISK");
        if (disk.isEmpty()) QSKIP("no small file system: run through scripts/small_disk.sh");
        const QString recorded = disk + "/recorded";
        BoxCloser closer;
        open("scooter", {recorded, {}, {}});
        auto* relay = pavenor->findChild<QLineEdit*>("PROGRAMME");
        QStringList typed;
        // The letter changes on each pass, so setText always brings a new text; setting the same
        // one again would not count as a change. At most 200 passes of 200 letters, 40,000 in all,
        // are typed, and the first box ends the loop.
        for (int i = 0; i < 200 && closer.boxes.empty(); ++i) {
            typed << QString(200, QChar('a' + i % 26));
            relay->setText(typed.back());
            // Runs the event loop, which gives a box the chance to appear and be closed before the
            // loop condition is checked again.
            QTest::qWait(10);
        }
        QTRY_COMPARE(closer.boxes.size(), std::size_t(1));
        QVERIFY2(
            closer.boxes[0].text.startsWith(
                QString::fromUtf8(
                    "Le fichier d'enregistrement « %1 » n'a pu être écrit : plus de place sur le "
                    "disque. L'enregistrement s'arrête là")
                    .arg(recorded)),
            qPrintable(closer.boxes[0].text));
        const QByteArray kept = contents(recorded);
        QVERIFY(kept.endsWith('\n'));
        // The parsed actions hold views into this string, so it needs a name and must live as long
        // as they do; a temporary passed to parse_script would leave them dangling.
        const std::string text = kept.toStdString();
        const auto actions = session::parse_script(text, keypad::variante_2);
        // Fewer actions than texts typed means that the failure really cost some. The loop below
        // then shows that the kept ones are the first ones, in order and whole.
        QVERIFY(actions.size() >= 2 && actions.size() < std::size_t(typed.size()));
        for (std::size_t i = 0; i < actions.size(); ++i)
            QCOMPARE(QString::fromStdString(std::string(actions[i].text)), typed[qsizetype(i)]);

        // The window still answers a key after the failure. The file and the number of boxes must
        // not change, since LineFile refuses later lines without calling on_failure again.
        hold_key(*pavenor, key("3"));
        QCOMPARE(edit1(), QString("4"));
        QCOMPARE(contents(recorded), kept);
        QCOMPARE(closer.boxes.size(), std::size_t(1));
    }
};

QTEST_MAIN(SessionFilesTest)
#include "session_files_test.moc"
