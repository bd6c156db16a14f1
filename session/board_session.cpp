/*
 * Tallies the cycles of measured calls.
 */
#include "session/board_session.h"

namespace session {

void Cost::add(std::uint32_t spent) {
    const std::uint32_t part = spent;
    // Subtracting cannot wrap as the sum could; a skipped call leaves max unchanged too.
    if (cycles > UINT32_MAX - part) return;
    ++calls;
    cycles += part;
    if (part > max) max = part;
}

} // namespace session
