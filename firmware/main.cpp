// The keypad on a board: its serial port carries a header line choosing the
// mode, then a script or live events (LINK.md). Everything above the port, the
// clock and the pins is the session layer's, which runs the same on the
// desktop against a test's port.

#include "firmware/board.h"
#include "firmware/irq.h"
#include "firmware/serial.h"
#include "session/board_session.h"

#include <new>

namespace {

class UartPort final : public session::link::Sink {
  public:
    bool read(char& byte) {
        reset_if_asked();
        return serial::read(byte);
    }
    void write(std::string_view bytes) override { serial::write(bytes); }
    session::BoardMs now_ms() { return board::now_ms(); }
    bool sleep_until(session::BoardMs ms, bool or_input) {
        board::sleep_until(ms, or_input);
        reset_if_asked();
        return true;
    }
    void engine_relay(bool on) { board::engine_relay(on); }
    void buzzer_cue(int n) { board::buzzer_cue(n); }
    // Measuring images only (PAVENOR_MEASURE): the others never ask.
    std::uint32_t cycles() { return PAVENOR_MEASURE ? board::cycles() : 0; }
    // Held across the keypad's work, which no scope of ours encloses.
    void hold_interrupts(bool held) {
        if (!PAVENOR_MEASURE) return;
        if (held) held_primask_ = irq::disable();
        else irq::restore(held_primask_);
    }
    std::size_t deepest_stack() { return PAVENOR_MEASURE ? board::deepest_stack() : 0; }
    session::ReceiveErrors receive_errors() { return serial::errors(); }

  private:
    // Between two lines of the board's, as it reads or sleeps.
    static void reset_if_asked() {
        if (serial::reset_arrived()) board::reset();
    }

    std::uint32_t held_primask_ = 0;
};

UartPort port;
// Made in main, once the board runs, without a static's guard.
alignas(session::Board<UartPort>) unsigned char board_storage[sizeof(session::Board<UartPort>)];

} // namespace

int main() {
    board::init();
    board::engine_relay(false);
    // A damaged copy must not pass for the keypad.
    if (!board::image_whole()) board::halt(session::link::Fault::damaged_image);
    auto& keypad_board = *new (board_storage) session::Board<UartPort>(port, board::variante());
    keypad_board.start();
    for (;;)
        keypad_board.run_session();
}
