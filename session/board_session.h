// A board's life on its link: it says it is ready, then runs one session after
// another, each chosen by its header line: a script played on the board's own
// clock, or live events (LINK.md).
//
// Written against a port (port.h), heap-free: the firmware runs it on its UART
// and clock, the tests and the fuzzer on a virtual clock.
#pragma once

#include "keypad/keypad.h"
#include "session/link.h"
#include "session/link_reader.h"
#include "session/live_host.h"
#include "session/port.h"
#include "session/script_host.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace session {

// Processor cycles spent in the keypad, per call of one kind. A call that
// would take the sum past 32 bits is left out, so that the mean stays right.
// Whether the header's "cost" and "stack" are answered. The images for a
// board in use leave the measuring out (PAVENOR_MEASURE=0): flash is what a
// board lacks, and the figures come from measuring images of the same code.
#ifndef PAVENOR_MEASURE
#define PAVENOR_MEASURE 1
#endif

struct Cost {
    std::uint32_t calls = 0, cycles = 0, max = 0;
    void add(std::uint32_t spent);
};

// The lines of a script as the board reads them (link::decode_script_line),
// up to "end". keypad-board checked every line first, so a line that cannot
// be read is a broken link.
template <BoardPort Port> class LinkScript final : public ActionSource {
  public:
    LinkScript(LinkReader<Port>& reader, link::Output& out, const keypad::Variante& variante)
        : reader_(reader), out_(out), variante_(variante) {}
    bool next(Action& action) override;
    // Reads and drops what is left of the script.
    void skip_rest();

  private:
    LinkReader<Port>& reader_;
    link::Output& out_;
    const keypad::Variante& variante_;
    std::int64_t previous_ms_ = 0;
    std::uint32_t line_number_ = 0;
    bool ended_ = false;
};

// Script mode: the board sleeps until each moment of the script comes on its
// own clock, and stamps its lines with the script's time.
template <BoardPort Port> class BoardScript final : public ScriptHost {
  public:
    BoardScript(const keypad::Variante& variante, Port& port, bool measure)
        : ScriptHost(variante, port), port_(port), board_at_(port.now_ms()), measure_(measure) {}
    Cost tick_cost, release_cost;

  private:
    void moment(std::int64_t ms) override;
    void work_starts() override;
    void work_ends(Work what) override;
    void cue_started(int n) override { port_.buzzer_cue(n); }
    void engine_relay(bool on) override { port_.engine_relay(on); }

    Port& port_;
    // The last moment played: the script's time and the board's.
    std::int64_t script_at_ = 0;
    BoardMs board_at_;
    bool measure_;
    std::uint32_t start_ = 0;
};

template <BoardPort Port> class Board {
  public:
    Board(Port& port, const keypad::Variante& variante);
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // "ready variant N".
    void start();
    // Waits for a header, answering any other line with an error line, then
    // runs its session to "done", its input read up to "end". False when the
    // port's input is over before a header came.
    bool run_session();

  private:
    void script(const link::Header& header);
    void live(const link::Header& header);
    void finish(OutputHost& host, const link::Header& header, const Cost* costs);

    struct Scripted {
        Scripted(LinkReader<Port>& reader, link::Output& out, const keypad::Variante& variante,
                 Port& port, bool measure)
            : script(reader, out, variante), host(variante, port, measure) {}
        LinkScript<Port> script;
        BoardScript<Port> host;
    };

    Port& port_;
    const keypad::Variante& variante_;
    link::Output out_;
    LinkReader<Port> reader_;
    // The running session lives here: in static memory on the board, so that
    // the stack holds only calls.
    alignas(alignof(Scripted) > alignof(LiveHost<Port>) ? alignof(Scripted) : alignof(LiveHost<Port>))
        unsigned char session_[std::max(sizeof(Scripted), sizeof(LiveHost<Port>))];
};

template <BoardPort Port> bool LinkScript<Port>::next(Action& action) {
    while (!ended_) {
        std::string_view line;
        ++line_number_;
        const Got got = reader_.wait(line);
        if (got == Got::nothing || (got == Got::line && line == link::end)) {
            ended_ = true;
            break;
        }
        if (got == Got::line && link::decode_script_line(line, previous_ms_, variante_, action)) {
            previous_ms_ = action.ms;
            return true;
        }
        out_.line_error(previous_ms_, line_number_,
                        got == Got::line ? link::Complaint::not_understood : link::Complaint::line_too_long);
    }
    return false;
}

template <BoardPort Port> void LinkScript<Port>::skip_rest() {
    Action action;
    while (next(action)) {
    }
}

// A longer pause between two moments is cut, as the desktop's driver
// reckons it: nothing can happen in it, and the board would otherwise sleep
// through it a few hundred milliseconds at a time.
template <BoardPort Port> void BoardScript<Port>::moment(std::int64_t ms) {
    const std::int64_t gap = ms - script_at_;
    board_at_ += gap > link::max_pause_ms ? BoardMs{link::max_pause_ms} : static_cast<BoardMs>(gap);
    script_at_ = ms;
    // The next lines wait in the link: they are not due yet.
    port_.sleep_until(board_at_, false);
}

// Measured with interrupts held off, so that none that happens to fall inside counts.
template <BoardPort Port> void BoardScript<Port>::work_starts() {
    if (!PAVENOR_MEASURE || !measure_) return;
    port_.hold_interrupts(true);
    start_ = port_.cycles();
}

template <BoardPort Port> void BoardScript<Port>::work_ends(Work what) {
    if (!PAVENOR_MEASURE || !measure_) return;
    // A wrap of the count in between is no harm: the difference is taken modulo 2^32.
    (what == Work::ticks ? tick_cost : release_cost).add(port_.cycles() - start_);
    port_.hold_interrupts(false);
}

template <BoardPort Port>
Board<Port>::Board(Port& port, const keypad::Variante& variante)
    : port_(port), variante_(variante), out_(port), reader_(port) {}

template <BoardPort Port> void Board<Port>::start() {
    out_.ready(variante_.numero);
}

template <BoardPort Port> bool Board<Port>::run_session() {
    link::Header header;
    for (;;) {
        std::string_view line;
        const Got got = reader_.wait(line);
        if (got == Got::nothing) return false;
        if (got == Got::line && line.empty()) continue;
        if (got == Got::line && link::decode_header(line, header)) break;
        out_.error(port_.now_ms(), link::Complaint::not_a_header);
    }
    // Each session's keypad starts with the engine off, whatever the last one left.
    port_.engine_relay(false);
    if (header.live) live(header);
    else script(header);
    return true;
}

template <BoardPort Port> void Board<Port>::script(const link::Header& header) {
    auto* session = new (session_) Scripted(reader_, out_, variante_, port_, header.cost);
    session->host.run(session->script);
    const Cost costs[] = {session->host.tick_cost, session->host.release_cost};
    finish(session->host, header, PAVENOR_MEASURE && header.cost ? costs : nullptr);
    session->script.skip_rest();
    session->~Scripted();
}

template <BoardPort Port> void Board<Port>::live(const link::Header& header) {
    auto* host = new (session_) LiveHost<Port>(variante_, port_, reader_, !header.noack);
    host->run();
    finish(*host, header, nullptr);
    host->skip_rest();
    host->~LiveHost();
}

// "state ...", "cost ...", "stack N" as asked, the receiver's errors if any, then "done".
template <BoardPort Port> void Board<Port>::finish(OutputHost& host, const link::Header& header, const Cost* costs) {
    if (header.state) out_.state_values(host.keypad());
    if (costs) {
        out_.cost("tick", costs[0].calls, costs[0].cycles, costs[0].max);
        out_.cost("release", costs[1].calls, costs[1].cycles, costs[1].max);
    }
    if (PAVENOR_MEASURE && header.stack) out_.stack(port_.deepest_stack());
    const ReceiveErrors errors = port_.receive_errors();
    if (errors.overrun || errors.framing) out_.received(errors.overrun, errors.framing);
    out_.done();
}

} // namespace session
