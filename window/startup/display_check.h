// Before the toolkit starts: whether the display it is to use answers, so that
// a user without one gets the reason in French and status 1, and not Qt's
// abort with a core dump.
#pragma once

#include <string>
#include <vector>

namespace window {

// Why no display can be reached, one line a platform tried, following
// -platform, -display, QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY as Qt
// does; empty when one answers, or a platform needs none.
std::vector<std::string> display_problems(int argc, char** argv);

// Until restore_message_handler(): a fatal message of Qt's ends the program
// with the reason in French and status 1.
void turn_startup_aborts_into_messages(const std::string& program);
void restore_message_handler();

} // namespace window
