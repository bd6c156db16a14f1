// A board's life on its link: it says it is ready, then runs one session after
// another, each chosen by its header line: a script played on the board's own
// clock, or live events (LINK.md).
//
// Written against a Port, heap-free: the firmware runs it on its UART and
// clock, the tests and the fuzzer on a virtual clock.
#pragma once

#include "keypad/keypad.h"
#include "session/link.h"
#include "session/link_reader.h"
#include "session/live_host.h"
#include "session/port.h"
#include "session/script_host.h"

#include <algorithm>
#include <cstdint>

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

// The lines of a script as the board reads them, up to "end". keypad-board
// checked every line first, so a line that cannot be read is a broken link.
class LinkScript final : public ActionSource {
  public:
    LinkScript(LinkReader& reader, link::Output& out, const keypad::Variante& variante)
        : reader_(reader), out_(out), variante_(variante) {}
    bool next(Action& action) override;
    // Reads and drops what is left of the script.
    void skip_rest();

  private:
    LinkReader& reader_;
    link::Output& out_;
    const keypad::Variante& variante_;
    std::int64_t previous_ms_ = 0;
    std::uint32_t line_number_ = 0;
    bool ended_ = false;
};

// Script mode: the board sleeps until each moment of the script comes on its
// own clock, and stamps its lines with the script's time. While it sleeps
// the next lines wait in the link, unread, but a "reset" among them is seen.
class BoardScript final : public ScriptHost {
  public:
    BoardScript(const keypad::Variante& variante, Port& port, LinkReader& reader, bool measure)
        : ScriptHost(variante, port), port_(port), reader_(reader), epoch_(port.now_ms()),
          measure_(measure) {}
    Cost tick_cost, release_cost;

  private:
    void moment(std::int64_t ms) override;
    void work_starts() override;
    void work_ends(Work what) override;
    void cue_started(int n) override { port_.buzzer_cue(n); }
    void engine_relay(bool on) override { port_.engine_relay(on); }

    Port& port_;
    LinkReader& reader_;
    std::int64_t epoch_; // the board's time at the script's 0 ms
    bool measure_;
    std::uint32_t start_ = 0;
};

class Board {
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
        Scripted(LinkReader& reader, link::Output& out, const keypad::Variante& variante,
                 Port& port, bool measure)
            : script(reader, out, variante), host(variante, port, reader, measure) {}
        LinkScript script;
        BoardScript host;
    };

    Port& port_;
    const keypad::Variante& variante_;
    link::Output out_;
    LinkReader reader_;
    // The running session lives here: in static memory on the board, so that
    // the stack holds only calls.
    alignas(alignof(Scripted) > alignof(LiveHost) ? alignof(Scripted) : alignof(LiveHost))
        unsigned char session_[std::max(sizeof(Scripted), sizeof(LiveHost))];
};

} // namespace session
