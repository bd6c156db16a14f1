/*
 * Reads the script to play and writes a session's recording and trace, with each failure put into
 * a French message. SessionFiles does its set-up in its constructor: it parses the script first,
 * then creates the recording with its header, then the trace, so a script that is refused leaves
 * the output files untouched. Set-up failures are thrown as SessionFileError. Later lines go
 * through LineFile::write, where the first failure closes the file for good, cuts it back to its
 * last whole line and is told through on_failure.
 */
#include "window/session_files.h"

#include "session/line.h"
#include "session/text.h"
#include "window/error_cause.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <filesystem>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#endif

#ifndef PAVENOR_VERSION
#error "PAVENOR_VERSION must give the version that the recording names"
#endif

namespace window {

namespace {

// A word of a script line between French quotes, escaped as keypad-replay escapes it.
QString in_quotes(std::string_view word) {
    session::TextBuffer<session::echo_character_bytes * session::echo_characters + 3> echoed;
    echoed.echo(word);
    return QString::fromUtf8("« ") +
           QString::fromUtf8(echoed.view().data(), qsizetype(echoed.view().size())) +
           QString::fromUtf8(" »");
}

// The reason alone, without the line number, which french_line_error puts before it. A problem
// with no text of its own leaves the switch and gets the general refusal at the end.
QString what_is_wrong(const session::ScriptError& error) {
    using P = session::LineProblem;
    const QString word = in_quotes(error.word());
    switch (error.problem()) {
    case P::none:
    case P::ignored: break;
    case P::too_long: return QString::fromUtf8("plus de %1 octets").arg(session::max_line_bytes);
    case P::spacing: return QString::fromUtf8("les mots doivent être séparés par une seule espace");
    case P::bad_time:
        return QString::fromUtf8("temps %1 invalide : il faut un nombre entier de millisecondes, "
                                 "au plus %2")
            .arg(word)
            .arg(session::max_ms);
    case P::time_before: {
        // At least one digit is kept: "007" loses two characters and gives "7", while "000" has no
        // other digit, so the limit of size - 1 leaves "0". The word must not be empty, or size -
        // 1 would wrap around.
        std::string_view time = error.word(); // as a number, without its leading zeros
        time.remove_prefix(std::min(time.find_first_not_of('0'), time.size() - 1));
        return QString::fromUtf8("le temps %1 est avant celui de la ligne d'avant, %2")
            .arg(QString::fromLatin1(time.data(), qsizetype(time.size())))
            .arg(error.context().previous_ms);
    }
    case P::missing_action: return QString::fromUtf8("il manque l'action après le temps");
    case P::unknown_action: return QString::fromUtf8("action %1 inconnue").arg(word);
    case P::press_arguments:
        return QString::fromUtf8("« press » prend une touche, et un bouton de la souris s'il le "
                                 "faut");
    case P::no_key:
        return QString::fromUtf8("pas de touche %1 dans la variante %2")
            .arg(word)
            .arg(error.context().variant);
    case P::unknown_button:
        return QString::fromUtf8("bouton de la souris %1 inconnu (left, right ou middle)")
            .arg(word);
    case P::takes_no_argument: return QString::fromUtf8("%1 ne prend pas d'argument").arg(word);
    case P::sound_argument: return QString::fromUtf8("« sound » prend « on » ou « off »");
    }
    return QString::fromUtf8("ligne refusée");
}

// Both name a file, and it is the same one.
bool same_file(const QString& a, const QString& b) {
    // Compares the files on disk, not the spelling of their paths, so a link and its target count
    // as the same file. When neither file exists the call reports an error and returns false, so
    // the answer is only useful once the file has been created.
    std::error_code ignored;
    return !a.isEmpty() && !b.isEmpty() &&
           std::filesystem::equivalent(QFile::encodeName(a).toStdString(),
                                       QFile::encodeName(b).toStdString(), ignored);
}

QString cause(int error_number) {
    return QString::fromStdString(error_cause(error_number));
}

// The name carries its article and a small letter to fit inside a sentence; fail raises the first
// letter to begin one.
QString role_name(LineFile::Role role) {
    return QString::fromUtf8(role == LineFile::Role::record ? "le fichier d'enregistrement"
                                                            : "le fichier de trace");
}

} // namespace

// The line number is filled in first, so that a "%1" quoted from the script in the reason is not
// taken for a place to fill.
QString french_line_error(const session::ScriptError& error) {
    return QString::fromUtf8("ligne %1 : %2")
        .arg(error.context().line_number)
        .arg(what_is_wrong(error));
}

LineFile::LineFile(const QString& path, Role role) : path_(path), role_(role) {
    // Cleared so that an old error is not reported as this one's cause; if fopen fails without
    // setting errno, EIO stands in. Write and read_script do the same.
    errno = 0;
    file_ = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file_) {
        const QString name = role_name(role);
        // One arg call with all three texts fills the places in a single pass, so a path that
        // contains "%3" is shown as it is.
        throw SessionFileError(QString::fromUtf8("Impossible de créer %1 « %2 » : %3")
                                   .arg(name, path, cause(errno != 0 ? errno : EIO)));
    }
#ifdef Q_OS_UNIX
    ::fcntl(fileno(file_), F_SETFD, FD_CLOEXEC); // not for QEMU, which a board's panel starts
#endif
}

// fail leaves file_ null, so a file that it has closed is not closed again.
LineFile::~LineFile() {
    if (file_) std::fclose(file_);
}

// Returns false for the line that fails and for every later one. Each line is flushed at once, so
// a full disk shows on the line it cuts and earlier lines have already left the program's buffer
// if it crashes.
bool LineFile::write(std::string_view line) {
    if (!file_) return false;
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
        fail(errno != 0 ? errno : EIO);
        return false;
    }
    // Counted only after the flush succeeded, so that written_ is the length of the whole lines,
    // to which fail cuts the file.
    written_ += line.size();
    return true;
}

// A line cut by the failure would be a bad script line: the file ends with the last whole one.
void LineFile::fail(int error_number) {
    // The number comes in as an argument because the calls below may change errno.
    error_ = error_number;
    // Closing comes before the cut, as fclose may still push out buffered bytes of the broken
    // line. With 30 bytes in whole lines and 4 of the next, the file goes from 34 back to 30.
    std::fclose(file_);
    // Set before on_failure is called: a handler that writes again gets false instead of coming
    // back here, and the failure is told once.
    file_ = nullptr;
    // A cut that fails is passed over, as the message about the write error is still the one to
    // give.
    std::error_code ignored;
    std::filesystem::resize_file(std::filesystem::path(QFile::encodeName(path_).toStdString()),
                                 written_, ignored);
    QString name = role_name(role_);
    name[0] = name[0].toUpper();
    const QString stops = QString::fromUtf8(
        role_ == Role::record
            ? "L'enregistrement s'arrête là ; le fichier garde la session jusqu'à ce point."
            : "La trace s'arrête là ; le fichier garde ce que la fenêtre a montré jusqu'à ce "
              "point.");
    if (on_failure)
        on_failure(QString::fromUtf8("%1 « %2 » n'a pu être écrit : %3. %4")
                       .arg(name, path_, cause(error_number), stops));
}

SessionFiles::SessionFiles(const SessionPaths& paths, const keypad::Variante& variante,
                           const QString& program, const QString& board) {
    // Comes first so that a missing or faulty script throws before any output file is opened,
    // which would empty it. It also means the script exists when same_file compares it.
    if (!paths.play.isEmpty()) read_script(paths.play, variante);
    // Emptied before it is played.
    if (same_file(paths.record, paths.play) || same_file(paths.trace, paths.play))
        throw SessionFileError(
            QString::fromUtf8("« %1 » est le script à jouer : il ne peut pas aussi recevoir "
                              "l'enregistrement ou la trace")
                .arg(paths.play));
    if (!paths.record.isEmpty()) {
        // Created before the trace is compared with it: for a new file, "a.txt" and "./a.txt" are
        // only found to be the same once it exists.
        record_ = std::make_unique<LineFile>(paths.record, LineFile::Role::record);
        write_header(variante, program, board);
    }
    // Two writers would mix their lines.
    if (same_file(paths.trace, paths.record))
        throw SessionFileError(
            QString::fromUtf8("« %1 » ne peut pas recevoir à la fois l'enregistrement et la trace")
                .arg(paths.trace));
    if (!paths.trace.isEmpty())
        trace_ = std::make_unique<LineFile>(paths.trace, LineFile::Role::trace);
}

// Takes the whole file into script_text_, then parses it into script_. Reading, size and parse
// errors all leave as SessionFileError with the path in the message.
void SessionFiles::read_script(const QString& path, const keypad::Variante& variante) {
    const auto unreadable = [&path](int error_number) {
        return SessionFileError(QString::fromUtf8("Impossible de lire le script « %1 » : %2")
                                    .arg(path, cause(error_number)));
    };
    errno = 0;
    std::FILE* in = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!in) throw unreadable(errno != 0 ? errno : EIO);
    char buffer[65536];
    std::size_t got = 0;
    // Stops once the text is over the limit, so an oversized or endless file costs at most about
    // one buffer more than max_script_bytes. A script of exactly the limit is accepted.
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0 &&
           script_text_.size() <= max_script_bytes)
        script_text_.append(buffer, got);
    // Taken before fclose, which ends the use of the stream and may change errno. A folder, for
    // example, can be opened on Linux and fails only here, on reading.
    const int error_number = std::ferror(in) ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(in);
    if (error_number != 0) throw unreadable(error_number);
    if (script_text_.size() > max_script_bytes)
        throw SessionFileError(QString::fromUtf8("Le script « %1 » est trop long (plus de %2 "
                                                 "octets)")
                                   .arg(path)
                                   .arg(max_script_bytes));
    try {
        script_ = session::parse_script(script_text_, variante);
    } catch (const session::ScriptError& error) {
        // Turns the parser's error into the type that the other failures here use, adding the path
        // to the line number and reason.
        throw SessionFileError(QString::fromUtf8("Le script « %1 » ne peut être joué : %2")
                                   .arg(path, french_line_error(error)));
    }
}

// Needs record_ to be open. For program "scooter", variant 2 and no board, the first line is "#
// Recorded by scooter", the version, then "(variant 2), in milliseconds since its window opened.";
// a board's name changes where the time is counted from.
void SessionFiles::write_header(const keypad::Variante& variante, const QString& program,
                                const QString& board) {
    const std::string name = program.toStdString(), number = std::to_string(variante.numero);
    const std::string clock = board.isEmpty()
                                  ? ", in milliseconds since its window opened.\n"
                                  : " as the panel of the board " + board.toStdString() +
                                        ", in milliseconds since the board's session "
                                        "began.\n";
    const std::string header = "# Recorded by " + name + ' ' + PAVENOR_VERSION + " (variant " +
                               number + ')' + clock + "# Replay it with: keypad-replay --variant " +
                               number + " FILE\n";
    // The constructor has set no on_failure at this point, so the failure is thrown, with the
    // cause that fail kept.
    if (!record_->write(header))
        throw SessionFileError(QString::fromUtf8("Impossible d'écrire %1 « %2 » : %3")
                                   .arg(role_name(LineFile::Role::record), record_->path(),
                                        cause(record_->error())));
}

} // namespace window
