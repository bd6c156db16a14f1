// Interrupts held off on a Cortex-M, one way for all the firmware: a scope
// that saves PRIMASK, masks, and puts back what it found.
#pragma once

#include <cstdint>

namespace irq {

// Masks interrupts and returns whether they were masked before.
inline std::uint32_t disable() {
    std::uint32_t primask;
    asm volatile("mrs %0, primask\n cpsid i" : "=r"(primask)::"memory");
    return primask;
}

inline void restore(std::uint32_t primask) {
    asm volatile("msr primask, %0" ::"r"(primask) : "memory");
}

class Lock {
  public:
    Lock() : primask_(disable()) {}
    ~Lock() { restore(primask_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    std::uint32_t primask_;
};

// Sleeps until an interrupt is pending; with interrupts masked it still wakes,
// and the handler runs once they are unmasked.
inline void wait_for_interrupt() {
    asm volatile("wfi");
}

} // namespace irq
