#include "session/board_panel.h"

#include "session/text.h"
#include "session/boards.h"

#include <utility>

namespace session {

using Ms = BoardPanel::Ms;
using Event = BoardDriver::Event;
using link::Word;

namespace {

// A live board that sends more than this for a few seconds runs away: a
// serial port at 115,200 baud carries 11,520 bytes a second. A script's
// board is not watched so: any line outside the link already ends its run,
// and QEMU plays a script as fast as it can.
constexpr std::size_t flood_bytes_per_second = 64 * 1024;
// Events kept while a box holds the program; then the board is read no more.
constexpr std::size_t most_events_kept = 256;
// The program's input held for the board before the program reads no more.
constexpr std::size_t most_input_held = 1024;

const keypad::Variante& variante_of(int number) {
    const keypad::Variante* v = keypad::variante(std::string(1, char('0' + number)));
    return v ? *v : keypad::variante_2;
}

} // namespace

std::string echoed(std::string_view bytes, std::size_t characters, bool escaped_already) {
    TextBuffer<1024> text;
    return std::string(text.echo(bytes, characters, escaped_already).view());
}

std::string duration(std::int64_t ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

BoardPanel::Settings BoardPanel::Settings::window(int variant) {
    return tool(variant, true, true);
}

BoardPanel::Settings BoardPanel::Settings::tool(int variant, bool live, bool panel) {
    Settings s;
    s.variant = variant;
    s.header = {.live = live, .noack = live && !panel};
    return s;
}

namespace {

BoardDriver::Settings driving(const BoardPanel::Settings& settings,
                              std::function<void(bool, std::string_view)> traffic) {
    BoardDriver::Settings s = settings;
    s.flood_bytes_per_second = settings.header.live ? flood_bytes_per_second : 0;
    s.traffic = std::move(traffic);
    return s;
}

} // namespace

BoardPanel::BoardPanel(const Settings& settings, keypad::Host* host, Listener& listener, Ms now)
    : settings_(settings), variante_(variante_of(settings.variant)), host_(host), listener_(listener),
      driver_(driving(settings, [this](bool sent, std::string_view line) { traffic(sent, line); }),
          now) {
    after(now);
}

void BoardPanel::keep_time(std::function<void(const Action&)> placed) {
    clock_ = std::make_unique<BoardClock>(variante_);
    clock_->placed = std::move(placed);
}

// --- the program's events ---

void BoardPanel::event(const Action& action, Ms now) {
    if (action.kind == Kind::quit && !started_ && !failed_) {
        // Nothing runs on the board yet: nothing to wait for.
        ended_ = true;
        if (host_) host_->end_program();
        return;
    }
    if (!started_ || quit_ || over()) return;
    TextBuffer<link::max_line_bytes + 2> line;
    link::encode_event(action, line);
    if (clock_) clock_->handing(std::exchange(script_ms_, std::nullopt));
    send(line.view(), true, now);
}

void BoardPanel::field_edited(keypad::Champ champ, Ms now) {
    if (!started_ || quit_ || over()) return;
    TextBuffer<16> line;
    link::encode_edited(champ, line);
    send(line.view(), false, now);
}

void BoardPanel::input(std::string_view bytes, Ms now) {
    input_.feed(bytes);
    std::string_view line;
    LineFramer::Got got;
    while ((got = input_.next(line)) != LineFramer::Got::nothing) {
        // A line too long for the board goes as one it refuses the same way.
        if (got == LineFramer::Got::too_long)
            input_line(std::string(link::max_line_bytes + 1, ' '), now);
        else
            input_line(line, now);
    }
    after(now);
}

void BoardPanel::input_line(std::string_view line, Ms now) {
    if (!over()) driver_.send(line, now);
}

// The end of the input ends the session, with its last line if unterminated.
void BoardPanel::input_ended(Ms now) {
    if (input_.pending() > 0) input("\n", now);
    finish(now);
}

void BoardPanel::script(const Action& action, Ms now) {
    TextBuffer<decimal_max + link::max_line_bytes + 3> line;
    link::encode_script_line(action, line);
    driver_.send_script(line.view(), action.ms, now);
    after(now);
}

void BoardPanel::finish(Ms now) {
    finished_ = true;
    driver_.finish(now);
    after(now);
}

void BoardPanel::reset(Ms now) {
    started_ = quit_ = finished_ = ended_ = false;
    driver_.reset(now);
    after(now);
}

void BoardPanel::ping(Ms now) {
    driver_.send(link::ping, now);
    after(now);
}

// An event line `timed` has the clock's ping before it, so that the board's
// lines after the answer come after it read the line.
void BoardPanel::send(std::string_view line, bool timed, Ms now) {
    if (timed && clock_) {
        pinging_ = true;
        driver_.send(link::ping, now);
        pinging_ = false;
    }
    driver_.send(line, now);
    after(now);
}

void BoardPanel::traffic(bool sent, std::string_view line) {
    listener_.traffic(sent, line);
    if (!sent || !clock_) return;
    if (pinging_) clock_->pinged();
    else clock_->sent(line);
}

// --- the board ---

void BoardPanel::received(std::string_view bytes, Ms now) {
    driver_.received(bytes, now);
    after(now);
}

void BoardPanel::closed(Ms now, int error) {
    error_ = error;
    driver_.closed(now);
    after(now);
}

void BoardPanel::unwritable(int error) {
    Failure failure;
    failure.why = Failure::Why::unwritable;
    failure.error = error;
    fail(std::move(failure));
}

void BoardPanel::progress(Ms now) {
    driver_.progress(now);
}

void BoardPanel::tick(Ms now) {
    driver_.tick(now);
    after(now);
}

bool BoardPanel::wants_bytes() const {
    return !over() && !(dispatching_ && driver_.events_waiting() >= most_events_kept);
}

bool BoardPanel::wants_input() const {
    return !over() && !finished_ && driver_.held() < most_input_held;
}

// After each call of the driver: the ping the clock owes, then what the
// driver told.
void BoardPanel::after(Ms now) {
    if (over()) return;
    if (clock_ && clock_->owes_ping()) {
        pinging_ = true;
        driver_.send(link::ping, now);
        pinging_ = false;
    }
    dispatch(now);
}

// In order, one at a time: an event whose handling opens a box waits for it,
// and those that come meanwhile wait their turn.
void BoardPanel::dispatch(Ms now) {
    if (dispatching_) return;
    dispatching_ = true;
    Event event;
    while (!over() && driver_.next_event(event))
        handle(event, now);
    dispatching_ = false;
}

void BoardPanel::handle(const Event& event, Ms now) {
    using K = Event::Kind;
    const bool script = !settings_.header.live;
    switch (event.kind) {
    case K::started:
        started_ = true;
        listener_.started();
        return;
    case K::line: return session_line(event, now);
    case K::early:
        // A board on a serial port may be in a session before its reset, or
        // garbled at it; QEMU's board has just started.
        return settings_.wire == Wire::emulated ? fail(Failure::Why::wrong_start, event.line)
                                                : warn(Warning::Why::early, event.line);
    // A script's output must be keypad-replay's: a line lost would make it lie.
    case K::garbage:
        return script ? fail(Failure::Why::unreadable, event.line) : warn(Warning::Why::unreadable, event.line);
    case K::too_long: return script ? fail(Failure::Why::unreadable) : warn(Warning::Why::too_long);
    case K::lag: return listener_.lagging(event.lag, event.worst);
    case K::dropped: return warn(Warning::Why::input_dropped, {}, event.number);
    case K::failed: return from_driver(event);
    }
}

void BoardPanel::from_driver(const Event& event) {
    using F = BoardDriver::Failure;
    using W = Failure::Why;
    Failure failure;
    failure.number = event.number;
    failure.line = event.line;
    switch (event.failure) {
    case F::not_started: failure.why = W::not_started; break;
    case F::other_variant: failure.why = W::other_variant; break;
    case F::restarted: failure.why = W::restarted; break;
    case F::fault: failure.why = W::fault; break;
    case F::silent: failure.why = W::silent; break;
    case F::flood: failure.why = W::flood; break;
    case F::ended:
        failure.why = W::ended;
        failure.error = error_;
        break;
    case F::older_firmware: failure.why = W::older_firmware; break;
    }
    fail(std::move(failure));
}

void BoardPanel::session_line(const Event& event, Ms now) {
    if (quit_ && host_) return; // what the board says after quit concerns nobody
    const link::BoardLine board = event.board();
    if (clock_) clock_->received(board);
    switch (board.word) {
    case Word::quit: quit_ = true; break;
    case Word::done: return board_done(now);
    case Word::locked:
        if (!finished_) return fail(Failure::Why::locked, event.line);
        break;
    case Word::cost: {
        const std::uint32_t hz = settings_.clock_hz;
        listener_.cost({board.text, board.calls, boards::instructions(board.cycles, board.calls, hz),
                        boards::instructions(board.max, 1, hz)});
        return;
    }
    case Word::received: return warn(Warning::Why::lost_bytes, board.text);
    case Word::error:
        // A script's lines were all checked before they went.
        if (!settings_.header.live) return fail(Failure::Why::refused, event.line);
        break;
    default: break;
    }
    listener_.line(event);
    if (host_ && !to_host(event, board, now)) warn(Warning::Why::unexpected, event.line);
}

// One line of the live session, drawn as the keypad of this process would
// draw it; false for a line that shows nothing on a panel.
bool BoardPanel::to_host(const Event& event, const link::BoardLine& board, Ms now) {
    switch (board.word) {
    case Word::edit1: host_->show_text(keypad::Champ::Edit1, board.text); return true;
    case Word::edit2: host_->show_text(keypad::Champ::Edit2, board.text); return true;
    case Word::image2_shown:
    case Word::image2_hidden: host_->show_image2(board.word == Word::image2_shown); return true;
    case Word::cue: {
        const int n = int(board.number);
        TextBuffer<16> answer;
        link::encode_answer(n, host_->Bip(n) ? link::Answer::ok : link::Answer::failed, answer);
        send(answer.view(), false, now);
        return true;
    }
    case Word::cue_failed: cue_failed(event, int(board.number), now); return true;
    case Word::release_mouse:
        // The board's failed run after a left press takes the mouse from the key.
        host_->release_mouse();
        return true;
    case Word::quit:
        // A board on a serial port then reads and drops input up to "end",
        // and waits for the next panel.
        finish(now);
        if (clock_) clock_->close();
        host_->end_program();
        return true;
    case Word::pong: return true; // the clock's
    case Word::locked: return true; // after the program ended the input: nothing to show
    case Word::error:
        warn(Warning::Why::board_error, board.text);
        return true;
    default: return false;
    }
}

// The board failed a cue: the error box says why, then the board's step goes
// on once the box is closed, as the window's own does.
void BoardPanel::cue_failed(const Event& event, int n, Ms now) {
    listener_.cue_failed(n, event.cue_failure);
    host_->report_error(n);
    if (over()) return;
    TextBuffer<16> answer;
    link::encode_answer(n, link::Answer::shown, answer);
    send(answer.view(), false, now);
}

// "done" ends the session the program ended, or the board's own after quit;
// any other is the board's doing.
void BoardPanel::board_done(Ms now) {
    if (!finished_ && !quit_) return fail(Failure::Why::done);
    if (!finished_) driver_.finish(now); // the board reads and drops input up to "end"
    finished_ = true;
    ended_ = true;
    if (clock_) clock_->close();
    listener_.ended();
}

void BoardPanel::warn(Warning::Why why, std::string_view line, std::int64_t number) {
    listener_.warned({why, std::string(line), number});
}

void BoardPanel::fail(Failure::Why why, std::string_view line, std::int64_t number) {
    Failure failure;
    failure.why = why;
    failure.line = line;
    failure.number = number;
    fail(std::move(failure));
}

void BoardPanel::fail(Failure failure) {
    if (over()) return;
    failed_ = true;
    driver_.stop();
    if (clock_) clock_->close();
    listener_.failed(failure);
}

} // namespace session
