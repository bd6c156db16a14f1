/*
 * Starts a program and runs its window. run_program checks that there is a display, creates the
 * QApplication and fills the Settings; run_window then builds the window and stays in the event
 * loop until quitRequested ends it. The title and the desktop id are derived from the executable's
 * file name, so renaming the executable changes both. The exit code is 1 without a display or when
 * building the window throws EMCIDeviceError.
 */
#include "window/program.h"

#include "window/media_player.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>
#include <memory>

#ifndef PAVENOR_SOUND_FOLDER
#error "PAVENOR_SOUND_FOLDER must give the sound folder relative to the program's folder"
#endif

namespace window {

// Only the last suffix is dropped before the case is changed: "SCOOTER.exe" gives "Scooter",
// "scooter.v2.exe" gives "Scooter.v2".
QString application_title(const QString& program_file) {
    const QString name = QFileInfo(program_file).completeBaseName();
    return name.left(1).toUpper() + name.mid(1).toLower();
}

QString desktop_file_name(const QString& program_file) {
    return "io.github.pavenor." + QFileInfo(program_file).completeBaseName();
}

// Needs the application object, which applicationDirPath relies on. cleanPath works on the text
// alone: "/opt/bin/../sounds" becomes "/opt/sounds" whether or not the folder exists.
QString sound_folder() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + '/' +
                           QString::fromUtf8(PAVENOR_SOUND_FOLDER));
}

int run_window(const keypad::Variante& variante, const Disposition& disposition,
               const Settings& settings) {
    std::unique_ptr<TPavenor> pavenor;
    try {
        pavenor = std::make_unique<TPavenor>(variante, disposition, settings);
    } catch (const EMCIDeviceError& error) {
        // Nothing catches this in the window: the program ends before showing it.
        QMessageBox box(QMessageBox::Critical, QString::fromUtf8("Erreur d'application"),
                        "EMCIDeviceError : " + with_period(QString::fromUtf8(error.what())),
                        QMessageBox::Ok);
        // exec runs a loop of its own, so the box works although the application's event loop has
        // not started.
        box.exec();
        return 1;
    }
    // exit only makes the exec below return 0, so the window is still destroyed normally, while
    // the caller's QApplication is alive.
    QObject::connect(pavenor.get(), &TPavenor::quitRequested, qApp,
                     [] { QCoreApplication::exit(0); });
    pavenor->show();
    return QApplication::exec();
}

int run_program(int argc, char** argv, const keypad::Variante& variante,
                const Disposition& disposition) {
    // Only X11 and Wayland desktops name their display in the environment.
    constexpr bool display_in_environment =
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        true;
#else
        false;
#endif
    // Must run before the QApplication is built, since Qt aborts the process when it cannot open a
    // display. A variable set to nothing counts as missing, and any QT_QPA_PLATFORM skips the
    // check.
    if (display_in_environment && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "%s : aucun écran disponible (ni DISPLAY ni WAYLAND_DISPLAY n'est défini).\n"
                     "Lancez le programme dans une session graphique, ou sans écran avec "
                     "QT_QPA_PLATFORM=offscreen.\n",
                     argc > 0 ? argv[0] : "pavenor");
        return 1;
    }
    QApplication app(argc, argv);
    const QString title = application_title(QCoreApplication::applicationFilePath());
    QCoreApplication::setApplicationName(title);
    // Wayland matches the window to its launcher by this id; X11 by WM_CLASS.
    QGuiApplication::setDesktopFileName(desktop_file_name(QCoreApplication::applicationFilePath()));
    Settings settings;
    settings.title = title;
    settings.sound_folder = sound_folder();
    return run_window(variante, disposition, settings);
}

} // namespace window
