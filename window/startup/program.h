// The program entry shared by the three programs: one application, one
// keypad window, its event loop, and the end of the program.
#pragma once

#include "keypad/keypad.h"
#include "window/disposition.h"
#include "window/tpavenor.h"

#include <QString>

namespace window {

// The program file's name without its extension, its first letter as it is and
// the rest lower case: "scooter" stays "scooter", "PAVENOR_1.EXE" gives "Pavenor_1".
// It is also the window's X11 class (WM_CLASS), which the desktop entries name.
QString application_title(const QString& program_file);

// The name of the program's desktop entry, without ".desktop":
// "/usr/bin/scooter" gives "io.github.pavenor.scooter".
QString desktop_file_name(const QString& program_file);

// The folder of the sound cues, found from the program's own folder.
QString sound_folder();

// Opens the session's files, creates the window and runs the event loop until
// the program ends; returns the exit status. A file that cannot be read,
// played or written is told in a box before the window opens, and the status
// is 1. Needs a QApplication.
int run_window(const keypad::Variante& variante, const Disposition& disposition,
               const Settings& settings);

// The program's main: its command line (window/command_line.h), then the
// window; "--board qemu" or "--board DEVICE" makes it the board's front panel,
// --record, --trace and --play give it session files.
int run_program(int argc, char** argv, const keypad::Variante& variante,
                const Disposition& disposition);

} // namespace window
