// libFuzzer target: the desktop's driver of a board's link, the other end of
// the link fuzzer (board_link). Byte 0's low bit picks what it faces:
//
// - 0: any bytes from a board at any moments, mixed with the program's lines,
//   ticks, resets and a link that closes. The driver must never send anything
//   but whole lines of the link, never ask to be called at a moment gone by,
//   and after a failure send and tell nothing more.
// - 1: the board's own session code on a fake link, on one virtual clock, fed
//   timed user actions (fuzz/events.h) through the driver as the window feeds
//   them, the panel answering every cue and closing every box at once; live,
//   or a script, over QEMU's pipe or a serial line that loses what the board
//   cannot take (a script always so). The board must never refuse a line,
//   lose a byte nor fail a cue, the driver never fail, and a script's lines
//   must be keypad-replay's.

#include "fuzz/events.h"
#include "session/board_driver.h"
#include "session/linked_board.h"
#include "session/replay_host.h"
#include "session/script.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using session::BoardDriver;
using Event = BoardDriver::Event;
using Ms = BoardDriver::Ms;

[[noreturn]] void fail(const char* why, const std::string& detail) {
    std::fprintf(stderr, "board_driver_fuzzer: %s\n--- detail ---\n%s\n", why, detail.c_str());
    std::abort();
}

// --- a driver facing anything ---

constexpr std::string_view board_lines[] = {
    "ready variant 2", "ready variant 1", "12 edit1 4", "13 cue 1", "14 cue 2 failed", "15 pong",
    "16 error 13", "17 error 14", "18 quit", "done",
    "fault 0 3", "19 edit1 ab\x18", "cost tick 1 2 3", "stack 12", "20 image2 shown", "garbage",
};
constexpr std::string_view user_lines[] = {
    "press 3", "release", "type 12", "stop", "ack 1 ok", "ack 2 failed", "ack 2 shown", "ping", "idle",
    "edited edit1", "press V right", "sound off",
};

// Every line sent must be one of the link's: the program's lines here are.
void check_output(std::string_view out, const keypad::Variante& variante, bool live) {
    while (!out.empty()) {
        const std::size_t end = out.find('\n');
        if (end == out.npos) fail("a line sent without its end", std::string(out));
        const std::string_view line = out.substr(0, end);
        out.remove_prefix(end + 1);
        session::link::Header header;
        session::Action action;
        std::int64_t ms = 0;
        const bool known = line.empty() || line == session::link::reset || session::link::decode_header(line, header) ||
                           (live && session::link::decode_live(line, variante).kind != session::link::Live::bad) ||
                           (!live && (line == session::link::end ||
                                      session::parse_line(line, ms, variante, action).problem ==
                                          session::LineProblem::none));
        if (!known) fail("a line sent that the board would refuse", std::string(line));
    }
}

void any_bytes(const std::uint8_t* data, std::size_t size) {
    BoardDriver::Settings s;
    s.variant = 2;
    s.header.live = data[0] & 2;
    s.header.noack = data[0] & 4;
    s.wire = data[0] & 8 ? BoardDriver::Wire::serial : BoardDriver::Wire::emulated;
    s.flood_bytes_per_second = data[0] & 16 ? 300 : 0;
    const bool live = s.header.live;
    BoardDriver driver(s, 0);
    Ms now = 0;
    bool failed = false;
    for (std::size_t i = 1; i + 2 < size; i += 3) {
        now += data[i + 1] < 200 ? data[i + 1] * 10 : (data[i + 1] - 199) * 1000;
        const std::uint8_t arg = data[i + 2];
        while (driver.deadline() <= now) {
            const Ms due = driver.deadline();
            driver.tick(due);
            if (driver.deadline() <= due) fail("a deadline that does not move", std::to_string(due));
        }
        switch (data[i] % 9) {
        case 0: driver.received(std::string(board_lines[arg % std::size(board_lines)]) + '\n', now); break;
        case 1: driver.received(std::string(1, char(arg)), now); break;
        case 2: driver.send(user_lines[arg % std::size(user_lines)], now); break;
        case 3: driver.send_script(std::to_string(arg * 10) + " press 3", arg * 10, now); break;
        case 4: driver.finish(now); break;
        case 5: driver.reset(now); break;
        case 6: driver.closed(now); break;
        case 7: driver.progress(now); break;
        default: break;
        }
        check_output(driver.output(), keypad::variante_2, live);
        if (failed && !driver.output().empty()) fail("a line sent after a failure", std::string(driver.output()));
        driver.written(driver.output().size());
        Event e;
        while (driver.next_event(e)) {
            if (failed) fail("an event after a failure", e.line);
            failed = e.kind == Event::Kind::failed;
        }
    }
}

// --- a driver and a board ---

std::string replayed(const keypad::Variante& variante, const std::vector<session::Action>& actions) {
    std::ostringstream out;
    session::ReplayHost host(variante, out);
    session::ActionList list(actions);
    host.run(list);
    return out.str();
}

void with_a_board(const std::uint8_t* data, std::size_t size) {
    const keypad::Variante& variante = data[0] & 2 ? keypad::variante_1 : keypad::variante_2;
    // A script on QEMU runs on counted instructions, its pauses taking no
    // time, which a port on a virtual clock cannot be: scripts go over a
    // serial line here, at the board's pace.
    const bool script = data[0] & 8, serial = (data[0] & 4) || script;
    const Ms delay = data[0] >> 4;
    BoardDriver::Settings s;
    s.variant = variante.numero;
    s.header.live = !script;
    s.wire = serial ? BoardDriver::Wire::serial : BoardDriver::Wire::emulated;
    session::LinkedBoard linked(variante, s, delay,
                                serial ? session::FakePort::Flow::lossy : session::FakePort::Flow::held_back);
    const std::vector<session::Action> actions = fuzz::decode_events({data + 1, size - 1}, variante);
    for (const session::Action& action : actions) {
        if (script) {
            linked.driver->send_script(session::format_line(action), action.ms, 0);
        } else {
            session::TextBuffer<session::link::max_line_bytes + 1> line;
            session::link::encode_event(action, line);
            linked.at(action.ms + 1000, [text = std::string(line.view())](BoardDriver& d, Ms now) {
                d.send(text, now);
            });
        }
    }
    // The end of the session once the last action's cues have surely been answered.
    const Ms end = (actions.empty() ? 0 : actions.back().ms) + 1000 + 3000;
    if (script) linked.driver->finish(0);
    else linked.at(end, [](BoardDriver& d, Ms now) { d.finish(now); });
    linked.on_event = [](const Event& e, BoardDriver& d, Ms now) {
        const session::link::BoardLine board = e.board();
        if (e.kind != Event::Kind::line) return;
        session::TextBuffer<16> answer;
        if (board.word == session::link::Word::quit) return d.finish(now);
        if (board.word == session::link::Word::cue && !d.over())
            session::link::encode_answer(int(board.number), session::link::Answer::ok, answer);
        if (board.word == session::link::Word::cue_failed)
            session::link::encode_answer(int(board.number), session::link::Answer::shown, answer);
        if (answer.size()) d.send(answer.view(), now);
    };
    linked.run(end + 10 * 60'000);
    std::string lines, other;
    for (const Event& e : linked.events) {
        if (e.kind == Event::Kind::line) lines += e.line + '\n';
        else if (e.kind != Event::Kind::started && e.kind != Event::Kind::early)
            other += "event " + std::to_string(int(e.kind)) + " failure " + std::to_string(int(e.failure)) + " " +
                     std::to_string(e.number) + ": " + e.line + '\n';
    }
    if (!other.empty()) fail("the driver told of trouble with a healthy board", other + lines);
    if (lines.find(" error ") != std::string::npos) fail("the board refused a line", lines);
    if (linked.port.lost() != 0) fail("the serial line lost bytes", lines);
    // The panel plays every cue: one fails only with the sound off.
    const bool sound_off = std::any_of(actions.begin(), actions.end(),
                                       [](const session::Action& a) { return a.kind == session::Kind::sound_off; });
    if (!script && !sound_off && lines.find(" failed\n") != std::string::npos)
        fail("a cue failed that the panel played", lines);
    if (script && lines != replayed(variante, actions) + "done\n")
        fail("a script's lines are not keypad-replay's", lines + "--- replayed\n" + replayed(variante, actions));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) with_a_board(data, size);
    else any_bytes(data, size);
    return 0;
}
