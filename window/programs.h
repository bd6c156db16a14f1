// The programs' table: each program's name, module, keypad variant and window
// layout. Written into programs.cpp by CMake from window/programs.cmake, the
// rows that also make the executables, the probes and the desktop entries.
#pragma once

#include "keypad/keypad.h"
#include "window/disposition.h"

#include <QString>
#include <span>
#include <string_view>

namespace window {

struct Programme {
    std::string_view nom;    // the program file's name
    std::string_view module; // its source file in variants/, without ".cpp"
    const keypad::Variante& variante;
    const window::Disposition& disposition;

    QString nom_qt() const { return QString::fromLatin1(nom.data(), qsizetype(nom.size())); }
    // As window::application_title gives it for the program file.
    QString titre() const;
    // As window::desktop_file_name gives it for the program file.
    QString desktop_id() const;
};

// In the rows' order; the first is the program that the soak and the install test drive.
std::span<const Programme> programmes();

// nullptr when no program has this name.
const Programme* programme(std::string_view nom);

// The main of the program named `nom`.
int run_named(int argc, char** argv, std::string_view nom);

} // namespace window
