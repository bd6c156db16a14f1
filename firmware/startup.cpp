// Reset and exception entry on a Cortex-M: the core's vector table, the C++
// run-time set-up before main, and the stack's high-water mark. The chip's own
// interrupt vectors follow the core's, from the board's folder.

#include "firmware/startup.h"

#include "firmware/board.h"
#include "firmware/cortex_m.h"
#include "firmware/serial.h"
#include "session/crc32.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <bits/functexcept.h>

extern "C" {
extern std::uint32_t __data_start[], __data_end[], __data_load[];
extern std::uint32_t __bss_start[], __bss_end[];
extern std::uint32_t __stack_bottom[], __stack_top[];
extern const unsigned char __image_start[], __checksum_start[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();

int main();
void reset_handler();
void systick_handler();
}

namespace {

constexpr std::uint32_t stack_paint = 0x5AC4C0DE;

using startup::Handler;

struct CoreVectors {
    std::uint32_t* initial_sp;
    Handler core[15]; // reset .. SysTick
};

constexpr CoreVectors make_vectors() {
    CoreVectors t{__stack_top, {}};
    for (Handler& h : t.core)
        h = fault_handler;
    t.core[0] = reset_handler;
    t.core[14] = systick_handler;
    return t;
}

std::uint32_t* current_sp() {
    std::uint32_t* sp;
    asm volatile("mov %0, sp" : "=r"(sp));
    return sp;
}

} // namespace

// Placed at address 0 by the linker script: the core reads it at reset.
[[gnu::section(".vectors"), gnu::used]] extern const CoreVectors vectors = make_vectors();

extern "C" void reset_handler() {
    for (std::uint32_t *from = __data_load, *to = __data_start; to < __data_end;)
        *to++ = *from++;
    for (std::uint32_t* p = __bss_start; p < __bss_end; ++p)
        *p = 0;
    // Everything below this frame is unused yet; what main's calls overwrite is the depth.
    if (PAVENOR_MEASURE)
        for (std::uint32_t *p = __stack_bottom, *end = current_sp() - 1; p < end; ++p)
            *p = stack_paint;
    for (void (**init)() = __init_array_start; init < __init_array_end; ++init)
        (*init)();
    main();
    for (;;)
        asm volatile("wfi");
}

// No fault is expected: say which one happened, so the desktop side stops at once.
void board::halt(session::link::Fault why) {
    asm volatile("cpsid i" ::: "memory");
    std::uint32_t exception;
    asm volatile("mrs %0, ipsr" : "=r"(exception));
    serial::write_fault(why, exception & 0x1FF);
    for (;;)
        asm volatile("wfi");
}

// The reset comes within a few cycles of the write; nothing before it needs to finish.
void board::reset() {
    cortex_m::reg(cortex_m::SCB_AIRCR) = cortex_m::SCB_AIRCR_SYSRESET;
    for (;;) {
    }
}

using board::halt;
using session::link::Fault;

// A fault can come from a stack that overflowed past the bottom of RAM: the
// report takes a fresh stack at the top, as nothing returns from it.
extern "C" [[gnu::used]] void report_fault() {
    halt(Fault::exception);
}

extern "C" [[gnu::naked]] void fault_handler() {
    asm volatile("ldr r0, =__stack_top\n"
                 "mov sp, r0\n"
                 "bl report_fault\n"
                 ".ltorg");
}

// SysTick's interrupt, on the boards whose clock uses it (systick_clock.cpp,
// lm3s811evb/watchdog_clock.cpp); a fault elsewhere.
extern "C" [[gnu::weak, gnu::alias("fault_handler"), gnu::nothrow]] void systick_handler();

// Called only through a vtable slot that was never filled.
extern "C" void __cxa_pure_virtual() {
    halt(Fault::pure_virtual_call);
}

// The library's checks (a string_view's substr past its end, say) land here
// instead of in its exception code, which would bring a heap with it.
namespace std {
void __throw_out_of_range_fmt(const char*, ...) {
    halt(Fault::out_of_range);
}
void __throw_out_of_range(const char*) {
    halt(Fault::out_of_range);
}
void __throw_length_error(const char*) {
    halt(Fault::length_error);
}
void __throw_logic_error(const char*) {
    halt(Fault::logic_error);
}
} // namespace std

namespace board {

bool image_whole() {
    const auto size = static_cast<std::size_t>(__checksum_start - __image_start);
    return session::crc32(__image_start, size) == *reinterpret_cast<const std::uint32_t*>(__checksum_start);
}

std::size_t deepest_stack() {
    const std::uint32_t* p = __stack_bottom;
    while (p < __stack_top && *p == stack_paint)
        ++p;
    return static_cast<std::size_t>(__stack_top - p) * sizeof(std::uint32_t);
}

} // namespace board
