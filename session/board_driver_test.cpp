// The desktop's driver of a board's link, with no process and no timer: fed
// scripted bytes at set moments, it must send what the link asks and tell
// what happened, at the right moments; and at the other end of a fake link,
// against the board's own session code on a virtual clock, it must bring
// keypad-replay's lines out of every scenario, over a serial line that loses
// what the board cannot take.

#include "session/board_driver.h"
#include "session/board_panel.h"
#include "session/line_framer.h"
#include "session/linked_board.h"
#include "session/replayed.h"
#include "session/scenarios.h"
#include "session/script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace session;
using Ms = BoardDriver::Ms;
using Event = BoardDriver::Event;

// --- lines from bytes ---

struct Framing {
    const char* name;
    std::vector<std::string> pieces; // fed one after the other
    std::vector<std::string> lines;  // got, "<too long>" for an overlong one
};

TEST(LineFramer, CutsLinesHoweverTheBytesCome) {
    // The limit is 16 bytes to a line, counted without the line end. Sixteen x's pass, with or
    // without a CR before the LF, and seventeen come out as one "<too long>", with the line after
    // them intact. One CR next to the LF is dropped: "b\r\r\n" gives "b\r".
    const Framing cases[] = {
        {"whole_lines", {"12 edit1 4\n12 cue 1\n"}, {"12 edit1 4", "12 cue 1"}},
        {"split_anywhere", {"12 ed", "it1 4", "\n1", "2 cue 1\n"}, {"12 edit1 4", "12 cue 1"}},
        {"one_cr_dropped", {"a\r\nb\r\r\n"}, {"a", "b\r"}},
        {"empty_line", {"\n\n"}, {"", ""}},
        {"longest_line", {std::string(16, 'x') + "\n"}, {std::string(16, 'x')}},
        {"longest_with_cr", {std::string(16, 'x') + "\r\n"}, {std::string(16, 'x')}},
        {"one_byte_more", {std::string(17, 'x') + "\nok\n"}, {"<too long>", "ok"}},
        {"long_line_in_pieces",
         {std::string(10, 'x'), std::string(10, 'x'), std::string(1000, 'x'), "\nok\n"},
         {"<too long>", "ok"}},
        {"no_line_end_yet", {"12 quit"}, {}},
    };
    for (const Framing& c : cases) {
        LineFramer framer(16);
        std::vector<std::string> got;
        // The framer is emptied after each piece, so a line ended in the middle of a piece comes
        // out before the next piece goes in, and its unfinished tail has to survive until then:
        // "12 ed" then "it1 4" must still give "12 edit1 4".
        for (const std::string& piece : c.pieces) {
            framer.feed(piece);
            std::string_view line;
            // The view is copied into a string before next() is called again, so the test does not
            // depend on how long the framer keeps the bytes behind it.
            LineFramer::Got what;
            while ((what = framer.next(line)) != LineFramer::Got::nothing)
                got.push_back(what == LineFramer::Got::too_long ? "<too long>" : std::string(line));
        }
        EXPECT_EQ(got, c.lines) << c.name;
        // 17 is the 16 bytes of the longest line plus the CR that may come before its LF. The case
        // "no_line_end_yet" ends with 7 bytes that are not yet a line.
        EXPECT_LE(framer.pending(), 17u) << c.name << ": holds more than a line";
    }
}

// --- scripted bytes ---

const char* failure_name(BoardDriver::Failure f) {
    using F = BoardDriver::Failure;
    // There is no default label, so a compiler that warns about switches can point to an
    // enumerator added later. The "?" after the switch is for a value that is none of these.
    switch (f) {
    case F::not_started: return "not_started";
    case F::other_variant: return "other_variant";
    case F::restarted: return "restarted";
    case F::fault: return "fault";
    case F::silent: return "silent";
    case F::flood: return "flood";
    case F::ended: return "ended";
    case F::older_firmware: return "older_firmware";
    }
    return "?";
}

const char* cue_failure_name(BoardDriver::CueFailure f) {
    using C = BoardDriver::CueFailure;
    switch (f) {
    case C::refused: return "refused";
    case C::no_answer_in_time: return "no_answer_in_time";
    case C::answer_behind: return "answer_behind";
    case C::input_ended: return "input_ended";
    case C::other: return "other";
    }
    return "?";
}

// Words an event as the expected transcripts spell it. The tests compare whole texts, so a change
// of wording here breaks the tables below.
std::string describe(const Event& e) {
    using K = Event::Kind;
    switch (e.kind) {
    case K::started: return "started";
    case K::line:
        return "line " + e.line +
               (e.board().word == link::Word::cue_failed ? std::string(" (") + cue_failure_name(e.cue_failure) + ")"
                                                          : "");
    case K::early: return "early " + e.line;
    case K::garbage: return "garbage " + e.line;
    case K::too_long: return "too_long";
    case K::dropped: return "dropped " + std::to_string(e.number);
    case K::lag: return "lag " + std::to_string(e.lag) + " worst " + std::to_string(e.worst);
    case K::failed:
        // The number is printed even when it is 0, and the line when there is one: "failed ended
        // 0", but "failed other_variant 1 ready variant 1".
        return std::string("failed ") + failure_name(e.failure) + ' ' + std::to_string(e.number) +
               (e.line.empty() ? "" : ' ' + e.line);
    }
    return "?";
}

// Plays `steps` on a driver made at 0 and returns what it did, a line each:
// "T > LINE" for a line sent at T, "T EVENT" for an event. Before each step,
// and up to `end`, the driver is called at each of its deadlines. A step is
// "T < LINE" (the board says LINE), "T send LINE", "T script AT LINE",
// "T finish", "T reset", "T progress" or "T closed".
std::string transcript(BoardDriver::Settings settings, const std::vector<std::string>& steps, Ms end) {
    std::ostringstream out;
    BoardDriver driver(std::move(settings), 0);
    // Writes down what the driver wants sent, then its events, all stamped with the same moment.
    // Sent lines therefore come before events of that moment whatever their order inside the
    // driver: "5 > live" stands above "5 started".
    const auto drain = [&](Ms now) {
        // The output is copied before written() tells the driver that it has gone. An empty line
        // sent shows as "T > " with nothing after it, as the one before "reset" does.
        std::istringstream sent{std::string(driver.output())};
        for (std::string line; std::getline(sent, line);)
            out << now << " > " << line << '\n';
        // The fake wire takes the whole output at once, so nothing stays in the driver for want of
        // room on the host's side.
        driver.written(driver.output().size());
        Event e;
        while (driver.next_event(e))
            out << now << ' ' << describe(e) << '\n';
    };
    const auto run_until = [&](Ms until) {
        // The deadline is read again on each turn, since a tick may set a new one: a ping at 1005
        // left unanswered leads to the failure at 6005 within one call.
        for (Ms due; (due = driver.deadline()) <= until;) {
            driver.tick(due);
            drain(due);
            EXPECT_GT(driver.deadline(), due) << "a deadline that does not move";
            // Without this return, a deadline stuck in the past would keep the loop going for
            // ever. The expectation above has already recorded the failure.
            if (driver.deadline() <= due) return;
        }
    };
    // Shows what the driver does as it is made, before any step: on a serial port, the empty line
    // and the reset sent at 0.
    drain(0);
    for (const std::string& step : steps) {
        std::istringstream in(step);
        Ms at = 0;
        std::string op;
        in >> at >> op;
        std::string rest;
        std::getline(in, rest);
        // Takes off the one space after the operation and no more, so that the rest reaches the
        // driver byte for byte, control characters and doubled spaces included.
        if (!rest.empty()) rest.erase(0, 1);
        // Stops one millisecond short of the step. A deadline due at the very moment of a step is
        // thus ticked after it, and after the other steps of that moment. Steps must be listed in
        // order of time, as the clock does not go back.
        run_until(at - 1);
        if (op == "<") driver.received(rest + '\n', at);
        else if (op == "send") driver.send(rest, at);
        else if (op == "script") {
            std::istringstream words(rest);
            Ms script_at = 0;
            words >> script_at;
            std::string line;
            std::getline(words, line);
            // Two times are in play: `script_at` is when the line is to be played on the script's
            // clock, `at` when the driver is given it. The line repeats its own time: "6 script
            // 1150 1150 release" gives "1150 release" at 6. The substr drops the space after AT
            // and throws if no text follows.
            driver.send_script(line.substr(1), script_at, at);
        } else if (op == "finish") driver.finish(at);
        else if (op == "reset") driver.reset(at);
        else if (op == "progress") driver.progress(at);
        else if (op == "closed") driver.closed(at);
        else ADD_FAILURE() << "no such step: " << step;
        // Drained after each step, so that what the step caused bears the step's time and not that
        // of the next deadline.
        drain(at);
    }
    // `end` itself is included: a deadline at `end` is ticked, one after it is not. A case's `end`
    // thus decides how many pings its expected text must hold.
    run_until(end);
    return out.str();
}

// A live session with variant 2, opened by "live". The emulated wire is the default: no reset is
// sent at the start, and the first ready opens the session at once.
BoardDriver::Settings live(BoardDriver::Wire wire = BoardDriver::Wire::emulated) {
    BoardDriver::Settings s;
    s.variant = 2;
    s.header.live = true;
    s.wire = wire;
    return s;
}

// As live(), but for a script session: the header asks for the state record, so the driver opens
// with "script state".
BoardDriver::Settings script(BoardDriver::Wire wire = BoardDriver::Wire::emulated) {
    BoardDriver::Settings s;
    s.variant = 2;
    s.header.state = true;
    s.wire = wire;
    return s;
}

struct Case {
    const char* name;
    BoardDriver::Settings settings;
    std::vector<std::string> steps;
    Ms end;
    // The whole transcript, compared exactly: an extra ping or event fails the case as surely as a
    // missing one.
    std::string expected;
};

// googletest finds this overload by the argument's type and prints the name in its messages, in
// place of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// How a live transcript begins when the board's ready comes at 5 on the emulated wire.
const std::string started = "5 > live\n5 started\n";

// On a serial port the driver resets the board first, and a ready may date from before that reset.
// It therefore waits 250 ms after a ready for another: a ready at 4 starts the session at 254, and
// one at 1 followed by one at 200 starts it at 450. On the emulated wire a ready at 5 starts it at
// 5.
std::vector<Case> handshakes() {
    // Longer than any line of the board, so it must be told as one too_long event, and the line
    // after it must still be read.
    const std::string endless(2000, 'x');
    // The ping falls due 1000 ms after the last traffic, whichever way it went. After the start at
    // 5 it goes at 1005; a line sent at 900 puts it off to 1900; a pong heard at 1010 puts the
    // next at 2010. A ping at 1005 with no answer ends the session at 6005, 5000 ms later. A board
    // that has not said ready at all is given up at 10000.
    return {
        {"introduces_itself_then_the_session_begins", live(), {"5 < ready variant 2"}, 10, started},
        {"never_introduces_itself", live(), {}, 20'000, "10000 failed not_started 10000\n"},
        {"runs_the_other_variant",
         live(),
         {"5 < ready variant 1"},
         10,
         "5 failed other_variant 1 ready variant 1\n"},
        {"restarts_during_the_session",
         live(),
         {"5 < ready variant 2", "50 < ready variant 2"},
         60,
         started + "50 failed restarted 2 ready variant 2\n"},
        {"faults_at_reset", live(), {"5 < fault 1 0"}, 10, "5 failed fault 0 fault damaged image 0\n"},
        // A board of earlier firmware words its faults: shown as they come.
        {"faults_in_words", live(), {"5 < fault damaged image 0"}, 10, "5 failed fault 0 fault damaged image 0\n"},
        {"faults_for_a_reason_this_program_does_not_know",
         live(),
         {"5 < fault 6 0"},
         10,
         "5 failed fault 0 fault 6 0\n"},
        {"a_line_cut_by_a_fault_is_dropped",
         live(),
         {"5 < ready variant 2", "50 < 12 edit1 ab\x18", "50 < fault 0 3"},
         60,
         started + "50 failed fault 0 fault exception 3\n"},
        {"noise_before_ready_and_lines_outside_the_link_after",
         live(),
         {"1 < \x01zz", "2 < hello", "5 < ready variant 2", "6 < 5 beep", "7 < 6 edit1 \x1b[2J", "8 < 7 edit1 é"},
         10,
         "1 early \x01zz\n2 early hello\n" + started + "6 garbage 5 beep\n7 garbage 6 edit1 \x1b[2J\n"
                                                       "8 line 7 edit1 é\n"},
        {"line_longer_than_any_of_the_board",
         live(),
         {"5 < ready variant 2", "6 < " + endless, "7 < 7 quit"},
         10,
         started + "6 too_long\n7 line 7 quit\n"},
        {"quiet_board_is_asked_for_a_sign_of_life_and_given_up",
         live(),
         {"5 < ready variant 2"},
         7'000,
         started + "1005 > ping\n6005 failed silent 5000\n"},
        {"sign_of_life_is_kept_by_the_driver",
         live(),
         {"5 < ready variant 2", "1010 < 1005 pong"},
         2'100,
         started + "1005 > ping\n2010 > ping\n"},
        {"a_line_sent_puts_the_ping_off",
         live(),
         {"5 < ready variant 2", "900 send press 3"},
         2'000,
         started + "900 > press 3\n1900 > ping\n"},
        {"the_link_closes_before_the_session_is_done",
         live(),
         {"5 < ready variant 2", "50 closed"},
         60,
         started + "50 failed ended 0\n"},
        {"the_link_closes_after_done",
         live(),
         {"5 < ready variant 2", "40 < done", "50 closed"},
         60,
         started + "40 line done\n"},
        {"a_board_on_a_serial_port_is_reset_first",
         live(BoardDriver::Wire::serial),
         {"3 < 42 edit1 from before", "4 < ready variant 2"},
         300,
         "0 > \n0 > reset\n3 early 42 edit1 from before\n254 > live\n254 started\n"},
        {"a_ready_as_the_reset_went_is_followed_by_another",
         live(BoardDriver::Wire::serial),
         {"1 < ready variant 2", "200 < ready variant 2"},
         500,
         "0 > \n0 > reset\n450 > live\n450 started\n"},
        // QEMU's board reads every byte: the ready after the reset is the reset's.
        {"reset_asked_during_a_session_on_qemu",
         live(),
         {"5 < ready variant 2", "100 reset", "105 < ready variant 2"},
         400,
         started + "100 > \n100 > reset\n105 > live\n105 started\n"},
        {"reset_asked_during_a_session_on_a_serial_port",
         live(BoardDriver::Wire::serial),
         {"5 < ready variant 2", "300 reset", "305 < ready variant 2"},
         700,
         "0 > \n0 > reset\n255 > live\n255 started\n300 > \n300 > reset\n555 > live\n555 started\n"},
        {"a_second_script_on_qemu_resets_the_board_first",
         [] {
             BoardDriver::Settings s = script();
             // Asks for the reset that a serial port gets without asking. The "done" at 3 comes
             // before the ready, so it is told as early and cannot end the new script. The ready
             // at 4 then starts the session at 4, with none of the serial port's 250 ms of
             // waiting.
             s.reset_first = true;
             return s;
         }(),
         {"3 < 2400 done", "4 < ready variant 2", "6 script 0 0 press 3", "7 finish"},
         20,
         "0 > \n0 > reset\n3 early 2400 done\n4 > script state\n4 started\n6 > 0 press 3\n7 > end\n"},
    };
}

class Handshake : public testing::TestWithParam<Case> {};

TEST_P(Handshake, SaysWhatTheBoardDid) {
    const Case& c = GetParam();
    EXPECT_EQ(transcript(c.settings, c.steps, c.end), c.expected);
}

// The case's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Driver, Handshake, testing::ValuesIn(handshakes()),
                         [](const auto& info) { return std::string(info.param.name); });

// A "cue 1 failed" line does not carry its cause, so the driver takes it from what went before: an
// "ack 1 failed" it sent means refused, error 13 just before means no answer in time, and error 14
// means too many lines before the answer. The order of the steps in these cases is therefore what
// they test.
std::vector<Case> sessions() {
    // Steps for a live session that starts at 5 and is given n lines at 10, all at once. Each line
    // takes 16 bytes with its line end. The ready is the first step, which the insertion further
    // down relies on.
    const auto typed = [](int n) {
        std::vector<std::string> steps = {"5 < ready variant 2"};
        for (int i = 0; i < n; ++i)
            steps.push_back("10 send type abcdefghij");
        return steps;
    };
    // For the 32-bit stamps: after 4000000000, a stamp of 200 is read as 4294967296 + 200 =
    // 4294967496. The 199 after it is one millisecond earlier, 4294967495, and not another turn of
    // the counter. The pong at 2000000000 is there so that each jump forward stays under half the
    // counter's range.
    std::vector<Case> cases = {
        {"cue_failed_as_the_panel_said",
         live(),
         {"5 < ready variant 2", "10 < 5 cue 1", "11 send ack 1 failed", "12 < 6 cue 1 failed"},
         20,
         started + "10 line 5 cue 1\n11 > ack 1 failed\n12 line 6 cue 1 failed (refused)\n"},
        {"cue_failed_without_an_answer_in_time",
         live(),
         {"5 < ready variant 2", "10 < 5 cue 1", "1010 < 1005 error 13",
          "1010 < 1005 cue 1 failed"},
         1100,
         started + "10 line 5 cue 1\n1010 line 1005 error no answer in time\n"
                   "1010 line 1005 cue 1 failed (no_answer_in_time)\n"},
        {"cue_failed_behind_too_many_lines",
         live(),
         {"5 < ready variant 2", "10 < 5 cue 1", "11 < 6 error 14",
          "11 < 6 cue 1 failed"},
         20,
         started + "10 line 5 cue 1\n11 line 6 error too many lines before the answer\n"
                   "11 line 6 cue 1 failed (answer_behind)\n"},
        // The board numbers its complaints; the programs show them in words.
        {"complaints_in_words",
         live(),
         {"5 < ready variant 2", "10 < 7 error 5 " + std::string(41, 'w'), "11 < 8 error 3", "12 < 9 error 1",
          "13 < 10 error 11 ack 1 ok"},
         20,
         started + "10 line 7 error unknown event: " + std::string(40, 'w') + "…\n"
                   "11 line 8 error words must be separated by single spaces\n12 line 9 error line too long\n"
                   "13 line 10 error no cue is waiting for an answer: ack 1 ok\n"},
        {"a_script_lines_complaints_name_the_line",
         script(),
         {"5 < ready variant 2", "6 < 1200 error 1 3", "7 < 1200 error 2 4"},
         10,
         "5 > script state\n5 started\n6 line 1200 error line 3 too long\n7 line 1200 error line 4 not understood\n"},
        {"a_complaint_past_the_known_ones_is_outside_the_link",
         live(),
         {"5 < ready variant 2", "10 < 7 error 16", "11 < 8 error 5x"},
         20,
         started + "10 garbage 7 error 16\n11 garbage 8 error 5x\n"},
        // A live session's stamps count on the board's 32 bits: the programs
        // get them whole past 49.7 days.
        {"live_stamps_past_32_bits",
         live(),
         {"5 < ready variant 2", "10 < 2000000000 pong", "11 < 4000000000 edit1 x", "12 < 200 edit1 y",
          "13 < 199 edit1 z"},
         20,
         started + "10 line 2000000000 pong\n11 line 4000000000 edit1 x\n12 line 4294967496 edit1 y\n"
                   "13 line 4294967495 edit1 z\n"},
        // The board sends the state record's values; the programs print its lines.
        {"the_state_record_a_line_a_field",
         script(),
         {"5 < ready variant 2", "6 < state 0 4 -1 4 1 0 0 0 1 0 41128 0 0 0 1 0 10 0", "7 < state 1 2 3"},
         10,
         "5 > script state\n5 started\n6 line state touche_appuyee 0\n6 line state touche_memorisee 4\n"
         "6 line state touche_validee -1\n6 line state chiffres 4 1 0 0 0\n6 line state rang 1\n"
         "6 line state code_saisi 0\n6 line state code_demarrage 41128\n6 line state nouveau_code 0\n"
         "6 line state mode_changement 0\n6 line state ancien_code_valide 0\n6 line state delai_ecoule 1\n"
         "6 line state compteur_tempo 0\n6 line state duree_tempo 10\n6 line state nb_erreurs 0\n"
         "7 garbage state 1 2 3\n"},
        {"older_firmware_words_its_state_record",
         script(),
         {"5 < ready variant 2", "6 < state touche_appuyee 0"},
         10,
         "5 > script state\n5 started\n6 failed older_firmware 0 state touche_appuyee 0\n"},
        {"lost_bytes_in_words",
         live(),
         {"5 < ready variant 2", "10 < received 0 2", "11 < received overrun 1 framing 0"},
         20,
         started + "10 line received overrun 0 framing 2\n11 line received overrun 1 framing 0\n"},
        {"older_firmware_words_its_complaints",
         live(),
         {"5 < ready variant 2", "10 < 7 error unknown event: bogus"},
         20,
         started + "10 failed older_firmware 0 7 error unknown event: bogus\n"},
        {"lines_past_what_the_board_can_set_aside_wait_for_a_pong",
         live(),
         [&] {
             // Eleven lines are given at 10: nine go, then a ping, and two are held back. The pong
             // at 20 shows that the board has read what came before the ping, and the last two go
             // at that moment.
             auto steps = typed(11);
             steps.push_back("20 < 15 pong");
             return steps;
         }(),
         30,
         started + [] {
             std::string sent;
             for (int i = 0; i < 9; ++i)
                 sent += "10 > type abcdefghij\n";
             return sent + "10 > ping\n20 > type abcdefghij\n20 > type abcdefghij\n";
         }()},
        {"an_open_wait_holds_lines_until_its_answer_has_gone",
         live(),
         [&] {
             auto steps = typed(10);
             // Put in after the ready and before the typed lines, so that the cue is already
             // waiting for its answer when they are given at 10.
             steps.insert(steps.begin() + 1, "8 < 3 cue 1");
             // The ping does not go at 10 here, as it does in the case above: it waits for the
             // answer at 30 and follows it. The answer itself is not held behind the tenth line,
             // which goes once the pong comes at 40.
             steps.insert(steps.end(), {"30 send ack 1 ok", "40 < 35 pong"});
             return steps;
         }(),
         50,
         started + "8 line 3 cue 1\n" + [] {
             std::string sent;
             for (int i = 0; i < 9; ++i)
                 sent += "10 > type abcdefghij\n";
             return sent + "30 > ack 1 ok\n30 > ping\n40 > type abcdefghij\n";
         }()},
        {"a_script_goes_as_fast_as_qemu_takes_it",
         script(),
         {"5 < ready variant 2", "6 script 0 0 press 3", "6 script 1150 1150 release", "7 finish",
          "9 < 1150 edit1 4", "9 < done"},
         20,
         "5 > script state\n5 started\n6 > 0 press 3\n6 > 1150 release\n7 > end\n9 line 1150 edit1 4\n"
         "9 line done\n"},
        {"a_script_board_silent_too_long",
         script(),
         {"5 < ready variant 2", "6 script 0 0 press 3", "3000 progress"},
         20'000,
         "5 > script state\n5 started\n6 > 0 press 3\n13000 failed silent 10000\n"},
        // Its last line played at 1200 of its time, a board may still run a
        // lockout of 30.1 s (variant 2's longest): silent 10 s past that, it
        // has said nothing since its last line, at 1300.
        {"a_script_board_on_a_serial_port_silent_past_a_lockout",
         script(BoardDriver::Wire::serial),
         {"1 < ready variant 2", "260 script 0 0 press 3", "260 script 1200 1200 release", "260 finish",
          "1300 < 1200 edit1 4"},
         60'000,
         "0 > \n0 > reset\n251 > script state\n251 started\n260 > 0 press 3\n302 > 1200 release\n"
         "302 > end\n1300 line 1200 edit1 4\n41633 failed silent 40333\n"},
        {"a_script_on_a_serial_port_goes_at_the_board_pace",
         script(BoardDriver::Wire::serial),
         {"1 < ready variant 2", "260 script 0 0 press 3", "260 script 1150 1150 release",
          "260 script 1200 1200 press 1", "260 script 2400 2400 release", "260 finish"},
         4'000,
         "0 > \n0 > reset\n251 > script state\n251 started\n260 > 0 press 3\n302 > 1150 release\n"
         "302 > 1200 press 1\n1453 > 2400 release\n1453 > end\n"},
    };
    return cases;
}

class Session : public testing::TestWithParam<Case> {};

// Script lines are sent ahead of the time they are played at, but on a serial port not all at
// once: those for 1150 and 1200 go at 302, and the one for 2400 at 1453, with "end" right behind
// it. The number of a silent failure is the time since the board was last heard or made progress:
// 41633 - 1300 = 40333, and 13000 - 3000 = 10000.
TEST_P(Session, SendsWhatTheBoardCanTakeAndSaysWhy) {
    const Case& c = GetParam();
    EXPECT_EQ(transcript(c.settings, c.steps, c.end), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Driver, Session, testing::ValuesIn(sessions()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the board's clock against the host's ---

// Stamped lines each second: the board's time `lag(second)` ms behind the host's.
template <class Lag> std::vector<std::string> stamps(int seconds, Lag lag) {
    // The ready at 0 starts the host's and the board's clocks together. With a lag of 400 at
    // second 2, the step is "2000 < 1600 edit1 x": heard at 2000, stamped 1600.
    std::vector<std::string> steps = {"0 < ready variant 2"};
    for (int s = 1; s <= seconds; ++s)
        steps.push_back(std::to_string(s * 1000) + " < " + std::to_string(s * 1000 - lag(s)) + " edit1 x");
    return steps;
}

std::string lag_events(const std::vector<std::string>& steps) {
    // An end of 0 adds no deadlines after the last step, so each lag event comes at or before the
    // last stamped line. The pings and lines in between are filtered out below.
    std::istringstream all(transcript(live(), steps, 0));
    std::string kept;
    for (std::string line; std::getline(all, line);)
        if (line.find(" lag ") != line.npos) kept += line + '\n';
    return kept;
}

TEST(Lag, ToldPastTheLimitAsItGrowsAndOnceCaughtUp) {
    EXPECT_EQ(lag_events(stamps(20, [](int) { return 3; })), "") << "a board that keeps time";
    // The lines around the late one are on time, which shows that the board's clock is not behind.
    EXPECT_EQ(lag_events(stamps(20, [](int s) { return s == 8 ? 900 : 0; })), "")
        << "one line the host took late";
    // Every third line is 150 ms behind, which is within the limit, and one such line in the last
    // five seconds is enough for silence.
    EXPECT_EQ(lag_events(stamps(20, [](int s) { return s % 3 ? 400 : 150; })), "")
        << "lines often late, some on time";
    // Behind by 400 ms from 2 s: told once the lines on time are 5 s old.
    EXPECT_EQ(lag_events(stamps(10, [](int s) { return s < 2 ? 0 : 400; })), "7000 lag 400 worst 400\n");
    // A second more lost at 12 s: told 5 s later. A board that then caught up
    // at 16 s would have been told caught up at once.
    EXPECT_EQ(lag_events(stamps(20, [](int s) { return s < 2 ? 0 : s < 12 ? 400 : 1400; })),
              "7000 lag 400 worst 400\n17000 lag 1400 worst 1400\n");
    // The 1400 ms last from 12 s to 15 s, less than five seconds, so they are neither told nor
    // counted in the worst, which stays at 400. One line on time at 16 s is enough to tell that
    // the board has caught up.
    EXPECT_EQ(lag_events(stamps(20, [](int s) { return s < 2 ? 0 : s < 12 ? 400 : s < 16 ? 1400 : 0; })),
              "7000 lag 400 worst 400\n16000 lag 0 worst 400\n");
}

// --- a board that floods the link ---

TEST(Flood, ARunawayBoardIsAFaultAfterThreeSeconds) {
    BoardDriver::Settings s = live();
    // The bound is set below what the loop sends: 150 bytes every 100 ms make 1,500 a second
    // against 1,000.
    s.flood_bytes_per_second = 1000;
    BoardDriver driver(s, 0);
    driver.received("ready variant 2\n", 0);
    // Stays at -1 until the failure comes, which also ends the loop. A driver that never failed
    // would leave it at -1 after ten seconds, and the check at the end would say so.
    Ms failed_at = -1;
    for (Ms t = 0; t < 10'000 && failed_at < 0; t += 100) {
        driver.received(std::string(149, 'x') + '\n', t); // 1,500 bytes a second, garbage
        BoardDriver::Event e;
        // The garbage events are taken out and ignored. No tick is made, so the arriving bytes
        // alone must bring the failure.
        while (driver.next_event(e))
            if (e.kind == BoardDriver::Event::Kind::failed) {
                EXPECT_EQ(e.failure, BoardDriver::Failure::flood);
                failed_at = t;
            }
    }
    EXPECT_EQ(failed_at, 3000) << "after three full seconds over the bound";
}

// --- against the board's own session code ---

constexpr Ms link_delay_ms = 3;

// A script through the driver, to a board whose serial line loses whatever
// its receive ring cannot take, as a line with no flow control does: the
// lines the board printed, and anything else the panel around it told.
struct Told {
    std::string lines, other;
    // Whether the session came to its end within the time it was given. Without it, a board that
    // hung after its last line could pass for one that finished.
    bool over = false;
};

Told script_on(BoardDriver::Wire wire, const Scenario& s, std::uint32_t* lost = nullptr) {
    const keypad::Variante& v = variant(s.variant);
    BoardPanel::Settings settings = BoardPanel::Settings::tool(s.variant, false, false);
    // Opens the session with "script state", so that the board's state record is among the lines
    // compared.
    settings.header.state = true;
    settings.wire = wire;
    LinkedBoard linked(v, settings, link_delay_ms, FakePort::Flow::lossy);
    // The whole script is handed over at 0, before the clock moves, and finish() comes after the
    // last action. When each line goes out is then left to the driver, which is what these tests
    // are about.
    for (const Action& action : parse_script(s.script, v))
        linked.panel->script(action, 0);
    linked.panel->finish(0);
    // An hour of virtual time is the most a session may take; `over` tells whether it ended before
    // that.
    linked.run(3'600'000);
    if (lost) *lost = linked.port.lost();
    return {linked.lines, linked.other, linked.over};
}

class OverASerialLine : public testing::TestWithParam<Scenario> {};

TEST_P(OverASerialLine, ScriptsPrintWhatKeypadReplayPrints) {
    const Scenario& s = GetParam();
    std::uint32_t lost = 0;
    const Told t = script_on(BoardDriver::Wire::serial, s, &lost);
    // The expected text is not stored: it is worked out from the same script and variant, so a new
    // scenario needs no expected lines of its own here.
    EXPECT_EQ(t.lines, replayed(variant(s.variant), s.script));
    EXPECT_TRUE(t.over) << "the session did not end";
    EXPECT_EQ(t.other, "");
    // Checked apart from the lines, since a lost byte need not change what is printed.
    EXPECT_EQ(lost, 0u);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, OverASerialLine, testing::ValuesIn(scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

// The same line, with the lines sent as fast as QEMU would take them.
TEST(OverASerialLine, WithoutItsPaceAScriptLosesBytes) {
    // The largest loss of any scenario: a short script may fit in the board's ring even unpaced,
    // so one scenario that loses bytes is enough. This shows that the fake line can lose bytes,
    // and so that the zero expected above is owed to the pace.
    std::uint32_t most = 0;
    for (const Scenario& s : scenarios()) {
        std::uint32_t lost = 0;
        script_on(BoardDriver::Wire::emulated, s, &lost);
        most = std::max(most, lost);
    }
    EXPECT_GT(most, 0u);
}

// A program interrupted while the board waits in a script session (a long
// pause, a lockout) leaves the board there, with script lines it has not
// read. The next program on the serial port resets it, and the board does so
// at once: the next script's session begins a moment later, and prints
// keypad-replay's lines.
TEST(Reset, AnInterruptedScriptLeavesTheBoardReadyAtOnce) {
    std::string wrong_code;
    // Five presses of the same key, held 1200 ms each, with a release and the next press at the
    // same moment. The last release is at 6000, so the interruption at 8000 comes 2000 ms after
    // it.
    for (int key = 0; key < 5; ++key)
        wrong_code += std::to_string(key * 1200) + " press 1\n" + std::to_string(key * 1200 + 1200) + " release\n";
    // In the first case the key is released at 1200 and nothing more is due before 61200, so the
    // program is cut off at 4000 with most of the pause still to run.
    const struct {
        const char* name;
        std::string interrupted;
        Ms interrupted_at;
    } cases[] = {
        {"in_a_pause", "0 press 3\n1200 release\n61200 idle\n71200 press 1\n72400 release\n", 4000},
        {"in_a_lockout", wrong_code + "60000 idle\n", 8000},
    };
    const std::string next = "0 press 3\n1200 release\n1300 press 1\n2500 release\n";
    BoardPanel::Settings settings = BoardPanel::Settings::tool(2, false, false);
    settings.header.state = true;
    settings.wire = BoardDriver::Wire::serial;
    for (const auto& c : cases) {
        LinkedBoard linked(keypad::variante_2, settings, link_delay_ms, FakePort::Flow::lossy);
        // finish() is not called on this first panel, so its session is still open when the second
        // program starts.
        for (const Action& action : parse_script(c.interrupted, keypad::variante_2))
            linked.panel->script(action, 0);
        linked.program_starts(c.interrupted_at, settings);
        // If the second session never starts, this stays at -1 and the check that it started after
        // the interruption fails.
        Ms started = -1;
        const std::vector<Action> actions = parse_script(next, keypad::variante_2);
        // Must be set before run(), which calls it. It holds references to `c`, `started` and
        // `actions`, which all outlive the run, as it ends within this turn of the loop.
        linked.on_started = [&](BoardPanel& panel, Ms now) {
            // The first program's session starts too, before the interruption. It already has its
            // script, and giving it the next one would mix the two.
            if (now < c.interrupted_at) return;
            started = now;
            for (const Action& action : actions)
                panel.script(action, now);
            panel.finish(now);
        };
        linked.run(c.interrupted_at + 60'000);
        EXPECT_EQ(linked.port.resets(), 2) << c.name << ": each program resets the board first";
        // The reset is sent as the second program starts and takes the link's delay to arrive:
        // 4003 in the first case, 8003 in the second.
        EXPECT_EQ(linked.port.last_reset_ms(), c.interrupted_at + link_delay_ms) << c.name;
        EXPECT_GT(started, c.interrupted_at) << c.name;
        // Well under what was left of the pause, which ran to 61200: the board must leave its wait
        // for the reset, not finish it first.
        EXPECT_LT(started, c.interrupted_at + 1000) << c.name;
        // The expected text is that of the second script alone, so no line of the interrupted one
        // may be left in it.
        EXPECT_EQ(linked.lines, replayed(keypad::variante_2, next)) << c.name;
        EXPECT_EQ(linked.other, "") << c.name;
        EXPECT_EQ(linked.port.lost(), 0u) << c.name;
    }
}

} // namespace
