/*
 * Keeps a session as lines of text in two ways: the user's actions as script lines, and the
 * changes shown as trace lines. RecordingInput builds an Action for a call, stamps and writes it,
 * then hands the call to the input it wraps. Trace drops texts that change nothing and sends the
 * others through an Output, whose pieces LineSink joins into whole lines.
 */
#include "session/recording.h"

#include "session/line.h"
#include "session/script.h"

#ifndef PAVENOR_VERSION
#error "PAVENOR_VERSION must give the version that the recording names"
#endif

namespace session {

namespace {

// The digits of any time up to 317 years.
constexpr std::size_t time_digits = 13;

} // namespace

void RecordingInput::press(const keypad::Touche& touche, keypad::Bouton bouton) {
    session::Action action;
    action.kind = session::Kind::press;
    action.key = &touche;
    action.button = bouton;
    // Written first, so that the stamp is taken before the press has its effect, however long
    // input_ then keeps the call.
    write(action);
    input_.press(touche, bouton);
}

void RecordingInput::release() {
    session::Action action;
    action.kind = session::Kind::release;
    write(action);
    input_.release();
}

void RecordingInput::typed(std::string_view text) {
    session::Action action;
    action.kind = session::Kind::type;
    action.text = text;
    write(action);
    input_.typed(text);
}

void RecordingInput::stop() {
    session::Action action;
    action.kind = session::Kind::stop;
    write(action);
    input_.stop();
}

void RecordingInput::quit() {
    session::Action action;
    action.kind = session::Kind::quit;
    write(action);
    input_.quit();
}

void RecordingInput::write(session::Action action) {
    action.ms = stamp_();
    record(file_, action);
}

void record(LineWriter& file, const session::Action& action) {
    file.write(session::format_line(action) + '\n');
}

std::string recording_header(std::string_view program, int variant, std::string_view since) {
    char digits[decimal_max];
    const std::string_view number = decimal(variant, digits + decimal_max);
    return "# Recorded by " + std::string(program) + ' ' + PAVENOR_VERSION + " (variant " +
           std::string(number) + ')' + std::string(since) + "\n# Replay it with: keypad-replay --variant " +
           std::string(number) + " FILE\n";
}

std::string since_board_session(std::string_view board) {
    return " as the panel of the board " + std::string(board) +
           ", in milliseconds since the board's session began.";
}

void Trace::text(keypad::Champ champ, std::string_view text) {
    if (champ == keypad::Champ::PROGRAMME) return; // hidden: keypad-replay prints nothing
    std::string& shown = shown_[champ == keypad::Champ::Edit1 ? 0 : 1];
    // shown_ starts as "Edit1" and "Edit2", so a first text equal to its field's name writes
    // nothing either.
    if (shown == text) return;
    shown = text;
    out_.text(stamp_(), champ, text);
}

void Trace::LineSink::write(std::string_view bytes) {
    line_.append(bytes);
    // Pieces gather until one ends in LF. The empty test comes first, since back() needs a
    // character.
    if (line_.empty() || line_.back() != '\n') return;
    file_.write(line_);
    line_.clear();
}

bool fits_a_script_line(std::string_view text) {
    // Beside a time of 13 digits and the 6 bytes of " type ", a text may take max_line_bytes - 19
    // bytes. Bytes count, not characters: an é in UTF-8 takes two.
    constexpr std::size_t room =
        session::max_line_bytes - time_digits - std::string_view(" type ").size();
    return text.size() <= room && text.find_first_of("\r\n") == std::string_view::npos;
}

} // namespace session
