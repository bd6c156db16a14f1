// What a board gives the sessions that run on it: the link's bytes, a clock in
// milliseconds, a way to sleep, and its few pins. The firmware's port is the
// UART and the board's timer; a test's port is buffers on a virtual clock.
//
// The sessions are templates on their port, one port a build: each call to it
// is then a plain call, which the compiler may inline, where a virtual one
// would cost the board a table and an indirect call at each use. BoardPort
// says what a port has. It is also the sink of the board's lines, which the
// one writer (link::Output) shares with keypad-replay.
#pragma once

#include "session/sink.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace session {

// The board's clock: milliseconds since it started, on 32 bits, so that the
// board computes with them in single registers. The count wraps every 49.7
// days: two moments compare by their difference, and nothing a session
// waits for is more than longest_sleep away.
using BoardMs = std::uint32_t;
inline constexpr BoardMs longest_sleep = INT32_MAX; // 24.8 days
// Whether the clock at `now` has reached `moment`.
constexpr bool reached(BoardMs now, BoardMs moment) {
    return static_cast<std::int32_t>(now - moment) >= 0;
}

// Bytes the board's receiver lost or got damaged, since the board started.
struct ReceiveErrors {
    std::uint32_t overrun = 0;
    std::uint32_t framing = 0;
};

template <class P>
concept BoardPort = std::derived_from<P, link::Sink> &&
    requires(P port, char& byte, BoardMs ms, bool on, int n) {
    // Takes the oldest byte received; false when none is waiting. Never waits.
    { port.read(byte) } -> std::same_as<bool>;
    // Milliseconds since the board started.
    { port.now_ms() } -> std::same_as<BoardMs>;
    // Sleeps until now_ms() reaches ms, at most longest_sleep ahead, or until
    // a byte is waiting when `on` (or_input); returns at once when that
    // already holds. False when nothing can ever end the sleep: a test's port
    // whose input is over, never a board's.
    { port.sleep_until(ms, on) } -> std::same_as<bool>;
    // The engine's power relay: on while the dashboard picture shows.
    port.engine_relay(on);
    // The start of sound cue n, for a board with a buzzer.
    port.buzzer_cue(n);
    // A count of processor cycles that wraps, and interrupts held off while
    // the keypad's work is measured; a port with no such counter gives 0.
    { port.cycles() } -> std::same_as<std::uint32_t>;
    port.hold_interrupts(on);
    // The deepest stack in bytes since the board started, 0 when unknown.
    { port.deepest_stack() } -> std::same_as<std::size_t>;
    { port.receive_errors() } -> std::same_as<ReceiveErrors>;
    // Besides, a port restarts the board when a "reset" line arrives
    // (link::ResetWatch), as its reset button does: a board never comes back.
    // A test's port ends its input and drops all output from then on instead,
    // so that the session unwinds, and the test starts a new board.
};

} // namespace session
