// What a board gives the sessions that run on it: the link's bytes, a clock in
// milliseconds, a way to sleep, and its few pins. The firmware's port is the
// UART and the board's timer; a test's port is buffers on a virtual clock.
#pragma once

#include "session/sink.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace session {

inline constexpr std::int64_t never = INT64_MAX;
// For a sleep that no byte received ends.
inline constexpr std::size_t no_input = SIZE_MAX;

// Bytes the board's receiver lost or got damaged, since the board started.
struct ReceiveErrors {
    std::uint32_t overrun = 0;
    std::uint32_t framing = 0;
};

class Port : public link::Sink {
  public:
    // Takes the oldest byte received; false when none is waiting. Never waits.
    virtual bool read(char& byte) = 0;
    // The byte `at` places after the oldest waiting, left waiting; false when
    // no more than `at` bytes wait.
    virtual bool peek(std::size_t at, char& byte) = 0;
    // Sends the bytes, waiting while the transmitter is full.
    void write(std::string_view bytes) override = 0;
    // Milliseconds since the board started.
    virtual std::int64_t now_ms() = 0;
    // Sleeps until now_ms() >= ms, or until more than `input_past` bytes wait
    // (no_input: none ends it); returns at once when that already holds. False
    // when nothing can ever end the sleep: a test's port whose input is over,
    // never a board's.
    virtual bool sleep_until(std::int64_t ms, std::size_t input_past) = 0;

    // The engine's power relay: on while the dashboard picture shows.
    virtual void engine_relay(bool on) = 0;
    // The start of sound cue n, for a board with a buzzer.
    virtual void buzzer_cue(int n) = 0;
    // A count of processor cycles that wraps, and interrupts held off while
    // the keypad's work is measured; a port with no such counter gives 0.
    virtual std::uint32_t cycles() { return 0; }
    virtual void hold_interrupts(bool held) { static_cast<void>(held); }
    // The deepest stack in bytes since the board started, 0 when unknown.
    virtual std::size_t deepest_stack() { return 0; }
    virtual ReceiveErrors receive_errors() { return {}; }
    // Restarts the board, as its reset button does; a board never comes back.
    // A test's port ends its input and drops all output from then on instead,
    // so that the session unwinds, and the test starts a new board.
    virtual void reset() = 0;

  protected:
    ~Port() = default;
};

} // namespace session
