/*
 * Carries received bytes from the interrupt through a ring to read, and sends output directly. The
 * interrupt calls pause_when_full before received, so a push finds room. The reset flag, once set,
 * stays until start-up.
 */
#include "firmware/serial.h"

#include "firmware/board.h"
#include "firmware/irq.h"
#include "session/link.h"
#include "session/ring.h"

namespace {

session::SpscRing<char, serial::ring_bytes> ring;
volatile bool paused = false; // the interrupt masked itself: the ring was full
session::ReceiveErrors counted;
char last_written = '\n'; // a line is partly written unless it is LF
session::link::ResetWatch reset_watch;
volatile bool reset_arrived_ = false;

} // namespace

namespace serial {

bool pause_when_full() {
    if (ring.size() < ring.capacity) return false;
    paused = true;
    board::serial_pause();
    return true;
}

void received(char byte) {
    ring.push(byte);
    if (reset_watch.arrived(byte)) reset_arrived_ = true;
}

bool reset_arrived() {
    return reset_arrived_;
}

void count(bool overrun, bool framing) {
    counted.overrun += overrun;
    counted.framing += framing;
}

bool read(char& byte) {
    if (!ring.pop(byte)) return false;
    // Resuming only at half empty keeps a full ring from pausing again after each byte: at
    // capacity 32, with 16 left.
    if (paused && ring.size() <= ring.capacity / 2) {
        irq::Lock lock;
        paused = false;
        board::serial_resume();
    }
    return true;
}

bool waiting() {
    return !ring.empty();
}

void write(std::string_view text) {
    for (const char c : text) {
        board::serial_put(c);
        last_written = c;
    }
}

session::ReceiveErrors errors() {
    // The interrupt adds to both counts, so the copy must not be split by it.
    irq::Lock lock;
    return counted;
}

void write_fault(session::link::Fault why, std::uint32_t exception) {
    char line[session::link::fault_bytes];
    const std::string_view fault = session::link::encode_fault(why, exception, line + sizeof line);
    // A fault can strike mid-line: the cut mark and LF end that line, so the report starts its
    // own.
    if (last_written != '\n') {
        board::serial_put(session::link::cut_line);
        board::serial_put('\n');
    }
    write(fault);
    board::serial_put('\n');
}

} // namespace serial
