// The window as a board's front panel, offscreen, against a pseudo-terminal
// whose other end the test plays as the board: the lines the panel sends, what
// it draws of the board's lines, its answers to cues, garbage, a board whose
// clock falls behind, every way a board can fail, and the session's files on
// the board's clock.

#include "session/replayed.h"
#include "session/script.h"
#include "session/transport.h"
#include "window/testing/board_fixture.h"
#include "window/panel/board_panel.h"
#include "window/testing/box_closer.h"
#include "window/startup/program.h"
#include "window/files/session_files.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <unistd.h>

using namespace window;

namespace {

// The board's end of a serial line: a pseudo-terminal whose other end the
// panel opens as its device.
class FakeBoard {
  public:
    FakeBoard() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            qFatal("no pseudo-terminal");
        path_ = QString::fromLocal8Bit(::ptsname(master_));
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~FakeBoard() { hang_up(); }
    QString path() const { return path_; }

    void say(const QByteArray& line) { write(line + '\n'); }
    void write(const QByteArray& bytes) {
        if (master_ < 0) return;
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t put = ::write(master_, bytes.constData() + at, std::size_t(bytes.size() - at));
            if (put > 0) at += put;
            else QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // As much as the line takes now, the window running meanwhile.
    void write_some(const QByteArray& bytes) {
        if (master_ >= 0) [[maybe_unused]] auto put = ::write(master_, bytes.constData(), std::size_t(bytes.size()));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    // The next line the panel sent, the window running meanwhile; empty when
    // none came within `ms`. A ping is answered at once, as a board does,
    // unless the test answers it: with its time less `lag_ms`.
    QByteArray heard(int ms = 3000) {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (const qsizetype end = received_.indexOf('\n'); end >= 0) {
                const QByteArray line = received_.left(end);
                received_.remove(0, end + 1);
                if (line != "ping" || !answers_pings) return line;
                say(QByteArray::number(session_.elapsed() - lag_ms) + " pong");
                continue;
            }
            if (waited.elapsed() > ms) return {};
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd wait{master_, POLLIN, 0};
            if (::poll(&wait, 1, 5) > 0) {
                char buffer[512];
                const ssize_t got = ::read(master_, buffer, sizeof buffer);
                if (got > 0) received_.append(buffer, got);
            }
        }
    }
    // Takes the panel's reset (a line feed that ends any line half sent, then
    // "reset"), introduces itself as variant n and takes the live session's header.
    bool start(int n) {
        const bool reset = heard() == "" && heard() == "reset";
        say("ready variant " + QByteArray::number(n));
        const bool live = heard() == "live";
        session_.start();
        return reset && live;
    }
    bool answers_pings = true;
    qint64 lag_ms = 0;
    void hang_up() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    QString path_;
    QByteArray received_;
    QElapsedTimer session_;
};

// Long enough that no sign of life is asked for while a test talks.
constexpr int patient_ms = 600'000;

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void write(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
}

std::string replayed(const keypad::Variante& v, const QByteArray& script) {
    return session::printed(v, script.toStdString());
}

} // namespace

class BoardPanelTest : public QObject, public BoardFixture {
    Q_OBJECT

    std::unique_ptr<SessionFiles> files; // --record, --trace and --play

    BoardSettings board_at(const QString& device) {
        BoardSettings board;
        board.device = device;
        board.start_ms = 5000;
        board.quiet_ms = patient_ms;
        return board;
    }

  private slots:
    void initTestCase() {
        SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    }
    void cleanup() {
        pavenor.reset();
        files.reset(); // they outlive the window
    }

    void panel_waits_for_the_board_then_sends_the_users_events() {
        FakeBoard board;
        open("scooter", board_at(board.path()));
        QCOMPARE(pavenor->windowTitle(), QString::fromUtf8("Pavenor — carte ") + board.path());
        QVERIFY2(!live(), "nothing is the board's before it answers");
        QVERIFY(board.start(2));
        QTRY_VERIFY(live());

        QTest::mousePress(key("3"), Qt::LeftButton);
        QCOMPARE(board.heard(), QByteArray("press 3"));
        QTest::mouseRelease(key("3"), Qt::LeftButton);
        QCOMPARE(board.heard(), QByteArray("release"));
        QTest::mousePress(key("V"), Qt::RightButton);
        QCOMPARE(board.heard(), QByteArray("press V right"));
        QTest::mouseRelease(key("V"), Qt::RightButton);
        QCOMPARE(board.heard(), QByteArray("release"));
        QTest::mousePress(key("1"), Qt::MiddleButton);
        QCOMPARE(board.heard(), QByteArray("press 1 middle"));
        QTest::mouseClick(control<QPushButton>("arret_moteur"), Qt::LeftButton);
        QCOMPARE(board.heard(), QByteArray("stop"));
        control<QLineEdit>("PROGRAMME")->setText(QString::fromUtf8("é 2"));
        QCOMPARE(board.heard(), QByteArray("type é 2"));
        control<QLineEdit>("PROGRAMME")->clear();
        QCOMPARE(board.heard(), QByteArray("type"));
        QVERIFY2(pavenor->keypad().etat().touche_appuyee == 0 && !pavenor->keypad().tempo_running(),
                 "the window's own keypad stays idle");
    }

    void panel_draws_what_the_board_says() {
        FakeBoard board;
        open("scooter", board_at(board.path()));
        QVERIFY(board.start(2));
        board.say("1200 edit1 4");
        board.say("1201 edit2 4 0 0 0");
        QTRY_COMPARE(edit1(), QString("4"));
        QTRY_COMPARE(edit2(), QString("4 0 0 0"));
        board.say("6400 edit1 moteur alimenté\r"); // a CR before the LF is dropped
        board.say("6400 image2 shown");
        QTRY_VERIFY(image2_shown());
        QCOMPARE(edit1(), QString::fromUtf8("moteur alimenté"));
        board.say("7000 image2 hidden");
        QTRY_VERIFY(!image2_shown());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no such key: 9"));
        board.say("7100 error 7 9"); // the board refused a line: logged only, in words
        board.say("7200 edit1 clavier bloqué");
        QTRY_COMPARE(edit1(), QString::fromUtf8("clavier bloqué"));
    }

    void garbage_is_logged_and_skipped_data() {
        QTest::addColumn<QByteArray>("garbage");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no time") << QByteArray("edit1 X\n") << "incomprise";
        QTest::newRow("time with a letter") << QByteArray("12a edit1 X\n") << "incomprise";
        QTest::newRow("unknown output") << QByteArray("5 beep\n") << "incomprise";
        QTest::newRow("cue out of range") << QByteArray("5 cue 7\n") << "incomprise";
        QTest::newRow("control bytes") << QByteArray("\x01\xff\x80\x1b[2J\n") << "incomprise";
        QTest::newRow("empty line") << QByteArray("\n") << "incomprise";
        QTest::newRow("overlong line") << QByteArray(5000, 'x') + "\n" << "1024 octets";
        QTest::newRow("overlong line that looks right")
            << "5 edit1 " + QByteArray(3000, '9') + "\n" << "1024 octets";
    }
    void garbage_is_logged_and_skipped() {
        QFETCH(QByteArray, garbage);
        QFETCH(QString, warning);
        FakeBoard board;
        open("scooter", board_at(board.path()));
        QVERIFY(board.start(2));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        board.write(garbage);
        board.say("9 edit1 after");
        QTRY_COMPARE(edit1(), QString("after"));
        QCOMPARE(edit2(), QString("Edit2"));
        QVERIFY(live());
    }

    // What the board says reaches standard error escaped, however it is made,
    // and a box holds no more of it than a screen can show.
    void board_lines_are_echoed_safely() {
        FakeBoard board;
        open("scooter", board_at(board.path()));
        const QRegularExpression escaped(QRegularExpression::escape("\\x1b]0;TITLE\\x07\\x1b[2J"));
        QTest::ignoreMessage(QtWarningMsg, escaped);
        board.say("\x1b]0;TITLE\x07\x1b[2J");
        QVERIFY(board.start(2));
        QTest::ignoreMessage(QtWarningMsg, escaped);
        board.say("\x1b]0;TITLE\x07\x1b[2J");
        QTest::ignoreMessage(QtWarningMsg, escaped);
        board.say("12 error 5 \\x1b]0;TITLE\\x07\\x1b[2J");
        board.say("13 edit1 after");
        QTRY_COMPARE(edit1(), QString("after"));
    }

    void long_variant_number_makes_a_short_box() {
        FakeBoard board;
        BoardSettings settings = board_at(board.path());
        settings.start_ms = 500;
        open("scooter", settings);
        BoxCloser closer;
        QSignalSpy failed(pavenor.get(), &TPavenor::boardFailed);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ready variant 1{26}…"));
        board.say("ready variant " + QByteArray(900, '1'));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
        QCOMPARE(closer.boxes.size(), std::size_t(1));
        QVERIFY2(closer.boxes[0].text.size() < 300, qPrintable(closer.boxes[0].text));
    }

    // The relay field takes no more than a live line carries: what the user
    // types past it does not take, as in a full field, and the board never
    // hears a line it would refuse.
    void typed_text_fits_the_link() {
        FakeBoard board;
        open("scooter", board_at(board.path()));
        QVERIFY(board.start(2));
        auto* relay = control<QLineEdit>("PROGRAMME");
        relay->setFocus();
        relay->setText(QString(249, 'x'));
        QCOMPARE(board.heard(), "type " + QByteArray(249, 'x'));
        QTest::keyClicks(relay, "yz");
        QCOMPARE(board.heard(), "type " + QByteArray(249, 'x') + "y");
        QCOMPARE(board.heard(), "type " + QByteArray(249, 'x') + "yz");
        QTest::sendKeyEvent(QTest::Click, relay, Qt::Key_Eacute, QString::fromUtf8("é"), Qt::NoModifier);
        QTest::keyClicks(relay, "!");
        QCOMPARE(relay->text().toUtf8().size(), 251);
        QCOMPARE(board.heard(300), QByteArray());
    }

    // A board that sends as fast as it can is a fault, and while it floods the
    // window stays live: a key pressed then reaches the board at once.
    void flooding_board_is_a_fault() {
        FakeBoard board;
        open("scooter", board_at(board.path()));
        QVERIFY(board.start(2));
        QSignalSpy failed(pavenor.get(), &TPavenor::boardFailed);
        BoxCloser closer;
        QByteArray lines;
        for (int i = 0; i < 200; ++i)
            lines += QByteArray::number(i) + " edit1 x" + QByteArray::number(i) + '\n';
        QElapsedTimer flooding;
        flooding.start();
        bool pressed = false;
        while (failed.count() == 0 && flooding.elapsed() < 15000) {
            board.write_some(lines);
            if (!pressed && flooding.elapsed() > 500) {
                pressed = true;
                send_mouse(key("3"), QEvent::MouseButtonPress, Qt::LeftButton);
                QElapsedTimer heard;
                heard.start();
                QCOMPARE(board.heard(3000), QByteArray("press 3"));
                QVERIFY2(heard.elapsed() < 1000, qPrintable(QString::number(heard.elapsed())));
            }
        }
        QCOMPARE(failed.count(), 1);
        QCOMPARE(closer.boxes.size(), std::size_t(1));
        QVERIFY2(closer.boxes[0].text.contains(QString::fromUtf8("s'emballe")), qPrintable(closer.boxes[0].text));
    }

    void cues_are_played_and_answered_data() {
        QTest::addColumn<QString>("sounds");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("sound file present") << QString(SOUND_FOLDER) << QByteArray("ack 2 ok");
        QTest::newRow("sound file missing") << QString("/nonexistent/sounds")
                                            << QByteArray("ack 2 failed");
    }
    void cues_are_played_and_answered() {
        QFETCH(QString, sounds);
        QFETCH(QByteArray, answer);
        FakeBoard board;
        open("scooter", board_at(board.path()), sounds);
        QVERIFY(board.start(2));
        board.say("100 cue 2");
        QCOMPARE(board.heard(), answer);
        QCOMPARE(cues, answer.endsWith("ok") ? QStringList{"2"} : QStringList());
    }

    // The board reports the failed cue; one box names the file, or the link's
    // fault when the panel had played it: the board's complaint before it.
    void failed_cue_shows_its_error_box_data() {
        QTest::addColumn<QString>("sounds");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QByteArray>("complaint"); // its number, then its words
        QTest::addColumn<QString>("message");
        QTest::newRow("missing sound file")
            << QString("/nonexistent/sounds") << true << QByteArray() << "/nonexistent/sounds/1.wav";
        QTest::newRow("answer lost on the way") << QString(SOUND_FOLDER) << false
                                                << QByteArray("13 no answer in time")
                                                << "la carte n'a pas reçu la réponse à temps";
        QTest::newRow("answer behind too many lines")
            << QString(SOUND_FOLDER) << true << QByteArray("14 too many lines before the answer")
            << "la carte a reçu plus de lignes qu'elle ne peut en garder avant la réponse";
    }
    void failed_cue_shows_its_error_box() {
        QFETCH(QString, sounds);
        QFETCH(bool, answered);
        QFETCH(QByteArray, complaint);
        QFETCH(QString, message);
        FakeBoard board;
        open("scooter", board_at(board.path()), sounds);
        QVERIFY(board.start(2));
        BoxCloser closer([&] { return edit1(); });
        board.say("1200 edit1 4");
        if (answered) {
            board.say("1200 cue 1");
            QVERIFY(board.heard().startsWith("ack 1"));
        }
        if (!complaint.isEmpty()) {
            const qsizetype space = complaint.indexOf(' ');
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(complaint.mid(space + 1))));
            board.say("2200 error " + complaint.left(space));
        }
        board.say("2200 cue 1 failed");
        QTRY_COMPARE(closer.boxes.size(), std::size_t(1));
        QCOMPARE(board.heard(), QByteArray("ack 1 shown")); // the board waits for the box
        QCOMPARE(closer.boxes[0].title, opened->titre());
        QVERIFY2(closer.boxes[0].text.contains(message), qPrintable(closer.boxes[0].text));
        QCOMPARE(closer.boxes[0].observed, QString("4"));
        board.say("2201 edit2 0 0 0 0"); // the board goes on after the box
        QTRY_COMPARE(edit2(), QString("0 0 0 0"));
        QVERIFY(live());
        QCOMPARE(closer.boxes.size(), std::size_t(1));
    }

    // A failed cue after a left press takes the mouse from the key: its release
    // then belongs to nobody and goes nowhere.
    void board_can_take_the_mouse_from_the_key() {
        FakeBoard board;
        open("scooter", board_at(board.path()));
        QVERIFY(board.start(2));
        QTest::mousePress(key("3"), Qt::LeftButton);
        QCOMPARE(board.heard(), QByteArray("press 3"));
        board.say("10 release_mouse");
        QTRY_VERIFY(!key("3")->isDown());
        QTest::mouseRelease(key("3"), Qt::LeftButton);
        QCOMPARE(board.heard(300), QByteArray());
    }

    // The space bar on a key with the focus is a left-button hold: the board
    // hears one press and one release, whatever the keyboard repeats, and can
    // take the key from the space bar as from the mouse.
    void space_bar_holds_a_key_on_the_board() {
        FakeBoard board;
        open("scooter", board_at(board.path()));
        QVERIFY(board.start(2));
        key("3")->setFocus(Qt::TabFocusReason);
        QTest::keyPress(key("3"), Qt::Key_Space);
        QCOMPARE(board.heard(), QByteArray("press 3"));
        QVERIFY(key("3")->isDown());
        QTest::simulateEvent(key("3"), false, Qt::Key_Space, {}, " ", true);
        QTest::simulateEvent(key("3"), true, Qt::Key_Space, {}, " ", true);
        QTest::simulateEvent(key("3"), true, Qt::Key_Space, {}, " ", false); // repeats as presses
        QTest::keyRelease(key("3"), Qt::Key_Space);
        QCOMPARE(board.heard(), QByteArray("release"));
        QCOMPARE(board.heard(300), QByteArray());

        QTest::keyPress(key("3"), Qt::Key_Space);
        QCOMPARE(board.heard(), QByteArray("press 3"));
        board.say("10 release_mouse");
        QTRY_VERIFY(!key("3")->isDown());
        QTest::keyRelease(key("3"), Qt::Key_Space);
        QCOMPARE(board.heard(300), QByteArray());
    }

    // Text typed over a field is what it shows: the board hears of it, so that
    // its next text there is drawn even when equal to its last.
    void typing_over_a_field_is_told_to_the_board() {
        FakeBoard board;
        open("scooter", board_at(board.path()));
        QVERIFY(board.start(2));
        QTest::keyClicks(pavenor->findChild<QLineEdit*>("Edit1"), "x");
        QCOMPARE(board.heard(), QByteArray("edited edit1"));
        QTest::keyClicks(pavenor->findChild<QLineEdit*>("Edit2"), "y");
        QCOMPARE(board.heard(), QByteArray("edited edit2"));
    }

    void quit_ends_when_the_board_says_so() {
        FakeBoard board;
        open("scooter", board_at(board.path()));
        QVERIFY(board.start(2));
        QSignalSpy quit(pavenor.get(), &TPavenor::quitRequested);
        pavenor->close();
        QCOMPARE(board.heard(), QByteArray("quit"));
        QTest::qWait(100);
        QCOMPARE(quit.count(), 0); // inside a lockout the board holds the quit
        board.say("4100 edit1 code erronée");
        board.say("4100 quit");
        board.say("done");
        QTRY_COMPARE(quit.count(), 1);
        QCOMPARE(edit1(), QString::fromUtf8("code erronée"));
        QCOMPARE(board.heard(), QByteArray("end")); // the board goes back to waiting for a panel
    }

    void quit_before_the_board_answers_is_at_once() {
        FakeBoard board;
        open("scooter", board_at(board.path()));
        QSignalSpy quit(pavenor.get(), &TPavenor::quitRequested);
        pavenor->close();
        QCOMPARE(quit.count(), 1);
    }

    // The box names the board and the cause, the window is greyed under it,
    // then the program is told to end.
    void board_failure_ends_the_program_data() {
        QTest::addColumn<QByteArray>("board_does");
        QTest::addColumn<QString>("message");
        QTest::newRow("never introduces itself") << QByteArray("nothing") << "ne s'est pas annoncée";
        QTest::newRow("runs the other variant") << QByteArray("ready variant 1")
                                                << "exécute la variante 1, ce programme est la variante 2";
        QTest::newRow("restarts") << QByteArray("start;ready variant 2") << "a redémarré";
        QTest::newRow("goes silent") << QByteArray("start;silent") << "ne répond plus depuis 600 ms";
        QTest::newRow("hangs up") << QByteArray("start;hang up") << "est fermé";
        QTest::newRow("faults") << QByteArray("start;fault hard 3") << "faute";
        QTest::newRow("ends the session") << QByteArray("start;done") << "a fini la session";
        QTest::newRow("ends locked") << QByteArray("start;9000 locked") << "bloquée";
        QTest::newRow("runs older firmware") << QByteArray("start;12 error unknown event: x")
                                             << "micrologiciel plus ancien";
    }
    void board_failure_ends_the_program() {
        QFETCH(QByteArray, board_does);
        QFETCH(QString, message);
        FakeBoard fake;
        BoardSettings settings = board_at(fake.path());
        settings.start_ms = 500;
        if (board_does.contains("silent")) {
            settings.quiet_ms = 200;
            settings.answer_ms = 600;
        }
        open("scooter", settings);
        QSignalSpy failed(pavenor.get(), &TPavenor::boardFailed);
        BoxCloser closer([&] { return QString::number(live()); });
        for (const QByteArray& step : board_does.split(';')) {
            if (step == "start") QVERIFY(fake.start(2));
            else if (step == "hang up") fake.hang_up();
            else if (step == "silent") {
                fake.answers_pings = false;
                QCOMPARE(fake.heard(), QByteArray("ping"));
            }
            else if (step != "nothing") fake.say(step);
        }
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
        QCOMPARE(closer.boxes.size(), std::size_t(1));
        QCOMPARE(closer.boxes[0].title, opened->titre());
        QVERIFY2(closer.boxes[0].text.contains(message), qPrintable(closer.boxes[0].text));
        QVERIFY2(closer.boxes[0].text.contains(fake.path()), "the box names the board");
        QCOMPARE(closer.boxes[0].observed, QString("0"));
        fake.say("9999 edit1 too late");
        QTest::qWait(50);
        QVERIFY2(edit1() != "too late", "nothing is read from a failed board");
        QCOMPARE(failed.count(), 1);
    }

    void board_that_answers_stays_live() {
        FakeBoard board;
        BoardSettings settings = board_at(board.path());
        settings.quiet_ms = 100;
        settings.answer_ms = 300;
        open("scooter", settings);
        QSignalSpy failed(pavenor.get(), &TPavenor::boardFailed);
        QVERIFY(board.start(2));
        board.answers_pings = false;
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 1500) {
            const QByteArray line = board.heard(100);
            if (line == "ping") board.say("77 pong");
            else QVERIFY2(line.isEmpty(), line.constData());
        }
        QCOMPARE(failed.count(), 0);
        QVERIFY(live());
    }

    void device_that_cannot_be_opened_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "/nonexistent/ttyUSB0" << "il n'existe pas";
        QTest::newRow("not a serial port") << "/dev/null" << "ce n'est pas un port série";
        QTest::newRow("a folder") << QDir::tempPath() << "c'est un dossier";
    }
    void device_that_cannot_be_opened() {
        QFETCH(QString, device);
        QFETCH(QString, message);
        const window::Programme& p = *window::programme("scooter");
        Settings settings{p.titre(), SOUND_FOLDER};
        with_board(settings, p.variante, board_at(device));
        BoxCloser closer;
        QCOMPARE(run_window(p.variante, p.disposition, settings), 1);
        QCOMPARE(closer.boxes.size(), std::size_t(1));
        QCOMPARE(closer.boxes[0].title, p.titre());
        QVERIFY2(closer.boxes[0].text.contains(device) && closer.boxes[0].text.contains(message),
                 qPrintable(closer.boxes[0].text));
    }

    // A port another program holds (keypad-board, another window): refused
    // at once, not shared, so that neither reads half of the board's lines.
    void device_in_use_is_told() {
        FakeBoard board;
        const session::transport::Serial other(board.path().toStdString());
        QVERIFY(other.fd() >= 0);
        const window::Programme& p = *window::programme("scooter");
        Settings settings{p.titre(), SOUND_FOLDER};
        with_board(settings, p.variante, board_at(board.path()));
        BoxCloser closer;
        QCOMPARE(run_window(p.variante, p.disposition, settings), 1);
        QCOMPARE(closer.boxes.size(), std::size_t(1));
        QVERIFY2(closer.boxes[0].text.contains(QString::fromUtf8("il est déjà utilisé")),
                 qPrintable(closer.boxes[0].text));
    }

    // --record and --trace on a board: a ping goes before and behind each
    // event and behind each answer to a cue; the board's answers tell when it
    // read the event, which the recording takes once it knows it; the lines of
    // a step that waited for the panel's answer keep the step's time.
    void session_files_keep_the_boards_clock() {
        QTemporaryDir dir;
        const SessionPaths paths{dir.filePath("recorded"), dir.filePath("shown"), {}};
        FakeBoard board;
        board.answers_pings = false;
        const Programme& p = *programme("scooter");
        files = std::make_unique<SessionFiles>(paths, p.variante, p.titre(), board.path());
        open("scooter", board_at(board.path()), SOUND_FOLDER, files.get());
        QVERIFY(board.start(2));
        QSignalSpy quit(pavenor.get(), &TPavenor::quitRequested);
        const auto exchange = [&board](const QList<QByteArray>& heard,
                                       const QList<QByteArray>& said) {
            for (const QByteArray& line : heard)
                QCOMPARE(board.heard(), line);
            for (const QByteArray& line : said)
                board.say(line);
        };
        QTest::mousePress(key("3"), Qt::LeftButton);
        exchange({"ping"}, {"1000 pong"});
        exchange({"press 3", "ping"}, {"1000 pong"});
        QTRY_VERIFY(contents(paths.record).endsWith("1000 press 3\n"));
        QTest::mouseRelease(key("3"), Qt::LeftButton);
        exchange({"ping"}, {"2200 pong"});
        exchange({"release", "ping"}, {"2200 edit1 4", "2201 cue 1", "2201 pong"});
        exchange({"ack 1 ok", "ping"}, {"2204 edit2 4 0 0 0", "2204 pong"});
        QTRY_COMPARE(edit2(), QString("4 0 0 0"));
        QTest::mouseClick(control<QPushButton>("Quitter"), Qt::LeftButton);
        exchange({"ping"}, {"3000 pong"});
        exchange({"quit", "ping"}, {"3001 quit"});
        QTRY_COMPARE(quit.count(), 1);

        const QByteArray recorded = contents(paths.record);
        QVERIFY2(recorded.startsWith("# Recorded by scooter " + QByteArray(PAVENOR_VERSION) +
                                     " (variant 2) as the panel of the board " +
                                     board.path().toUtf8() +
                                     ", in milliseconds since the "
                                     "board's session began.\n"),
                 recorded.constData());
        QVERIFY2(recorded.endsWith("\n1000 press 3\n2200 release\n3001 quit\n"),
                 recorded.constData());
        const QByteArray shown = "2200 edit1 4\n2200 cue 1\n2200 edit2 4 0 0 0\n3001 quit\n";
        QCOMPARE(contents(paths.trace), shown);
        QCOMPARE(replayed(p.variante, recorded), shown.toStdString());
    }

    // A script plays on a board from the start of the board's session, the
    // keys greyed; each event is placed at its time in the script.
    void script_plays_on_the_board_from_its_start() {
        QTemporaryDir dir;
        const QString script = dir.filePath("script");
        write(script, "0 press 3\n1200 release\n1300 quit\n");
        const SessionPaths paths{dir.filePath("recorded"), {}, script};
        FakeBoard board;
        const Programme& p = *programme("scooter");
        files = std::make_unique<SessionFiles>(paths, p.variante, p.titre(), board.path());
        open("scooter", board_at(board.path()), SOUND_FOLDER, files.get());
        QVERIFY(pavenor->windowTitle().contains(QString::fromUtf8("Échap")));
        QVERIFY(!key("3")->isEnabled());
        QTest::qWait(300);
        QVERIFY(board.start(2));
        QCOMPARE(board.heard(), QByteArray("press 3"));
        QVERIFY(key("3")->isDown());
        QVERIFY(!key("3")->isEnabled());
        QCOMPARE(board.heard(), QByteArray("release"));
        QCOMPARE(board.heard(), QByteArray("quit"));
        board.say("1300 quit");
        QTRY_VERIFY(contents(paths.record).endsWith("\n0 press 3\n1200 release\n1300 quit\n"));
    }

    // Escape before the board has started: nothing of the script is played.
    void escape_before_the_board_starts_cancels_the_play() {
        QTemporaryDir dir;
        const QString script = dir.filePath("script");
        write(script, "0 press 3\n1200 release\n");
        FakeBoard board;
        const Programme& p = *programme("scooter");
        files = std::make_unique<SessionFiles>(SessionPaths{{}, {}, script}, p.variante, p.titre(),
                                               board.path());
        open("scooter", board_at(board.path()), SOUND_FOLDER, files.get());
        pavenor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(pavenor.get()));
        QTest::keyClick(pavenor.get(), Qt::Key_Escape);
        QCOMPARE(pavenor->windowTitle(), QString::fromUtf8("Pavenor — carte ") + board.path());
        QVERIFY(board.start(2));
        QTRY_VERIFY(live());
        QCOMPARE(board.heard(500), QByteArray());
        QVERIFY(key("3")->isEnabled());
    }

    // The board's clock falls behind the host's: the window says so on a line
    // that stays, with the lag, and says when it caught up.
    void board_that_falls_behind_is_shown() {
        FakeBoard board;
        BoardSettings settings = board_at(board.path());
        settings.quiet_ms = 100;
        open("scooter", settings);
        QVERIFY(board.start(2));
        auto* retard = control<QLabel>("retard");
        QVERIFY(!retard->isVisible());
        board.lag_ms = 1000;
        QElapsedTimer waited;
        waited.start();
        while (!retard->isVisible() && waited.elapsed() < 12000)
            board.heard(100);
        QVERIFY2(retard->text().contains(QString::fromUtf8("a 1,0 s de retard")) ||
                     retard->text().contains(QString::fromUtf8("a 1,1 s de retard")),
                 qPrintable(retard->text()));
        board.lag_ms = 0;
        waited.restart();
        while (!retard->text().contains(QString::fromUtf8("a eu jusqu'à")) && waited.elapsed() < 5000)
            board.heard(100);
        QVERIFY2(retard->text().contains(QString::fromUtf8("a eu jusqu'à 1,")), qPrintable(retard->text()));
        QVERIFY(retard->isVisible());
        QVERIFY(live());
    }
};

QTEST_MAIN(BoardPanelTest)
#include "board_panel_test.moc"
