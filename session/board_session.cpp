#include "session/board_session.h"

#include <new>

namespace session {

using Got = LinkReader::Got;

void Cost::add(std::uint32_t spent) {
    const std::uint32_t part = spent;
    if (cycles > UINT32_MAX - part) return;
    ++calls;
    cycles += part;
    if (part > max) max = part;
}

bool LinkScript::next(Action& action) {
    while (!ended_) {
        std::string_view line;
        ++line_number_;
        const Got got = reader_.wait(line);
        if (got == Got::too_long) {
            out_.line_error(previous_ms_, line_number_, link::Complaint::line_too_long);
            continue;
        }
        if (got == Got::nothing || line == link::end) {
            ended_ = true;
            break;
        }
        const LineResult result = parse_line(line, previous_ms_, variante_, action);
        if (result.problem == LineProblem::none) {
            previous_ms_ = action.ms;
            return true;
        }
        if (result.problem != LineProblem::ignored)
            out_.line_error(previous_ms_, line_number_, link::Complaint::not_understood);
    }
    return false;
}

void LinkScript::skip_rest() {
    Action action;
    while (next(action)) {
    }
}

// A longer pause is cut: nothing can happen in it, and the board would
// otherwise sleep through it a few hundred milliseconds at a time.
void BoardScript::moment(std::int64_t ms) {
    const std::int64_t ahead = epoch_ + ms - port_.now_ms();
    if (ahead > link::max_pause_ms) epoch_ -= ahead - link::max_pause_ms;
    // The next lines wait in the link: they are not due yet.
    reader_.sleep_until(epoch_ + ms);
}

// Measured with interrupts held off, so that none that happens to fall inside counts.
void BoardScript::work_starts() {
    if (!PAVENOR_MEASURE || !measure_) return;
    port_.hold_interrupts(true);
    start_ = port_.cycles();
}

void BoardScript::work_ends(Work what) {
    if (!PAVENOR_MEASURE || !measure_) return;
    // A wrap of the count in between is no harm: the difference is taken modulo 2^32.
    (what == Work::ticks ? tick_cost : release_cost).add(port_.cycles() - start_);
    port_.hold_interrupts(false);
}

Board::Board(Port& port, const keypad::Variante& variante)
    : port_(port), variante_(variante), out_(port), reader_(port) {}

void Board::start() {
    out_.ready(variante_.numero);
}

bool Board::run_session() {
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

void Board::script(const link::Header& header) {
    auto* session = new (session_) Scripted(reader_, out_, variante_, port_, header.cost);
    session->host.run(session->script);
    const Cost costs[] = {session->host.tick_cost, session->host.release_cost};
    finish(session->host, header, PAVENOR_MEASURE && header.cost ? costs : nullptr);
    session->script.skip_rest();
    session->~Scripted();
}

void Board::live(const link::Header& header) {
    auto* host = new (session_) LiveHost(variante_, port_, reader_, !header.noack);
    host->run();
    finish(*host, header, nullptr);
    host->skip_rest();
    host->~LiveHost();
}

// "state ...", "cost ...", "stack N" as asked, the receiver's errors if any, then "done".
void Board::finish(OutputHost& host, const link::Header& header, const Cost* costs) {
    if (header.state) host.write_state();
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
