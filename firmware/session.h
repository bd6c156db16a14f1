// A session: one script or one live run, from its header line to its end.
#pragma once

#include "firmware/line_reader.h"

#include <cstdint>

namespace fw_session {

struct Options {
    bool state = false; // the state record at the end
    bool stack = false; // "stack N" at the end
    bool cost = false;  // "cost ..." at the end
    bool noack = false; // live: no panel answers the cues; each counts as played
};

// Processor cycles spent in the keypad, per call of one kind.
// A call that would take the sum past 32 bits is left out, so the mean stays right.
struct Cost {
    std::uint32_t calls = 0, cycles = 0, max = 0;
    void add(std::uint64_t spent) {
        const auto part = static_cast<std::uint32_t>(spent);
        if (cycles > UINT32_MAX - part) return;
        ++calls;
        cycles += part;
        if (part > max) max = part;
    }
};
inline Cost tick_cost, release_cost;

// Where a session's objects live: in static memory rather than on the stack, so
// that the stack holds only calls and the two modes share the place.
alignas(8) inline unsigned char storage[376]; // the larger mode's objects, checked where they are made

// Plays the script that follows the header, up to the line "end".
void scripted(LineReader& reader, const Options& options);
// Takes events as they come, up to "end".
void live(LineReader& reader, const Options& options);

// "state ..." and "stack N" as asked, then "done".
void finish(const keypad::Keypad& keypad, const Options& options);

} // namespace fw_session
