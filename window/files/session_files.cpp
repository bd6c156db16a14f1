/*
 * Opens the script, recording and trace of a window session and keeps the written files ending at
 * a whole line. The SessionFiles constructor works in a fixed order: it reads and parses the
 * script, refuses paths that lead to one file, and only then creates the outputs, since creating a
 * file empties it. LineFile then flushes each line and counts its bytes in written_, the length
 * that fail() cuts the file back to after a write error. A failure during construction leaves as a
 * SessionFileError; a later one reaches on_failure.
 */
#include "window/files/session_files.h"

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

namespace window {

namespace {

// Where a file is or would be created: links followed, those that lead
// nowhere yet too.
std::filesystem::path place_of(const QString& name) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::path path = QFile::encodeName(name).toStdString();
    // Links are followed by hand because weakly_canonical does not resolve a link whose target
    // does not exist. The limit of 40 ends a chain that loops back on itself.
    for (int links = 0; links < 40 && fs::is_symlink(fs::symlink_status(path, ignored)); ++links) {
        const fs::path target = fs::read_symlink(path, ignored);
        if (target.empty()) break;
        // A relative target counts from the link's own folder: /a/link leading to b/c gives
        // /a/b/c.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return fs::weakly_canonical(fs::absolute(path, ignored), ignored);
}

// Both name a file, and it is the same one, or would be once created.
bool same_file(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    std::error_code ignored;
    // equivalent() also recognises hard links, which no comparison of paths can, but it needs
    // files that exist. Comparing the resolved places covers those still to be created.
    return std::filesystem::equivalent(QFile::encodeName(a).toStdString(), QFile::encodeName(b).toStdString(),
                                       ignored) ||
           place_of(a) == place_of(b);
}

QString cause(int error_number) {
    return QString::fromStdString(error_cause(error_number));
}

QString role_name(LineFile::Role role) {
    return QString::fromUtf8(role == LineFile::Role::record ? "le fichier d'enregistrement"
                                                            : "le fichier de trace");
}

} // namespace

QString french_line_error(const session::ScriptError& error) {
    return QString::fromStdString(
        session::french_line_error({error.problem(), error.word(), error.context()}));
}

LineFile::LineFile(const QString& path, Role role) : path_(path), role_(role) {
    errno = 0;
    // Binary mode keeps the bytes on disk equal to those counted in written_, with no translation
    // of LF.
    file_ = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file_) {
        const QString name = role_name(role);
        throw SessionFileError(QString::fromUtf8("Impossible de créer %1 « %2 » : %3")
                                   .arg(name, path, cause(errno != 0 ? errno : EIO)));
    }
#ifdef Q_OS_UNIX
    ::fcntl(fileno(file_), F_SETFD, FD_CLOEXEC); // not for QEMU, which a board's panel starts
#endif
}

LineFile::~LineFile() {
    if (file_) std::fclose(file_);
}

bool LineFile::write(std::string_view line) {
    if (!file_) return false;
    errno = 0;
    // fwrite may only fill stdio's buffer, so a full disk can show first at fflush. Both must
    // succeed before the line counts.
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
        fail(errno != 0 ? errno : EIO);
        return false;
    }
    // After lines of 10 and 12 bytes, a failure on the third leaves 22 here, and fail() cuts the
    // file to 22 bytes.
    written_ += line.size();
    return true;
}

// A line cut by the failure would be a bad script line: the file ends with the last whole one.
void LineFile::fail(int error_number) {
    error_ = error_number;
    // Closed before the cut, because fclose may still push out buffered bytes of the failed line.
    // The null pointer then makes later writes return false at once, so on_failure is called at
    // most once.
    std::fclose(file_);
    file_ = nullptr;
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
    // Read first, so that a script that cannot be read or parsed throws before either output is
    // created or emptied.
    if (!paths.play.isEmpty()) read_script(paths.play, variante);
    // Emptied before it is played.
    if (same_file(paths.record, paths.play) || same_file(paths.trace, paths.play))
        throw SessionFileError(
            QString::fromUtf8("« %1 » est le script à jouer : il ne peut pas aussi recevoir "
                              "l'enregistrement ou la trace")
                .arg(paths.play));
    // Two writers would mix their lines; checked before either file is emptied.
    if (same_file(paths.trace, paths.record))
        throw SessionFileError(
            QString::fromUtf8("« %1 » ne peut pas recevoir à la fois l'enregistrement et la trace")
                .arg(paths.trace));
    if (!paths.record.isEmpty()) {
        record_ = std::make_unique<LineFile>(paths.record, LineFile::Role::record);
        write_header(variante, program, board);
    }
    if (!paths.trace.isEmpty())
        trace_ = std::make_unique<LineFile>(paths.trace, LineFile::Role::trace);
}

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
    // The text can pass the limit by at most one buffer, which is enough to refuse it below
    // without reading an endless input.
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0 &&
           script_text_.size() <= max_script_bytes)
        script_text_.append(buffer, got);
    // Taken before fclose, which may change errno.
    const int error_number = std::ferror(in) ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(in);
    if (error_number != 0) throw unreadable(error_number);
    if (script_text_.size() > max_script_bytes)
        throw SessionFileError(QString::fromUtf8("Le script « %1 » est trop long (plus de %2 "
                                                 "octets)")
                                   .arg(path)
                                   .arg(max_script_bytes));
    try {
        // The actions hold views into script_text_, so parsing waits until the whole text is
        // there, and the text must not change afterwards.
        script_ = session::parse_script(script_text_, variante);
    } catch (const session::ScriptError& error) {
        throw SessionFileError(QString::fromUtf8("Le script « %1 » ne peut être joué : %2")
                                   .arg(path, french_line_error(error)));
    }
}

void SessionFiles::write_header(const keypad::Variante& variante, const QString& program,
                                const QString& board) {
    const std::string header = session::recording_header(
        program.toStdString(), variante.numero,
        board.isEmpty() ? std::string(session::since_window_opened)
                        : session::since_board_session(board.toStdString()));
    // No on_failure can be set during construction, so a failed header is thrown instead. fail()
    // has already closed the file and asked for length 0, as written_ had not grown.
    if (!record_->write(header))
        throw SessionFileError(QString::fromUtf8("Impossible d'écrire %1 « %2 » : %3")
                                   .arg(role_name(LineFile::Role::record), record_->path(),
                                        cause(record_->error())));
}

} // namespace window
