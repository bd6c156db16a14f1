// For the tests: what keypad-replay prints for a script, its state record
// after it (--state).
#pragma once

#include "session/replay_host.h"
#include "session/script.h"

#include <sstream>
#include <string>
#include <vector>

namespace session {

inline std::string replayed(const keypad::Variante& variante, const std::vector<Action>& actions) {
    std::ostringstream out;
    ReplayHost host(variante, out);
    ActionList list(actions);
    host.run(list);
    host.write_state();
    return out.str();
}

inline std::string replayed(const keypad::Variante& variante, const std::string& script) {
    return replayed(variante, parse_script(script, variante));
}

} // namespace session
