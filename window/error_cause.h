// Why a system call failed, in French, for the window programs' messages: one
// table for the files they read and write, the serial port of a board, QEMU's
// process, and the sockets of a display. An errno it does not word is told in
// the system's own words, which follow the user's language.
//
// Qt-free, for the display's check before Qt starts and the sound player.
#pragma once

#include <string>

namespace window {

// What the failed call tried to reach: a few causes are worded after it.
enum class Reached { file, serial_port, socket };

// The cause, in UTF-8, without a final period: "accès refusé".
std::string error_cause(int error_number, Reached reached = Reached::file);

} // namespace window
