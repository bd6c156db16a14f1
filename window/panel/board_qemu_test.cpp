// The window as the front panel of the firmware on QEMU, offscreen and in real
// time: a whole use of the keypad in each variant on each board, and on a
// board on a serial port (QEMU's port on a pseudo-terminal); an image refused
// before QEMU starts; QEMU stopped, killed or missing.

#include "session/boards.h"
#include "session/transport.h"
#include "window/testing/board_fixture.h"
#include "window/panel/board_panel.h"
#include "window/testing/box_closer.h"
#include "window/startup/program.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <SDL.h>
#include <csignal>
#include <memory>
#include <unistd.h>

using namespace window;
namespace transport = session::transport;

namespace {

QString default_machine() {
    return QString::fromLatin1(session::boards::default_board.name.data(),
                               qsizetype(session::boards::default_board.name.size()));
}

bool qemu_available() {
    for (const keypad::Variante* v : {&keypad::variante_1, &keypad::variante_2})
        if (!QFileInfo::exists(firmware_image(default_machine(), *v, FIRMWARE_FOLDER))) return false;
    return !QStandardPaths::findExecutable("qemu-system-arm").isEmpty();
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_all(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A regular file that this process cannot read: `copy` made unreadable, or,
// for root, which reads any file it owns, a sysfs attribute that can only be
// written; empty when there is none.
QString unreadable_file(const QString& copy) {
    if (::geteuid() != 0) {
        QFile(copy).open(QIODevice::WriteOnly);
        QFile::setPermissions(copy, {});
        return copy;
    }
    const QString write_only = "/sys/bus/pci/rescan";
    return QFileInfo(write_only).isFile() && !QFile(write_only).open(QIODevice::ReadOnly) ? write_only : QString();
}

} // namespace

class BoardQemuTest : public QObject, public BoardFixture {
    Q_OBJECT

    BoardSettings qemu_for(const char* program, const QString& machine = default_machine()) {
        BoardSettings board;
        board.device = "qemu";
        board.machine = machine;
        board.firmware = firmware_image(machine, window::programme(program)->variante, FIRMWARE_FOLDER);
        return board;
    }

  private slots:
    void initTestCase() {
        SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    }
    void cleanup() { pavenor.reset(); }

    // Each program on each board; and on a board on a serial port, where
    // QEMU's port on a pseudo-terminal stands in for a USB serial adapter.
    void qemu_session_data() {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<bool>("serial");
        for (const window::Programme& p : window::programmes()) {
            if (p.nom == "pavenor_2_corrige") continue; // the same program as scooter
            for (const session::boards::Board& b : session::boards::all) {
                const QString machine = QString::fromLatin1(b.name.data(), qsizetype(b.name.size()));
                QTest::newRow(qPrintable(p.nom_qt() + " on " + machine)) << p.nom_qt().toUtf8() << machine << false;
            }
        }
        QTest::newRow("scooter on a serial port") << QByteArray("scooter") << default_machine() << true;
    }
    void qemu_session() {
        if (!qemu_available()) QSKIP("no qemu-system-arm or no firmware images");
        QFETCH(QByteArray, program);
        QFETCH(QString, machine);
        QFETCH(bool, serial);
        std::unique_ptr<transport::Qemu> pty_board;
        if (serial) {
            const BoardSettings emulated = qemu_for(program.constData(), machine);
            pty_board = std::make_unique<transport::Qemu>("qemu-system-arm", machine.toStdString(),
                                                          emulated.firmware.toStdString(), transport::Timing::live,
                                                          transport::Port::pty);
            const QString device = QString::fromStdString(pty_board->pty(5000));
            QVERIFY2(!device.isEmpty(), "QEMU did not say where its serial port is");
            BoardSettings board;
            board.device = device;
            open(program.constData(), board);
            QCOMPARE(pavenor->windowTitle(), QString::fromUtf8("Pavenor — carte ") + device);
        } else {
            open(program.constData(), qemu_for(program.constData(), machine));
            QCOMPARE(pavenor->windowTitle(), QString::fromUtf8("Pavenor — carte QEMU ") + machine);
        }
        QTRY_VERIFY_WITH_TIMEOUT(live(), 10000);
        BoxCloser closer;
        const QStringList factory = factory_keys(opened->variante);
        const QString v = "V";

        // A press let go before the eleventh tick counts for nothing.
        hold_on_board(factory[0], 300);
        QTRY_COMPARE_WITH_TIMEOUT(edit2(), QString("0 0 0 0"), 3000);
        QCOMPARE(edit1(), QString("Edit1"));
        QCOMPARE(cues, QStringList());

        // A key let go and another clicked in the same instant: the click
        // reaches the board while it waits for the first key's cue to be
        // answered, and waits for it. Both keys count (the second is a quick
        // tap after an accepted key), and no box comes.
        send_mouse(key("3"), QEvent::MouseButtonPress, Qt::LeftButton);
        QTest::qWait(1300);
        send_mouse(key("3"), QEvent::MouseButtonRelease, Qt::LeftButton);
        send_mouse(key("1"), QEvent::MouseButtonPress, Qt::LeftButton);
        send_mouse(key("1"), QEvent::MouseButtonRelease, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(cues, (QStringList{"1", "1"}), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(edit1(), QString("1"), 3000);
        QTest::qWait(1200);
        QCOMPARE(closer.boxes.size(), std::size_t(0));
        QTest::mouseClick(control<QPushButton>("arret_moteur"), Qt::LeftButton);
        cues.clear();

        // The factory code powers the engine.
        enter_on_board(factory, {}, true);
        QTRY_COMPARE_WITH_TIMEOUT(edit1(), QString::fromUtf8("moteur alimenté"), 3000);
        QVERIFY(image2_shown());
        QCOMPARE(edit2(), slots_of(factory));

        // A wrong code locks the keypad for 5 s, the dashboard gone.
        QTest::mouseClick(control<QPushButton>("arret_moteur"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!image2_shown(), 3000);
        QStringList wrong = factory;
        wrong.back() = wrong.back() == "1" ? "2" : "1";
        enter_on_board(wrong, {}, true);
        QTRY_COMPARE_WITH_TIMEOUT(edit1(), QString::fromUtf8("clavier bloqué"), 3000);
        QTest::qWait(2000);
        QCOMPARE(edit1(), QString::fromUtf8("clavier bloqué"));
        QTRY_COMPARE_WITH_TIMEOUT(edit1(), QString::fromUtf8("code erronée"), 6000);
        QVERIFY(!image2_shown());

        // The V procedure: V, the current code, the new code twice; then the new code starts.
        hold_on_board(v);
        QTRY_COMPARE_WITH_TIMEOUT(cues.mid(cues.size() - 2), (QStringList{"1", "2"}), 3000);
        QCOMPARE(edit1(), weight(v));
        const QStringList fresh(opened->variante.N, "2");
        enter_on_board(factory, {"3"});
        enter_on_board(fresh, {"3"});
        enter_on_board(fresh, {"3"});
        QCOMPARE(edit1(), "2");
        enter_on_board(fresh);
        QTRY_COMPARE_WITH_TIMEOUT(edit1(), QString::fromUtf8("moteur alimenté"), 3000);
        QVERIFY(image2_shown());
        QCOMPARE(closer.boxes.size(), std::size_t(0));

        QSignalSpy quit(pavenor.get(), &TPavenor::quitRequested);
        QTest::mouseClick(control<QPushButton>("Quitter"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(quit.count(), 1, 3000);
    }

    // Each refused before QEMU starts, with the cause in French.
    void qemu_that_cannot_start_data() {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("qemu");
        QTest::addColumn<QString>("message");
        const QString other_board = QString::fromLatin1(session::boards::all[1].name.data());
        QTest::newRow("firmware image missing") << "/nonexistent/firmware-2.bin"
                                                << "qemu-system-arm"
                                                << "« /nonexistent/firmware-2.bin » est introuvable";
        QTest::newRow("firmware image damaged") << "damaged" << "qemu-system-arm" << "est endommagée";
        QTest::newRow("image of another board")
            << "another board" << "qemu-system-arm"
            << QString::fromUtf8("est celle de la carte %1 (variante 2), pas de la carte %2 (variante 2)")
                   .arg(other_board, default_machine());
        QTest::newRow("image of the other variant")
            << "other variant" << "qemu-system-arm"
            << QString::fromUtf8("est celle de la carte %1 (variante 1), pas de la carte %1 (variante 2)")
                   .arg(default_machine());
        QTest::newRow("a folder in its place") << "folder" << "qemu-system-arm" << "n'est pas un fichier ordinaire";
        QTest::newRow("unreadable image") << "unreadable" << "qemu-system-arm" << QString::fromUtf8("est illisible : accès refusé");
        QTest::newRow("QEMU missing") << "" << "/nonexistent/qemu-system-arm"
                                      << "/nonexistent/qemu-system-arm est introuvable";
    }
    void qemu_that_cannot_start() {
        QFETCH(QString, firmware);
        QFETCH(QString, qemu);
        QFETCH(QString, message);
        const window::Programme& p = *window::programme("scooter");
        Settings settings{p.titre(), SOUND_FOLDER};
        BoardSettings board = qemu_for("scooter");
        if (!qemu_available()) QSKIP("no qemu-system-arm or no firmware images");
        QTemporaryDir copies;
        const QString copy = copies.filePath(QFileInfo(board.firmware).fileName());
        const QString other_board = QString::fromLatin1(session::boards::all[1].name.data());
        if (firmware == "damaged") {
            // One bit flipped in a copy of the real image.
            QByteArray bytes = read_all(board.firmware);
            bytes[0x1ff0] = char(bytes[0x1ff0] ^ 1);
            QVERIFY(write_all(copy, bytes));
        } else if (firmware == "another board") {
            QVERIFY(write_all(copy, read_all(firmware_image(other_board, p.variante, FIRMWARE_FOLDER))));
        } else if (firmware == "other variant") {
            QVERIFY(write_all(copy, read_all(firmware_image(default_machine(), keypad::variante_1, FIRMWARE_FOLDER))));
        } else if (firmware == "folder") {
            QVERIFY(QDir().mkpath(copy));
        }
        if (firmware == "unreadable") {
            firmware = unreadable_file(copy);
            if (firmware.isEmpty()) QSKIP("no file here that this user cannot read");
        } else if (!firmware.isEmpty() && !firmware.startsWith('/')) {
            firmware = copy;
        }
        if (!firmware.isEmpty()) board.firmware = firmware;
        board.qemu = qemu;
        with_board(settings, p.variante, board);
        BoxCloser closer;
        QCOMPARE(run_window(p.variante, p.disposition, settings), 1);
        QCOMPARE(closer.boxes.size(), std::size_t(1));
        QVERIFY2(closer.boxes[0].text.contains(message), qPrintable(closer.boxes[0].text));
    }

    void qemu_that_stops_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("message");
        QTest::newRow("frozen") << int(SIGSTOP) << "la carte ne répond plus depuis 1 s";
        QTest::newRow("killed") << int(SIGKILL) << "QEMU s'est arrêté (tué par le signal 9)";
    }
    void qemu_that_stops() {
        if (!qemu_available()) QSKIP("no qemu-system-arm or no firmware images");
        QFETCH(int, signal);
        QFETCH(QString, message);
        BoardSettings settings = qemu_for("scooter");
        settings.quiet_ms = 300;
        settings.answer_ms = 1000;
        open("scooter", settings);
        QTRY_VERIFY_WITH_TIMEOUT(live(), 10000);
        QSignalSpy failed(pavenor.get(), &TPavenor::boardFailed);
        BoxCloser closer;
        const pid_t qemu = panel->qemu_pid();
        QVERIFY(qemu > 0);
        ::kill(qemu, signal);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
        QCOMPARE(closer.boxes.size(), std::size_t(1));
        QVERIFY2(closer.boxes[0].text.contains(message), qPrintable(closer.boxes[0].text));
        QVERIFY2(::kill(qemu, 0) != 0, "QEMU ended with the link");
    }

    // V held, then a dozen clicks before the question of its chime reaches the
    // window: more than the board can set aside while it waits for the
    // answer, so the panel holds back what it has no room for, and the clicks
    // wait their turn. No chime fails and no box comes.
    void clicks_during_a_chime_wait_their_turn() {
        if (!qemu_available()) QSKIP("no qemu-system-arm or no firmware images");
        open("pavenor_1", qemu_for("pavenor_1"));
        QTRY_VERIFY_WITH_TIMEOUT(live(), 10000);
        BoxCloser closer;
        send_mouse(key("V"), QEvent::MouseButtonPress, Qt::LeftButton);
        QTest::qWait(1500);
        send_mouse(key("V"), QEvent::MouseButtonRelease, Qt::LeftButton);
        for (int click = 0; click < 12; ++click) {
            send_mouse(key("1"), QEvent::MouseButtonPress, Qt::LeftButton);
            send_mouse(key("1"), QEvent::MouseButtonRelease, Qt::LeftButton);
        }
        QTRY_COMPARE_WITH_TIMEOUT(cues.mid(0, 2), (QStringList{"1", "2"}), 3000);
        QTest::qWait(2000); // a chime that failed would have its box by now
        QCOMPARE(closer.boxes.size(), std::size_t(0));
        QVERIFY(live());
    }

    void qemu_ends_with_the_window() {
        if (!qemu_available()) QSKIP("no qemu-system-arm or no firmware images");
        open("pavenor_1", qemu_for("pavenor_1"));
        QTRY_VERIFY_WITH_TIMEOUT(live(), 10000);
        const pid_t qemu = panel->qemu_pid();
        QVERIFY(qemu > 0 && ::kill(qemu, 0) == 0);
        pavenor.reset();
        QVERIFY2(::kill(qemu, 0) != 0, "no QEMU left behind");
    }
};

QTEST_MAIN(BoardQemuTest)
#include "board_qemu_test.moc"
