// libFuzzer target: the desktop's panel of a board (session/board_panel.h),
// the other end of the link fuzzer (board_link). Byte 0's low bit picks what
// it faces:
//
// - 0: any bytes from a board at any moments, mixed with the program's
//   events and input lines, ticks, resets and a link that closes; with a host
//   that plays the cues (the window's) or without (keypad-board's). The panel
//   must never send anything but whole lines of the link, never ask to be
//   called at a moment gone by, and after a failure send, tell and show
//   nothing more.
// - 1: the board's own session code on a fake link, on one virtual clock, fed
//   timed user actions (fuzz/events.h) through the panel as the window feeds
//   them, the window's host playing every cue and closing every box at once;
//   live, or a script, over QEMU's pipe or a serial line that loses what the
//   board cannot take (a script always so). The board must never refuse a
//   line, lose a byte nor fail a cue, the panel never fail, and a script's
//   lines must be keypad-replay's.

#include "fuzz/events.h"
#include "session/board_panel.h"
#include "session/linked_board.h"
#include "session/replayed.h"
#include "session/script.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using session::BoardPanel;
using Ms = BoardPanel::Ms;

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

// A host and a listener that tell when anything reaches them after a failure.
class Watched final : public keypad::Host, public BoardPanel::Listener {
  public:
    bool gone = false; // the panel failed
    bool cues_fail = false;

    void failed(const BoardPanel::Failure&) override {
        told("a second failure");
        gone = true;
    }
    void started() override { told("a start"); }
    void line(const session::BoardDriver::Event& e) override { told(e.line); }
    void warned(const BoardPanel::Warning& w) override { told(w.line); }
    void ended() override { told("an end"); }
    void show_text(keypad::Champ, std::string_view text) override { told(text); }
    void show_image2(bool) override { told("the dashboard"); }
    bool Bip(int) override {
        told("a cue");
        return !cues_fail;
    }
    void report_error(int) override { told("a box"); }
    void end_program() override { told("the program's end"); }
    void release_mouse() override {}
    void start_tempo() override {}
    void stop_tempo() override {}
    bool process_pending_events() override { return false; }

  private:
    void told(std::string_view what) const {
        if (gone) fail("told after a failure", std::string(what));
    }
};

session::Action event_of(std::uint8_t arg) {
    session::Action action;
    const session::Kind kinds[] = {session::Kind::press, session::Kind::release, session::Kind::type,
                                   session::Kind::stop, session::Kind::quit};
    action.kind = kinds[arg % std::size(kinds)];
    action.key = &keypad::variante_2.touches[arg % keypad::variante_2.touches.size()];
    action.text = "12";
    return action;
}

void any_bytes(const std::uint8_t* data, std::size_t size) {
    const bool window = data[0] & 32;
    BoardPanel::Settings s = window ? BoardPanel::Settings::window(2)
                                    : BoardPanel::Settings::tool(2, data[0] & 2, !(data[0] & 4));
    s.wire = data[0] & 8 ? BoardPanel::Wire::serial : BoardPanel::Wire::emulated;
    const bool live = s.header.live;
    Watched watched;
    watched.cues_fail = data[0] & 16;
    BoardPanel panel(s, window ? &watched : nullptr, watched, 0);
    Ms now = 0;
    for (std::size_t i = 1; i + 2 < size; i += 3) {
        now += data[i + 1] < 200 ? data[i + 1] * 10 : (data[i + 1] - 199) * 1000;
        const std::uint8_t arg = data[i + 2];
        while (panel.deadline() <= now) {
            const Ms due = panel.deadline();
            panel.tick(due);
            if (panel.deadline() <= due) fail("a deadline that does not move", std::to_string(due));
        }
        switch (data[i] % 10) {
        case 0: panel.received(std::string(board_lines[arg % std::size(board_lines)]) + '\n', now); break;
        case 1: panel.received(std::string(1, char(arg)), now); break;
        case 2: panel.input(std::string(user_lines[arg % std::size(user_lines)]) + '\n', now); break;
        case 3: panel.event(event_of(arg), now); break;
        case 4: panel.finish(now); break;
        case 5: panel.reset(now); break;
        case 6: panel.closed(now); break;
        case 7: panel.progress(now); break;
        case 8: panel.input_ended(now); break;
        default: break;
        }
        check_output(panel.output(), keypad::variante_2, live);
        if (watched.gone && !panel.output().empty())
            fail("a line sent after a failure", std::string(panel.output()));
        panel.written(panel.output().size());
    }
}

// --- a panel and a board ---

void with_a_board(const std::uint8_t* data, std::size_t size) {
    const keypad::Variante& variante = data[0] & 2 ? keypad::variante_1 : keypad::variante_2;
    // A script on QEMU runs on counted instructions, its pauses taking no
    // time, which a port on a virtual clock cannot be: scripts go over a
    // serial line here, at the board's pace.
    const bool script = data[0] & 8, serial = (data[0] & 4) || script;
    const Ms delay = data[0] >> 4;
    BoardPanel::Settings s = script ? BoardPanel::Settings::tool(variante.numero, false, false)
                                    : BoardPanel::Settings::window(variante.numero);
    s.wire = serial ? BoardPanel::Wire::serial : BoardPanel::Wire::emulated;
    session::PlayingWindow window;
    session::LinkedBoard linked(variante, s, delay,
                                serial ? session::FakePort::Flow::lossy : session::FakePort::Flow::held_back, 32,
                                script ? nullptr : &window);
    const std::vector<session::Action> actions = fuzz::decode_events({data + 1, size - 1}, variante);
    for (const session::Action& action : actions) {
        if (script)
            linked.panel->script(action, 0);
        else if (action.kind != session::Kind::idle && action.kind != session::Kind::sound_off &&
                 action.kind != session::Kind::sound_on)
            linked.at(action.ms + 1000, [action, text = std::string(action.text)](BoardPanel& p, Ms now) {
                session::Action sent = action;
                sent.text = text;
                p.event(sent, now);
            });
    }
    // The end of the session once the last action's cues have surely been answered.
    const Ms end = (actions.empty() ? 0 : actions.back().ms) + 1000 + 3000;
    if (script) linked.panel->finish(0);
    else linked.at(end, [](BoardPanel& p, Ms now) { p.finish(now); });
    linked.run(end + 10 * 60'000);
    if (!linked.other.empty()) fail("the panel told of trouble with a healthy board", linked.other + linked.lines);
    if (linked.lines.find(" error ") != std::string::npos) fail("the board refused a line", linked.lines);
    if (linked.port.lost() != 0) fail("the serial line lost bytes", linked.lines);
    if (!script && linked.lines.find(" failed\n") != std::string::npos)
        fail("a cue failed that the panel played", linked.lines);
    if (script && linked.lines != session::printed(variante, actions))
        fail("a script's lines are not keypad-replay's", linked.lines + "--- replayed\n" + session::printed(variante, actions));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) with_a_board(data, size);
    else any_bytes(data, size);
    return 0;
}
