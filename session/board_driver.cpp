#include "session/board_driver.h"

#include "session/boards.h"
#include "session/clock.h"
#include "session/link_reader.h"
#include "session/text.h"

#include <algorithm>
#include <string>
#include <utility>

namespace session {

using Ms = BoardDriver::Ms;
using link::Word;

namespace {

// A board on a serial port holds what it has not read yet in its receive
// ring, and a byte or so more in its UART: past that, bytes are lost. Lines
// go while what may be unread fits in the ring, less room for an answer to a
// cue ("ack 3 shown"), which goes at once.
constexpr std::size_t serial_room = boards::shipped_rx_ring_bytes - 12;
// The board's clock, reckoned from the host's, may be behind it by a crystal's
// error and a serial adapter's latency: pacing a script assumes this much.
constexpr Ms pace_margin_ms = 50;
// The least lag over this long: a line the host took late does not count.
constexpr Ms lag_window_ms = 5'000;
// A board on a serial port that said it was ready as our reset was on its
// way resets once more: the session begins once it has said nothing for this
// long.
constexpr Ms settle_ms = 250;
// Lines it holds before the program should wait.
constexpr std::size_t most_held = 64;
constexpr std::size_t output_room = 4096;

// What a line costs among the lines a board sets aside in a wait (Deferred):
// its bytes and their size, or only the size for one too long to keep.
std::size_t deferred_cost(std::string_view line) {
    return line.size() > link::max_line_bytes ? 2 : line.size() + 2;
}

// Whether the line holds only text: no control byte, valid UTF-8.
bool printable(std::string_view line) {
    while (!line.empty()) {
        const std::size_t length = utf8_length(line);
        const auto lead = static_cast<unsigned char>(line[0]);
        if (length == 0 || lead < 0x20 || lead == 0x7F) return false;
        line.remove_prefix(length);
    }
    return true;
}

const keypad::Variante& variante_of(int number) {
    const keypad::Variante* v = keypad::variante(std::to_string(number));
    return v ? *v : keypad::variante_2;
}

} // namespace

link::BoardLine BoardDriver::Event::board() const {
    link::BoardLine decoded;
    link::decode_board(line, decoded);
    return decoded;
}

BoardDriver::BoardDriver(Settings settings, Ms now)
    : settings_(std::move(settings)), variante_(variante_of(settings_.variant)) {
    heard_ = sent_ = alive_ = flood_second_ = now;
    if (serial() || settings_.reset_first) reset(now);
    else start_deadline_ = now + settings_.start_ms;
}

void BoardDriver::reset(Ms now) {
    if (state_ == State::failed) return;
    // A line the board holds half is ended first, so that "reset" is a line of its own.
    out_ += '\n';
    write(link::reset, now);
    state_ = State::waiting;
    s_ = Session{};
    start_deadline_ = now + settings_.start_ms;
    ready_at_ = never;
    reset_asked_ = true;
}

// --- what comes in ---

void BoardDriver::received(std::string_view bytes, Ms now) {
    if (over()) return;
    heard_ = alive_ = now;
    s_.asked = never;
    count_flood(bytes.size(), now);
    framer_.feed(bytes);
    std::string_view line;
    LineFramer::Got got;
    while (!over() && (got = framer_.next(line)) != LineFramer::Got::nothing) {
        if (got == LineFramer::Got::too_long) push(Event::Kind::too_long);
        else board_line(line, now);
    }
    watch(now);
}

void BoardDriver::closed(Ms) {
    if (!over()) fail(Failure::ended);
}

void BoardDriver::progress(Ms now) {
    alive_ = now;
    if (s_.asked != never) s_.asked = now;
}

void BoardDriver::tick(Ms now) {
    watch(now);
}

void BoardDriver::board_line(std::string_view line, Ms now) {
    if (settings_.traffic) settings_.traffic(false, line);
    if (link::was_cut(line)) return; // the fault line follows
    link::BoardLine board;
    const bool known = printable(line) && link::decode_board(line, board);
    const bool in_words = known && (board.word == Word::error || board.word == Word::state) && board.number < 0;
    if (in_words && state_ != State::waiting) return fail(Failure::older_firmware, 0, line);
    // The lines that the board sends as numbers, in the words they had.
    TextBuffer<link::worded_bytes> worded;
    if (known && board.word == Word::fault) link::worded_fault(board, worded);
    if (known && board.word == Word::received) link::worded_received(board, worded);
    if (known && board.word == Word::error && !in_words) link::worded_error(board, worded);
    if (worded.size() > 0) line = worded.view();
    if (state_ == State::waiting) return before_ready(line, board, known, now);
    if (!known) return push(Event::Kind::garbage, line);
    if (board.word == Word::state) return state_lines(board, now);
    session_line(line, board, now);
}

// The board sends the state record's values; the programs print its lines.
void BoardDriver::state_lines(const link::BoardLine& state, Ms now) {
    struct Context {
        BoardDriver& driver;
        Ms now;
    } context{*this, now};
    link::worded_state(
        state,
        [](void* c, std::string_view line) {
            auto& [driver, now] = *static_cast<Context*>(c);
            link::BoardLine decoded;
            link::decode_board(line, decoded);
            driver.session_line(line, decoded, now);
        },
        &context);
}

void BoardDriver::before_ready(std::string_view line, const link::BoardLine& board, bool known, Ms now) {
    if (known && board.word == Word::ready) {
        if (board.number != settings_.variant) return fail(Failure::other_variant, board.number, line);
        // QEMU's pipe loses nothing, and its board resets only when asked:
        // the first "ready" after the reset is the reset's.
        if (!reset_asked_ || !serial()) return start_session(now);
        ready_at_ = now;
        return;
    }
    if (known && board.word == Word::fault) return fail(Failure::fault, 0, line);
    push(Event::Kind::early, line);
}

void BoardDriver::start_session(Ms now) {
    state_ = State::session;
    start_deadline_ = ready_at_ = never;
    s_.start = now;
    TextBuffer<64> header;
    link::encode(settings_.header, header);
    write(header.view(), now);
    push(Event::Kind::started);
    flush_live(now);
    flush_script(now);
}

void BoardDriver::session_line(std::string_view line, const link::BoardLine& decoded, Ms now) {
    if (decoded.word == Word::ready) return fail(Failure::restarted, decoded.number, line);
    if (decoded.word == Word::fault) return fail(Failure::fault, 0, line);
    link::BoardLine board = decoded;
    Event event;
    event.line = line;
    if (settings_.header.live && link::carries_time(board.word)) {
        board.ms = unwrapped(board.ms);
        if (board.ms != decoded.ms) event.line = std::to_string(board.ms) + event.line.substr(event.line.find(' '));
        sample_lag(board, now);
    }
    track_waits(board, event, now);
    if (board.word == Word::pong && !s_.pings.empty()) {
        const Ping ping = s_.pings.front();
        s_.pings.pop_front();
        answered(ping, now);
        if (ping.own) return;
    }
    if (board.word == Word::done) state_ = State::done;
    push(std::move(event));
}

// The waits the board's lines show: a cue waits for the panel's answer, a
// failed cue for its box to be closed, and some errors end a wait.
void BoardDriver::track_waits(const link::BoardLine& board, Event& event, Ms now) {
    if (board.word == Word::cue_failed) {
        using C = link::Complaint;
        event.cue_failure = s_.refused_cue == board.number ? CueFailure::refused
                            : !s_.complained                ? CueFailure::other
                            : s_.complaint == C::no_answer_in_time ? CueFailure::no_answer_in_time
                            : s_.complaint == C::answer_behind     ? CueFailure::answer_behind
                                                                   : CueFailure::input_ended;
        s_.refused_cue = 0;
    }
    if (panel() && (board.word == Word::cue || board.word == Word::cue_failed)) {
        s_.wait = {true, int(board.number), board.word == Word::cue_failed, 0};
        if (s_.end_queued) end_the_wait(now);
    }
    s_.complained = false;
    if (board.word != Word::error) return;
    for (const auto c : {link::Complaint::no_answer_in_time, link::Complaint::answer_behind,
                         link::Complaint::input_ended})
        if (board.number == static_cast<int>(c)) {
            s_.complained = true;
            s_.complaint = c;
            s_.wait.open = false;
            if (!s_.held.empty()) ask_for_room(now);
        }
}

// --- what goes out ---

void BoardDriver::write(std::string_view line, Ms now) {
    if (settings_.traffic) settings_.traffic(true, line);
    out_.append(line).append("\n");
    ++s_.seq;
    s_.sent_bytes += line.size() + 1;
    sent_ = now;
}

void BoardDriver::push(Event event) {
    events_.push_back(std::move(event));
}

void BoardDriver::push(Event::Kind kind, std::string_view line) {
    Event event;
    event.kind = kind;
    event.line = line;
    push(std::move(event));
}

void BoardDriver::fail(Failure failure, std::int64_t number, std::string_view line) {
    state_ = State::failed;
    Event event;
    event.kind = Event::Kind::failed;
    event.failure = failure;
    event.number = number;
    event.line = line;
    push(std::move(event));
}

bool BoardDriver::next_event(Event& event) {
    if (events_.empty()) return false;
    event = std::move(events_.front());
    events_.pop_front();
    return true;
}

Ms BoardDriver::deadline() const {
    if (state_ == State::waiting) return ready_at_ != never ? ready_at_ + settle_ms : start_deadline_;
    if (state_ != State::session) return never;
    if (settings_.header.live)
        return s_.asked != never ? s_.asked + settings_.answer_ms : std::max(heard_, sent_) + settings_.quiet_ms;
    return std::min(quiet_since() + settings_.silence_ms, s_.pace_at);
}

bool BoardDriver::wants_more() const {
    if (over() || out_.size() >= output_room) return false;
    return (settings_.header.live ? s_.held.size() : s_.script.size()) < most_held;
}

void BoardDriver::watch(Ms now) {
    if (state_ == State::waiting && ready_at_ != never) {
        if (now >= ready_at_ + settle_ms) start_session(now);
        return;
    }
    if (state_ == State::waiting && now >= start_deadline_)
        return fail(Failure::not_started, settings_.start_ms);
    if (state_ != State::session) return;
    if (!settings_.header.live) {
        flush_script(now);
        // The board's real silence, since its last sign of life.
        if (now - quiet_since() >= settings_.silence_ms) fail(Failure::silent, now - alive_);
    } else if (s_.asked != never) {
        if (now - s_.asked >= settings_.answer_ms) fail(Failure::silent, settings_.answer_ms);
    } else if (now - heard_ >= settings_.quiet_ms && now - sent_ >= settings_.quiet_ms) {
        // Nothing either way for a while: a sign of life, which the board gives
        // at once, even inside a lockout or while a cue waits.
        ping(true, now);
    }
}

// --- live lines ---

void BoardDriver::send(std::string_view line, Ms now) {
    if (state_ != State::session || s_.end_queued || !settings_.header.live) return;
    if (line == link::ping) return ping(false, now);
    if (answer(line, now)) return;
    s_.held.emplace_back(line);
    flush_live(now);
}

void BoardDriver::finish(Ms now) {
    if (state_ == State::failed || s_.end_queued) return;
    s_.end_queued = true;
    // After "done" the board reads and drops the session's input up to "end".
    if (state_ == State::done) return write(link::end, now);
    if (settings_.header.live) {
        s_.held.emplace_back(link::end);
        if (waits_for_no_answer()) return end_the_wait(now);
        flush_live(now);
    } else {
        s_.script.push_back({std::string(link::end), s_.script.empty() ? s_.last_at : s_.script.back().at});
        flush_script(now);
    }
}

// The board waits for the panel's answer, which has not gone.
bool BoardDriver::waits_for_no_answer() const {
    return panel() && s_.wait.open && s_.wait.answered_seq == 0;
}

// The input is over and the board waits for an answer that is not among the
// lines sent: held lines cannot reach the board before it, and "end" alone
// ends the wait. Room for "end" is always kept (room_for).
void BoardDriver::end_the_wait(Ms now) {
    if (s_.held.empty() || s_.held.back() != link::end) return;
    Event event;
    event.kind = Event::Kind::dropped;
    event.number = std::int64_t(s_.held.size() - 1);
    s_.held = {std::string(link::end)};
    if (event.number > 0) push(std::move(event));
    flush_live(now);
}

// The answer the board waits for goes at once, ahead of lines held back: they
// wait for the board to take them, which it does once it has the answer.
bool BoardDriver::answer(std::string_view line, Ms now) {
    const link::LiveLine decoded = link::decode_live(line, variante_);
    const Wait& w = s_.wait;
    if (decoded.kind != link::Live::answer || !w.open || w.answered_seq != 0 || decoded.cue != w.cue ||
        (decoded.answer == link::Answer::shown) != w.box)
        return false;
    write(line, now);
    s_.wait.answered_seq = s_.seq;
    if (decoded.answer == link::Answer::failed) s_.refused_cue = decoded.cue;
    if (std::exchange(s_.ping_when_answered, false)) ask_for_room(now);
    return true;
}

void BoardDriver::flush_live(Ms now) {
    if (state_ != State::session) return;
    while (!s_.held.empty() && room_for(s_.held.front())) {
        const std::string line = std::move(s_.held.front());
        s_.held.pop_front();
        s_.deferrable_bytes += deferred_cost(line);
        write(line, now);
    }
    if (!s_.held.empty()) ask_for_room(now);
}

// Whether the board surely has room for the line: among the lines it may set
// aside while it waits for an answer, and on a serial port among the bytes it
// may not have read. A line goes whatever its size once nothing is in doubt.
bool BoardDriver::room_for(std::string_view line) const {
    const std::uint64_t unhandled = s_.deferrable_bytes - s_.handled_bytes;
    // Room for "end" is kept: it ends a wait that the panel will never answer.
    const std::size_t room = Deferred::capacity - (line == link::end ? 0 : deferred_cost(link::end));
    if (panel() && unhandled > 0 && unhandled + deferred_cost(line) > room) return false;
    const std::uint64_t unread = s_.sent_bytes - s_.read_bytes;
    return !(serial() && unread > 0 && unread + line.size() + 1 > serial_room);
}

// Lines wait for room: the answer to a ping tells what the board has read,
// and whether it has handled it. While the board waits for an answer the
// panel has yet to give, that must come first.
void BoardDriver::ask_for_room(Ms now) {
    for (const Ping& p : s_.pings)
        if (p.own) return; // its answer will tell
    const bool unread = serial() && s_.sent_bytes > s_.read_bytes;
    if (s_.wait.open && s_.wait.answered_seq == 0 && !unread) {
        s_.ping_when_answered = true;
        return;
    }
    ping(true, now);
}

void BoardDriver::ping(bool own, Ms now) {
    s_.pings.push_back({own, s_.seq + 1, s_.sent_bytes, s_.deferrable_bytes});
    write(link::ping, now);
    if (own && s_.asked == never) s_.asked = now;
}

// A pong: the board has read every line before its ping. It had handled
// them too unless it was waiting for an answer when it read the ping, since
// outside a wait it reads the link only once the lines it set aside are done.
void BoardDriver::answered(const Ping& ping, Ms now) {
    s_.read_bytes = std::max(s_.read_bytes, ping.sent_before + link::ping.size() + 1);
    Wait& w = s_.wait;
    if (w.open && w.answered_seq != 0 && w.answered_seq < ping.seq) w.open = false;
    if (!w.open) s_.handled_bytes = std::max(s_.handled_bytes, ping.deferrable_before);
    flush_live(now);
}

// --- a script ---

void BoardDriver::send_script(std::string_view line, Ms at, Ms now) {
    if (over() || s_.end_queued || settings_.header.live) return;
    s_.script.push_back({std::string(line), at});
    flush_script(now);
}

// On QEMU the lines go as fast as the board takes them. On a serial port the
// board reads a line once it has played the one before, at that line's time
// on its clock; a line goes once the bytes it may not have read fit its ring.
void BoardDriver::flush_script(Ms now) {
    s_.pace_at = never;
    if (state_ != State::session) return;
    while (!s_.script.empty() && out_.size() < output_room) {
        const ScriptLine& next = s_.script.front();
        if (serial()) {
            const Ms reached = board_ms(now);
            while (!s_.unread.empty() && s_.unread.front().read_at <= reached)
                s_.unread.pop_front();
            std::size_t unread = 0;
            for (const Unread& u : s_.unread)
                unread += u.bytes;
            if (s_.last_board_ms > reached && unread + next.text.size() + 1 > serial_room) {
                s_.pace_at = host_ms(s_.unread.empty() ? s_.last_board_ms : s_.unread.front().read_at);
                return;
            }
            s_.unread.push_back({s_.last_board_ms, next.text.size() + 1});
        }
        // The board cuts a long pause short: from then on its clock is ahead of the script's.
        if (next.at - s_.last_at > link::max_pause_ms) s_.cut_ms += next.at - s_.last_at - link::max_pause_ms;
        s_.last_at = next.at;
        s_.last_board_ms = next.at - s_.cut_ms;
        write(next.text, now);
        s_.script.pop_front();
    }
}

// How far the board's clock has surely come since the session began.
Ms BoardDriver::board_ms(Ms now) const {
    const Ms elapsed = now - s_.start;
    return elapsed - elapsed / 1000 - pace_margin_ms;
}

// The first moment at which board_ms() reaches `board`.
Ms BoardDriver::host_ms(Ms board) const {
    const Ms target = std::max<Ms>(board + pace_margin_ms, 0);
    return s_.start + target + target / 999 + 1;
}

// A script's board on a serial port runs on its clock: it is silent for good
// reason until it plays the last line it has, and may then still run the
// longest lockout there is (nested ones end with the innermost, which one
// restarted at most). Silence counts from then, or from its last sign of life.
Ms BoardDriver::quiet_since() const {
    if (!serial()) return alive_;
    const Ms longest_wait = (variante_.duree_longue + 1) * tick_ms;
    return std::max(alive_, host_ms(s_.last_board_ms + longest_wait));
}

// The board counts a live session's time on 32 bits, so that its stamps
// start again from 0 every 49.7 days: each is taken as the nearest to the
// last, which came a second or so before, as the quiet watch pings.
Ms BoardDriver::unwrapped(Ms board_ms) {
    s_.stamp += static_cast<std::int32_t>(static_cast<std::uint32_t>(board_ms) - static_cast<std::uint32_t>(s_.stamp));
    return s_.stamp;
}

// --- watches ---

// The board's time on its lines against the host's since the session began.
// A line the host read late seems to lag: the least lag over a few seconds
// is the board's. Told past the limit, as it grows by a tick, and once the
// board caught up.
void BoardDriver::sample_lag(const link::BoardLine& board, Ms now) {
    if (!link::carries_time(board.word)) return;
    const Ms lag = now - s_.start - board.ms;
    auto& samples = s_.samples;
    while (!samples.empty() && samples.back().lag >= lag)
        samples.pop_back();
    samples.push_back({now, lag});
    while (samples.front().at < now - lag_window_ms)
        samples.pop_front();
    // Only over a whole window: one line taken late at the start says nothing yet.
    if (now - s_.start < lag_window_ms) return;
    const Ms least = samples.front().lag;
    const bool tell = s_.lagging ? least < lag_limit_ms / 2 || least >= s_.told_lag + tick_ms ||
                                       least <= s_.told_lag - tick_ms
                                 : least > lag_limit_ms;
    if (!tell) return;
    s_.lagging = least >= lag_limit_ms / 2;
    s_.told_lag = least;
    s_.worst_lag = std::max(s_.worst_lag, least);
    Event event;
    event.kind = Event::Kind::lag;
    event.lag = s_.lagging ? least : 0;
    event.worst = s_.worst_lag;
    push(std::move(event));
}

// A runaway board sends as fast as it can: that is a fault, before the
// program drowns in its lines.
void BoardDriver::count_flood(std::size_t bytes, Ms now) {
    const std::size_t limit = settings_.flood_bytes_per_second;
    if (limit == 0) return;
    if (now - flood_second_ >= 1000) {
        flood_seconds_ = flood_bytes_ > limit ? flood_seconds_ + 1 : 0;
        flood_bytes_ = 0;
        flood_second_ = now;
    }
    flood_bytes_ += bytes;
    if (flood_seconds_ >= flood_seconds) fail(Failure::flood, std::int64_t(limit));
}

} // namespace session
