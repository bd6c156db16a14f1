#include "session/replay_host.h"

namespace session {

// Out of line, in a file built without run-time type information as its base
// is: the class's virtual table is made here alone.
void ReplayHost::after_action() {
    if (after_each_action) after_each_action();
}

void ReplayHost::after_turn(const Turn& turn) {
    if (after_each_turn) after_each_turn(turn);
}

} // namespace session
