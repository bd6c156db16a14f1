// libFuzzer target: a live session of the board, fed any lines at any moments
// through a port on a virtual clock: events, a panel's answers right and
// wrong, pings, garbage, overlong lines, and bytes split anywhere. Whatever
// comes, the board never sleeps with bytes unread, reads every byte up to the
// session's "end", answers every ping, and ends the session.
//
// Input: byte 0 picks the receive ring's size and the variant; then each item
// is [what][delay]: `what` picks a line (below) or a raw piece, `delay` the
// milliseconds since the previous item (10 ms a step, seconds past 200).

#include "session/board_session.h"
#include "session/fake_port.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view lines[] = {
    "press 1", "press 3 right", "press V middle", "press 2", "release", "release", "release",
    "type 3", "type", "type é", "stop", "quit", "sound off", "sound on", "idle", "edited edit1",
    "edited edit2", "ack 1 ok", "ack 1 failed", "ack 1 shown", "ack 2 ok", "ack 2 shown",
    "ack 3 ok", "ack 3 shown", "ack 9 ok", "bogus", "press", "press 9", "press  1", "sound",
    "live", "end ",
};
constexpr std::string_view ping = "ping";

std::int64_t delay_ms(std::uint8_t b) {
    return b < 200 ? b * 10 : (b - 199) * 1000;
}

void fail(const char* why, const std::string& output) {
    std::fprintf(stderr, "board_link_fuzzer: %s\n--- output ---\n%s\n", why, output.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t ring = std::size_t{4} << (data[0] & 3);
    const keypad::Variante& variante = data[0] & 4 ? keypad::variante_1 : keypad::variante_2;
    session::FakePort port(ring);
    session::Board board(port, variante);
    board.start();
    port.send(0, data[0] & 8 ? "live noack\n" : "live\n");
    std::int64_t ms = 0;
    int pings = 0;
    bool line_start = true; // a ping after an unended piece is not a ping
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        ms += delay_ms(data[i + 1]);
        const std::uint8_t what = data[i];
        std::string piece;
        if (what < 128) {
            piece = std::string(lines[what % std::size(lines)]) + (what & 64 ? "\r\n" : "\n");
        } else if (what < 160) {
            piece = std::string(ping) + '\n';
            if (line_start) ++pings;
        } else if (what < 176) {
            piece = std::string(200 + (what - 160) * 8, 'x') + '\n'; // about the link's bound
        } else {
            // Raw bytes, a line split anywhere, or no line end at all.
            piece = std::string(1, static_cast<char>(what & 0x3F)) + (what & 0x40 ? "" : "\n");
        }
        port.send(ms, piece);
        line_start = piece.back() == '\n';
    }
    // A line that was never ended is ended here, then the session is.
    port.send(ms, "\nend\n");
    if (!board.run_session()) fail("no session ran", port.output());
    if (port.stalled()) fail("the board slept for ever with bytes unread", port.output());
    if (port.unread() != 0) fail("bytes sent before the end were left unread", port.output());
    int pongs = 0;
    for (std::size_t at = 0; (at = port.output().find(" pong\n", at)) != std::string::npos; ++at)
        ++pongs;
    if (pongs != pings) fail("a ping went unanswered", port.output());
    // After a quit, "done" comes at once and the rest is read up to "end".
    if (port.output().find("\ndone\n") == std::string::npos) fail("the session did not end", port.output());
    return 0;
}
