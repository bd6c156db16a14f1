/*
 * Turns the values that a board link reports into English sentences, returned as strings with no
 * newline at their end. Each switch picks the words for one reason, and the return after it serves
 * a value that no case returned for. start_failure() hands the image, QEMU and port causes to
 * helpers, while failure() joins the session's reason to the way QEMU ended. Lines the board sent
 * go through echoed() before they enter a sentence. The board's name, the variant and whether it
 * is emulated come from BoardWords' fields, which must be set before these methods are called.
 */
#include "tools/board_words.h"

#include <cerrno>
#include <cstring>

namespace tools {

namespace {

using Failure = session::BoardPanel::Failure;
using session::duration;
using session::echoed;

// The quotes show where the board's own words begin and end inside a longer sentence.
std::string quoted(std::string_view line) {
    return '"' + echoed(line) + '"';
}

// f.board and f.variant are what was asked for, f.image.board and f.image.variant what the image
// says it is for. With alpha 2 wanted and a beta 2 image found, the message ends "is for beta
// variant 2, not alpha variant 2".
std::string image_failure(const session::StartFailure& f) {
    using I = session::transport::Image;
    const std::string& image = f.path;
    switch (f.image.state) {
    // A whole image is no failure, so it has no words of its own and gets the general sentence
    // below.
    case I::whole: break;
    case I::missing: return "no firmware image for variant " + std::to_string(f.variant) + ": " + image + " is missing";
    case I::unreadable: return "cannot read the firmware image " + image + ": " + std::strerror(f.image.error);
    case I::not_regular: return "the firmware image " + image + " is not a regular file";
    case I::damaged:
        return "the firmware image " + image + " is damaged (its checksum does not match): build or install it again";
    case I::other:
        return "the firmware image " + image + " is for " + echoed(f.image.board) + " variant " +
               std::to_string(f.image.variant) + ", not " + std::string(f.board) + " variant " +
               std::to_string(f.variant);
    }
    return "the firmware image " + image + " cannot be used";
}

// The errno in f.error is worded for the pipe, fork and exec failures only; not_found names the
// program instead.
std::string qemu_failure(const session::transport::Qemu::Failure& f) {
    using Q = session::transport::Qemu::Failure;
    switch (f.what) {
    case Q::not_found: return f.program + " not found in PATH: it runs the board (Debian package qemu-system-arm)";
    case Q::no_pipe: return std::string("cannot make pipes: ") + std::strerror(f.error);
    case Q::no_fork: return std::string("cannot start QEMU: ") + std::strerror(f.error);
    case Q::no_exec: return "cannot run " + f.program + ": " + std::strerror(f.error);
    }
    return "cannot start QEMU";
}

// ENOTTY and EBUSY get plain words in place of the system's. EACCES keeps the system's text and
// adds a hint: "Permission denied (the dialout group gives access)".
std::string port_failure(const session::StartFailure& f) {
    const std::string why = f.error == ENOTTY  ? "it is not a serial port"
                            : f.error == EBUSY ? "another program is using it"
                                               : std::strerror(f.error);
    return "cannot open the serial port " + echoed(f.path, 200) + ": " + why +
           (f.error == EACCES ? " (the dialout group gives access)" : "");
}

// How QEMU ended, when it did.
std::string qemu_ending(const Failure& f) {
    // Empty when no ending was recorded, so that failure() can append the result without a test.
    // The leading space below belongs to the suffix for the same reason.
    if (!f.qemu) return {};
    const session::ProcessEnding& e = *f.qemu;
    // QEMU's own complaint comes first, since it names the cause. Without one, e.number is a
    // signal or an exit status according to e.signalled: signal 9 gives " (QEMU: killed by signal
    // 9)".
    return " (QEMU: " +
           (!e.said.empty() ? e.said
            : e.signalled   ? "killed by signal " + std::to_string(e.number)
                            : "status " + std::to_string(e.number)) +
           ")";
}

} // namespace

std::string BoardWords::start_failure(const session::StartFailure& f) const {
    using W = session::StartFailure::Why;
    switch (f.why) {
    case W::no_own_place: return "cannot find its own place: /proc/self/exe is unreadable";
    case W::image: return image_failure(f);
    case W::qemu: return qemu_failure(f.qemu);
    case W::port: return port_failure(f);
    }
    return "cannot reach the board";
}

// An exit with status 1 and no complaint reads "QEMU stopped before the board was done (QEMU:
// status 1)".
std::string BoardWords::failure(const Failure& f) const {
    return without_qemu(f) + qemu_ending(f);
}

// f.number changes meaning with f.why: a time for not_started and silent, the variant the board
// runs for other_variant. Read it only under the matching case.
std::string BoardWords::without_qemu(const Failure& f) const {
    using W = Failure::Why;
    const std::string ready = "\"ready variant " + std::to_string(variant) + "\"";
    const std::string on = "the board on " + board;
    switch (f.why) {
    case W::not_started:
        return emulated ? "the board did not start within " + duration(f.number)
                        : on + " did not say it was ready within " + duration(f.number) +
                              ", after it was asked to reset: check that it runs this firmware, or press its "
                              "reset button";
    case W::wrong_start: return "the board did not start: it said " + quoted(f.line) + " instead of " + ready;
    case W::other_variant:
        // Under QEMU this reads as wrong_start does, because the advice below, to flash the board,
        // suits only a real one.
        if (emulated) return "the board did not start: it said " + quoted(f.line) + " instead of " + ready;
        // --variant takes only 1 or 2, so it is not offered for another number: a board running 3
        // under a program for 2 is to be flashed with variant 2.
        if (f.number != 1 && f.number != 2)
            return on + " runs variant " + std::to_string(f.number) + ", which no program here runs: flash it " +
                   "with the image of variant " + std::to_string(variant);
        return on + " runs variant " + std::to_string(f.number) + ", not variant " + std::to_string(variant) +
               ": use --variant " + std::to_string(f.number) + ", or flash the board with the image of variant " +
               std::to_string(variant);
    case W::restarted: return "the board restarted";
    case W::fault: return "the board failed: " + echoed(f.line);
    case W::silent: return "the board said nothing for " + duration(f.number);
    case W::flood: return "the board sends more than a serial port carries";
    case W::ended:
        // On a serial port f.error may be 0, when no errno came with the closing; the parentheses
        // are then left out.
        return (emulated ? "QEMU stopped before the board was done"
                         : "the serial port " + board + " closed before the board was done" +
                               (f.error ? std::string(" (") + std::strerror(f.error) + ")" : ""));
    case W::older_firmware:
        return (emulated ? std::string("the board's firmware is older than this program")
                         : on + " runs firmware older than this program") +
               ": it said " + quoted(f.line) + "; " +
               (emulated ? std::string("use the images of this version")
                         : "flash it with this version's image of variant " + std::to_string(variant));
    case W::unwritable:
        return (emulated ? std::string("cannot write to QEMU: ") : "cannot write to the serial port " + board + ": ") +
               std::strerror(f.error);
    case W::unreadable:
        // An empty f.line stands for a line that was too long, so the limit is told instead of the
        // text.
        return f.line.empty() ? "the board sent a line of more than " +
                                    std::to_string(session::BoardDriver::longest_line) + " bytes"
                              : "the board sent a line outside its link: " + quoted(f.line);
    case W::refused: return "the board failed: " + echoed(f.line);
    case W::locked: return "the board stopped in a wait that can no longer end, though its input had not ended";
    case W::done: return "the board ended the session before its input ended";
    }
    return "the link failed";
}

std::string BoardWords::warning(const session::BoardPanel::Warning& w) const {
    using W = session::BoardPanel::Warning::Why;
    // Unlike in without_qemu(), a line that is too long has its own reason here, so w.line need
    // not be tested for being empty.
    switch (w.why) {
    case W::early: return "the board said, before it was ready, and it was skipped: " + quoted(w.line);
    case W::unreadable: return "the board sent a line outside its link, skipped: " + quoted(w.line);
    case W::too_long:
        return "the board sent a line of more than " + std::to_string(session::BoardDriver::longest_line) +
               " bytes, skipped";
    case W::board_error: return "the board refused a line: " + echoed(w.line, 300);
    case W::lost_bytes: return "the board's receiver lost bytes: " + echoed(w.line);
    case W::unexpected: return "the board sent a line that shows nothing here, skipped: " + quoted(w.line);
    // Here w.number counts the input lines held back and never sent.
    case W::input_dropped:
        return "the input ended while the board waited for the panel's answer: " + std::to_string(w.number) +
               " line(s) held back for the board were not sent";
    }
    return "the board said something unexpected";
}

std::string BoardWords::lag(session::BoardPanel::Ms lag, session::BoardPanel::Ms worst) const {
    // `worst` is told only once the lag is gone: lag 120 gives "120 ms behind the host's", while
    // lag 0 with worst 340 gives "it was 340 ms behind at worst".
    return lag > 0 ? "the board's clock is " + std::to_string(lag) +
                         " ms behind the host's: a hold on it may count short, and a lockout last longer"
                   : "the board's clock caught up with the host's (it was " + std::to_string(worst) +
                         " ms behind at worst)";
}

} // namespace tools
