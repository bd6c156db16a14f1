/*
 * Takes the program from its command line to its exit status. run_program settles the arguments
 * and the display before a QApplication exists, then gathers a Settings, to which attach_board may
 * add a board, and run_window opens the session files, builds the window and runs the event loop.
 * A stage that cannot go on hands back a status that ends the program. With a board, signals reach
 * that loop through a pipe.
 */
#include "window/startup/program.h"

#include "window/startup/command_line.h"
#include "window/startup/display_check.h"
#include "window/media_player.h"
#ifdef PAVENOR_BOARD_LINK
#include "window/panel/board_panel.h"
#endif

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

#ifndef PAVENOR_SOUND_FOLDER
#error "PAVENOR_SOUND_FOLDER must give the sound folder relative to the program's folder"
#endif
#ifndef PAVENOR_DESKTOP_PREFIX
#error "PAVENOR_DESKTOP_PREFIX must give what comes before a program's name in its desktop id"
#endif

namespace {

#ifdef Q_OS_UNIX
// SIGTERM, SIGINT or SIGHUP end the event loop, so that the board's QEMU ends
// with the window instead of outliving it.
int signal_pipe[2] = {-1, -1};

// Runs in signal context, where few calls are allowed: it only writes the number as one byte, and
// the notifier acts on it from the event loop.
void on_signal(int number) {
    const char byte = char(number);
    // A full pipe drops the byte instead of blocking, and the bytes already in it still wake the
    // notifier.
    [[maybe_unused]] auto ignored = ::write(signal_pipe[1], &byte, 1);
}

// Needs the QApplication, which owns the notifier. If no pipe can be made, the signals keep the
// action they had.
void end_on_signals() {
    if (::pipe(signal_pipe) != 0) return;
    for (int fd : signal_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char number = 0;
        // The shell's convention for an end by signal: SIGTERM, 15, gives status 143.
        if (::read(signal_pipe[0], &number, 1) == 1) QCoreApplication::exit(128 + number);
    });
    // The handlers go in last, once the pipe they write to is open.
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(number, &action, nullptr);
}
#else
void end_on_signals() {}
#endif

// The board that the command line names: its panel is the window's keypad.
// Without a link to boards on this system, the window refuses it in a box.
std::optional<int> attach_board(const window::CommandLine& line, const keypad::Variante& variante,
                                window::Settings& settings) {
#ifdef PAVENOR_BOARD_LINK
    window::BoardSettings board;
    board.device = QString::fromLocal8Bit(line.board.c_str());
    // "qemu:MACHINE" names the emulated board; "qemu" is the default one.
    if (board.device.startsWith("qemu:")) {
        // Drops the five characters of "qemu:", so "qemu:abc" gives machine "abc" and device
        // "qemu"; any other name leaves the machine at its default.
        board.machine = board.device.mid(5);
        board.device = "qemu";
    }
    if (line.images) board.images = QString::fromLocal8Bit(line.images->c_str());
    window::with_board(settings, variante, board);
    return std::nullopt;
#else
    static_cast<void>(line);
    static_cast<void>(variante);
    QMessageBox box(QMessageBox::Critical, settings.title,
                    QString::fromUtf8("La carte n'est pas prise en charge sur ce système."), QMessageBox::Ok);
    box.exec();
    return 1;
#endif
}

} // namespace

namespace window {

// Only the last extension goes: "My.Tool.exe" gives "My.tool".
QString application_title(const QString& program_file) {
    const QString name = QFileInfo(program_file).completeBaseName();
    return name.left(1) + name.mid(1).toLower();
}

// Unlike the title, keeps the case of the file's name.
QString desktop_file_name(const QString& program_file) {
    return QString::fromUtf8(PAVENOR_DESKTOP_PREFIX) + QFileInfo(program_file).completeBaseName();
}

QString sound_folder() {
    // cleanPath folds ".." by text alone, without looking at the disk: "/opt/bin/../sounds"
    // becomes "/opt/sounds".
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + '/' +
                           QString::fromUtf8(PAVENOR_SOUND_FOLDER));
}

int run_window(const keypad::Variante& variante, const Disposition& disposition,
               const Settings& settings) {
    // Declared before the window so as to be destroyed after it: the window's destructor still
    // reaches into these files to clear their failure callbacks.
    std::optional<SessionFiles> files;
    std::unique_ptr<TPavenor> pavenor;
    try {
        // A copy, as the caller's settings are const and the pointer to the files is valid only
        // during this call.
        Settings opened = settings;
        const SessionPaths& paths = settings.session;
        if (!paths.record.isEmpty() || !paths.trace.isEmpty() || !paths.play.isEmpty())
            opened.files = &files.emplace(paths, variante, settings.title, settings.board_name);
        pavenor = std::make_unique<TPavenor>(variante, disposition, opened);
    } catch (const SessionFileError& error) {
        QMessageBox box(QMessageBox::Critical, settings.title,
                        with_period(QString::fromUtf8(error.what())), QMessageBox::Ok);
        // Keeps Qt from reading a "<" in the message as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 1;
    } catch (const EMCIDeviceError& error) {
        // Nothing catches this in the window: the program ends before showing it.
        QMessageBox box(QMessageBox::Critical, QString::fromUtf8("Erreur d'application"),
                        "EMCIDeviceError : " + with_period(QString::fromUtf8(error.what())),
                        QMessageBox::Ok);
        box.exec();
        return 1;
    } catch (const BoardError& error) {
        QMessageBox box(QMessageBox::Critical, settings.title,
                        with_period(QString::fromUtf8(error.what())), QMessageBox::Ok);
        box.exec();
        return 1;
    }
    // The window ignores its close event and turns it into a quit action, so this signal, not the
    // closing, ends the loop.
    QObject::connect(pavenor.get(), &TPavenor::quitRequested, qApp,
                     [] { QCoreApplication::exit(0); });
    QObject::connect(pavenor.get(), &TPavenor::boardFailed, qApp,
                     [] { QCoreApplication::exit(1); });
    pavenor->show();
    return QApplication::exec();
}

int run_program(int argc, char** argv, const keypad::Variante& variante,
                const Disposition& disposition) {
    CommandLine line;
    if (const std::optional<int> status = read_command_line(argc, argv, line)) return *status;
    const std::string name = program_name(argc, argv);
    // Comes before QApplication, which would abort without a display and which removes from argv
    // the options it knows, -platform among them.
    if (const std::vector<std::string> problems = display_problems(argc, argv); !problems.empty()) {
        for (const std::string& problem : problems)
            std::fprintf(stderr, "%s : %s.\n", name.c_str(), problem.c_str());
        std::fprintf(stderr, "Lancez le programme dans une session graphique, ou sans écran avec "
                             "QT_QPA_PLATFORM=offscreen.\n");
        return 1;
    }
    // Covers the QApplication constructor alone, for a failure that the display check did not
    // foresee.
    turn_startup_aborts_into_messages(name);
    QApplication app(argc, argv);
    restore_message_handler();
    const QString title = application_title(QCoreApplication::applicationFilePath());
    QCoreApplication::setApplicationName(title);
    // Wayland matches the window to its launcher by this id; X11 by WM_CLASS.
    QGuiApplication::setDesktopFileName(desktop_file_name(QCoreApplication::applicationFilePath()));
    Settings settings;
    settings.title = title;
    settings.sound_folder = sound_folder();
    // An option left empty stays an empty path, which run_window takes as no file.
    settings.session = {QFile::decodeName(line.record.c_str()),
                        QFile::decodeName(line.trace.c_str()),
                        QFile::decodeName(line.play.c_str())};
    if (!line.board.empty()) {
        // No status means that the board is set and the start goes on.
        if (const std::optional<int> status = attach_board(line, variante, settings)) return *status;
        end_on_signals();
    }
    return run_window(variante, disposition, settings);
}

} // namespace window
