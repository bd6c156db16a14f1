// Reset and exception entry, the same on every board (startup.cpp). A board
// adds its chip's interrupt vectors, after the core's, in section
// ".vectors.irq".
#pragma once

#include <initializer_list>

// For faults and the vectors of interrupts that are never enabled: prints
// "fault exception N", N the exception's number, and stops the board.
extern "C" void fault_handler();

namespace startup {

using Handler = void (*)();

// The chip's interrupt vectors, from IRQ 0 to the last one used: the handlers
// given, and fault_handler for the interrupts that are never enabled.
template <int count> struct ChipVectors {
    Handler irq[count];
};
struct Used {
    int irq;
    Handler handler;
};
template <int count> constexpr ChipVectors<count> chip_vectors(std::initializer_list<Used> used) {
    ChipVectors<count> t{};
    for (Handler& h : t.irq)
        h = fault_handler;
    for (const Used& u : used)
        t.irq[u.irq] = u.handler;
    return t;
}

} // namespace startup
