// Reading a replay script: one timed user action a line.
//
// The whole script is checked before anything runs; a bad line is reported as
// "line N: <what is wrong>". Reading knows the variant only to check key names.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"
#include "session/line.h"
#include "session/played_script.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace session {

// The script could not be read, or kept for its replay; what() says why.
class InputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "line N: <what is wrong>", with the line's words quoted so that they print
// safely on a terminal: control bytes and bytes that are not UTF-8 escaped as
// \xHH, and long words cut.
std::string describe(const LineResult& result, const LineContext& context);

// A bad script line; what() is describe()'s "line N: <what is wrong>". It
// also keeps what was wrong, for a program that words it another way.
class ScriptError : public std::runtime_error {
  public:
    ScriptError(const LineResult& result, const LineContext& context)
        : std::runtime_error(describe(result, context)), problem_(result.problem),
          word_(result.word), context_(context) {}

    LineProblem problem() const { return problem_; }
    // The offending word, as it was in the line.
    const std::string& word() const { return word_; }
    const LineContext& context() const { return context_; }

  private:
    LineProblem problem_;
    std::string word_;
    LineContext context_;
};

// The whole script; throws ScriptError at its first bad line. The texts of the
// actions are views into `script`.
std::vector<Action> parse_script(std::string_view script, const keypad::Variante& variante);

// Checked actions kept in a few bytes each, for input that cannot be read twice.
class ActionStore {
  public:
    explicit ActionStore(std::size_t limit_bytes) : limit_(limit_bytes) {}

    // False, with nothing kept, when the action would take the store past its limit.
    bool add(const Action& action);
    std::uint64_t size() const { return count_; }
    std::size_t bytes() const { return bytes_; }

    // The actions in the order they were added; a type's text stays valid as
    // long as the store.
    class Reader final : public ActionSource {
      public:
        explicit Reader(const ActionStore& store) : store_(store) {}
        bool next(Action& action) override;

      private:
        const ActionStore& store_;
        std::size_t chunk_ = 0, offset_ = 0;
        std::int64_t ms_ = 0;
    };

  private:
    struct Chunk {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0, used = 0;
    };
    std::vector<Chunk> chunks_;
    std::vector<const keypad::Touche*> keys_{nullptr}; // a key is kept as its place here
    std::size_t limit_;
    std::size_t bytes_ = 0;
    std::uint64_t count_ = 0;
    std::int64_t ms_ = 0;
};

// The lines of a stream through a fixed buffer; no line is ever held whole.
class LineReader {
  public:
    explicit LineReader(std::FILE* in) : in_(in) {}

    // The next line without its LF (and without a UTF-8 BOM on line 1), valid
    // until the next call; false at the end. A line longer than any good line
    // comes shortened: an action line cut, still too long; a comment or a blank
    // line without its middle, still one, whatever its length. Throws
    // InputError naming `name` when reading fails.
    bool next(std::string_view& line, const std::string& name);
    std::uint64_t number() const { return number_; }

  private:
    bool fill(const std::string& name);
    bool ignored_so_far(std::string_view start) const;

    std::FILE* in_;
    std::array<char, 65536> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    bool at_end_ = false;
    bool skipping_ = false; // the rest of an action line that came cut
    std::uint64_t number_ = 0;
};

// A script from a stream, checked whole when constructed, then given action by
// action. A regular file is read again for the replay; any other input (a pipe,
// a terminal) is kept in an ActionStore of at most `store_limit` bytes.
class ScriptInput final : public ActionSource {
  public:
    static constexpr std::size_t default_store_limit = std::size_t{64} << 20;

    // Throws ScriptError at the first bad line, InputError when the script
    // cannot be read or kept.
    ScriptInput(std::FILE* in, std::string name, const keypad::Variante& variante,
                std::size_t store_limit = default_store_limit);

    // Throws InputError when a file read again no longer holds what was checked.
    bool next(Action& action) override;
    bool read_twice() const { return read_twice_; }

  private:
    void check_file();
    void keep_stream(std::size_t store_limit);
    [[noreturn]] void changed() const;

    std::FILE* in_;
    std::string name_;
    const keypad::Variante& variante_;
    bool read_twice_ = false;
    std::fpos_t start_{};
    std::unique_ptr<LineReader> reader_;
    std::uint64_t checked_ = 0, given_ = 0;
    std::int64_t previous_ms_ = 0;
    std::unique_ptr<ActionStore> store_;
    std::unique_ptr<ActionStore::Reader> stored_;
};

} // namespace session
