// For the tests: what keypad-replay prints for a script, its state record
// after it (--state).
#pragma once

#include "session/replay_host.h"
#include "session/script.h"

#include <sstream>
#include <string>
#include <vector>

namespace session {

// What keypad-replay prints for the actions, without --state, and with it.
inline std::string printed(const keypad::Variante& variante, const std::vector<Action>& actions,
                           bool state = false) {
    std::ostringstream out;
    ReplayHost host(variante, out);
    ActionList list(actions);
    host.run(list);
    if (state) host.write_state();
    return out.str();
}

inline std::string printed(const keypad::Variante& variante, const std::string& script) {
    return printed(variante, parse_script(script, variante));
}

inline std::string replayed(const keypad::Variante& variante, const std::vector<Action>& actions) {
    return printed(variante, actions, true);
}

inline std::string replayed(const keypad::Variante& variante, const std::string& script) {
    return replayed(variante, parse_script(script, variante));
}

// What a program shows for the script: keypad-replay's lines but for a final
// "locked", which a program never shows, since it waits for its user.
inline std::string shown(const keypad::Variante& variante, const std::string& script) {
    std::string lines = printed(variante, script);
    if (lines.ends_with(" locked\n")) lines.erase(lines.rfind('\n', lines.size() - 2) + 1);
    return lines;
}

} // namespace session
