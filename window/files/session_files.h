// The files of a window session: --record and --trace write theirs a line at
// a time, --play reads a script to play.
//
// A line is written whole and flushed at once, so that a crash keeps the
// session up to the last line. When a write fails (a full disk), the file is
// cut back to its last whole line, which leaves the recording a script that
// keypad-replay reads, and nothing more is written to it. Every message is
// French, for a box, and names the file and the cause.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"
#include "session/recording.h"
#include "session/script.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace window {

// The files that --record, --trace and --play name; empty: none.
struct SessionPaths {
    QString record, trace, play;
};

// A file cannot be created, read or played; what() is French, in UTF-8.
class SessionFileError : public std::runtime_error {
  public:
    explicit SessionFileError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A bad line of a script, as keypad-replay tells it, in French: "ligne N : ...".
QString french_line_error(const session::ScriptError& error);

// The longest script --play reads: far more than any session by hand.
inline constexpr std::size_t max_script_bytes = session::max_script_bytes;

class LineFile final : public session::LineWriter {
  public:
    enum class Role { record, trace };

    // Creates the file, or empties it. Throws SessionFileError.
    LineFile(const QString& path, Role role);
    ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // Writes `line`, which ends with its LF, and flushes it. False once a write
    // has failed: on_failure was told why, and nothing is written any more.
    bool write(std::string_view line) override;
    std::function<void(const QString& message)> on_failure;

    const QString& path() const { return path_; }
    // The errno of the write that failed, or 0.
    int error() const { return error_; }

  private:
    void fail(int error_number);

    QString path_;
    Role role_;
    std::FILE* file_ = nullptr;
    std::uintmax_t written_ = 0; // bytes of whole lines
    int error_ = 0;
};

// Reads the script and creates the files that `paths` names; the recording
// starts with comments that name the program, its variant, and the board
// whose panel it is, if any, whose clock it keeps. Throws SessionFileError
// when one of them cannot be read, played or written.
class SessionFiles {
  public:
    SessionFiles(const SessionPaths& paths, const keypad::Variante& variante,
                 const QString& program, const QString& board = {});

    LineFile* record() const { return record_.get(); }
    LineFile* trace() const { return trace_.get(); }
    // The script's actions, their texts views into the script; empty without --play.
    std::span<const session::Action> script() const { return script_; }

  private:
    void read_script(const QString& path, const keypad::Variante& variante);
    void write_header(const keypad::Variante& variante, const QString& program,
                      const QString& board);

    std::string script_text_;
    std::vector<session::Action> script_;
    std::unique_ptr<LineFile> record_, trace_;
};

} // namespace window
