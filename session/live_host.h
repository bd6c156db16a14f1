// Live mode on a board: each line that comes over the link is an event that
// happens when it arrives, Tempo ticks on the board's clock in real time, and
// every output line carries the board's time since the session began. A cue
// is played by the panel at the other end, which answers it (LINK.md). The
// ticks that fell due come first, one by one, before the next line. A tick
// only counts, but the one that ends a lockout's wait: the board wakes for
// that one, and sleeps through the others.
//
// Heap-free, written against a Port: it runs the same on the board and on a
// test's virtual clock.
#pragma once

#include "keypad/keypad.h"
#include "session/link.h"
#include "session/link_reader.h"
#include "session/port.h"
#include "session/script_host.h"

#include <cstdint>
#include <string_view>

namespace session {

class LiveHost final : public OutputHost {
  public:
    // How long the panel has to answer a cue before it counts as failed.
    static constexpr std::int64_t answer_ms = 1000;
    // How long a failed cue's box may stay up: a person closes it, a dead panel never does.
    static constexpr std::int64_t box_ms = 600'000;

    // `panel`: a panel answers the cues; without one each counts as played at once.
    LiveHost(const keypad::Variante& variante, Port& port, LinkReader& reader, bool panel);

    // Until "end", or the program quits, or a wait can no longer end.
    void run();
    // After a quit: reads and drops the session's input up to "end", still
    // answering pings.
    void skip_rest();

  private:
    std::int64_t stamp() const override { return port_.now_ms() - epoch_; }
    void engine_relay(bool on) override { port_.engine_relay(on); }

    void start_tempo() override;
    void stop_tempo() override { tempo_ = false; }
    bool Bip(int n) override;
    bool process_pending_events() override;
    void release_mouse() override;
    void report_error(int n) override;

    bool tick_due() const { return tempo_ && stamp() >= next_tick_; }
    void tick();
    bool handle_next(bool in_wait);
    LinkReader::Got after_end(std::string_view& line);
    void handle(std::string_view line);
    [[gnu::noinline]] bool event(std::string_view line, Action& action);
    bool await(int cue, bool box);
    bool answers(const link::LiveLine& line, int cue, bool box) const;
    void set_aside(LinkReader::Got got, std::string_view line);

    Port& port_;
    LinkReader& reader_;
    Deferred deferred_;
    std::int64_t epoch_; // the board's time when the session began
    std::int64_t next_tick_ = 0;
    bool tempo_ = false;
    bool panel_;
    bool end_read_ = false;  // "end" read, maybe set aside: after it only a ping is this session's
    bool next_held_ = false; // the next session's first line, left in the reader
    bool reader_held_ = false; // a line that did not fit aside waits in the reader
};

} // namespace session
