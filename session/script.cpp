/*
 * Checks a whole replay script before giving out its first action, and words the faults found. A
 * regular file is parsed to its end, rewound and parsed again as actions are asked for; any other
 * stream is parsed once, packed into ActionStore's bytes and decoded from there. Either way
 * LineReader cuts the stream into lines, and previous_ms_ carries each action's time to the check
 * of the next.
 */
#include "session/script.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace session {

namespace {

// The word between double quotes, escaped as everything this program echoes.
std::string quoted(std::string_view word) {
    std::string out = "\"";
    TextBuffer<echo_character_bytes * echo_characters + 3> echoed;
    out += echoed.echo(word).view();
    return out + "\"";
}

std::string what_is_wrong(const LineResult& result, const LineContext& context) {
    using P = LineProblem;
    switch (result.problem) {
    case P::none: return "no fault";
    case P::ignored: return "ignored";
    case P::too_long: return "longer than " + std::to_string(max_line_bytes) + " bytes";
    case P::spacing: return "words must be separated by single spaces";
    case P::bad_time:
        return "bad time " + quoted(result.word) +
               ": expected a whole number of milliseconds, at most " + std::to_string(max_ms);
    case P::time_before: {
        // The time as a number, without the leading zeros it may be written with.
        std::string_view time = result.word;
        // Keeps the last digit when all are zeros: find_first_not_of then gives npos and size() -
        // 1 wins, so "000" prints as 0 and "0070" as 70.
        time.remove_prefix(std::min(time.find_first_not_of('0'), time.size() - 1));
        return "time " + std::string(time) + " is before the previous line's " +
               std::to_string(context.previous_ms);
    }
    case P::missing_action: return "missing action after the time";
    case P::unknown_action: return "unknown action " + quoted(result.word);
    case P::press_arguments: return "\"press\" takes a key and an optional mouse button";
    case P::no_key:
        return "no key " + quoted(result.word) + " in variant " + std::to_string(context.variant);
    case P::unknown_button:
        return "unknown mouse button " + quoted(result.word) + " (left, right or middle)";
    case P::takes_no_argument: return quoted(result.word) + " takes no argument";
    case P::sound_argument: return "\"sound\" takes \"on\" or \"off\"";
    }
    return "unknown fault";
}

} // namespace

std::string describe(const LineResult& result, const LineContext& context) {
    return "line " + std::to_string(context.line_number) + ": " + what_is_wrong(result, context);
}

std::vector<Action> parse_script(std::string_view script, const keypad::Variante& variante) {
    std::vector<Action> actions;
    if (const std::optional<BadLine> bad = read_script(script, variante, actions))
        throw ScriptError({bad->problem, bad->word}, bad->context);
    return actions;
}


// ActionStore: an action is the time since the previous one as a varint, one
// byte of kind, button and key, the key's place as a varint when it does not
// fit that byte, and a type's text after its length as a varint.

namespace {

// Growing adds a chunk and never moves bytes already stored, which the text views given out by the
// reader rely on.
constexpr std::size_t chunk_bytes = std::size_t{1} << 20;
constexpr std::size_t keys_in_tag = 7; // a tag's key field: 0..6, or 7 and a varint

// Writes seven bits a byte, lowest first, with the top bit set on each byte but the last: 300
// becomes 0xAC 0x02. Zero takes one byte, a full 64-bit value ten.
std::size_t put_varint(std::uint8_t* out, std::uint64_t value) {
    std::size_t n = 0;
    while (value >= 0x80) {
        out[n++] = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    out[n++] = static_cast<std::uint8_t>(value);
    return n;
}

// Leaves `in` just past the number, which ends at the first byte below 0x80: 0xAC 0x02 gives 0x2C
// + (2 << 7) = 300.
std::uint64_t get_varint(const std::uint8_t*& in) {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t b = *in++;
        value |= std::uint64_t{b & 0x7Fu} << shift;
        if (b < 0x80) return value;
    }
}

} // namespace

bool ActionStore::add(const Action& action) {
    // Room for the worst case: three varints of ten bytes and the tag make 31.
    std::array<std::uint8_t, 32> head;
    // Unsigned, so that any step of the clock reads back exactly.
    std::size_t n = put_varint(head.data(), static_cast<std::uint64_t>(action.ms) -
                                                static_cast<std::uint64_t>(ms_));
    // Place 0 holds the null pointer, so an action without a key needs no special case. A new key
    // gets the place one past the end, and is put there only once the action is known to fit.
    const std::size_t key =
        std::size_t(std::find(keys_.begin(), keys_.end(), action.key) - keys_.begin());
    // Kind takes bits 0 to 2, button bits 3 and 4, key bits 5 to 7, so kind must stay below 8 and
    // button below 4. Place 3 sets the key field to 3; place 9 sets it to 7 and is followed by the
    // varint 2.
    head[n++] = static_cast<std::uint8_t>(static_cast<unsigned>(action.kind) |
                                          static_cast<unsigned>(action.button) << 3 |
                                          std::min(key, keys_in_tag) << 5);
    if (key >= keys_in_tag) n += put_varint(head.data() + n, key - keys_in_tag);
    const std::string_view text = action.kind == Kind::type ? action.text : std::string_view();
    if (action.kind == Kind::type) n += put_varint(head.data() + n, text.size());
    const std::size_t needed = n + text.size();
    // Nothing in the store has changed up to here, so a refusal leaves it as it was. The min()
    // keeps the unsigned subtraction from wrapping.
    if (needed > limit_ - std::min(bytes_, limit_)) return false;

    if (key == keys_.size()) keys_.push_back(action.key);
    // An action is never split between chunks, as the reader decodes it through one pointer and
    // gives its text as one view. An action larger than a chunk gets one of its own size.
    if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < needed) {
        Chunk chunk;
        chunk.capacity = std::max(needed, chunk_bytes);
        // Left uninitialised: pages are only touched as actions fill them.
        chunk.bytes.reset(new std::uint8_t[chunk.capacity]);
        chunks_.push_back(std::move(chunk));
    }
    Chunk& chunk = chunks_.back();
    std::memcpy(chunk.bytes.get() + chunk.used, head.data(), n);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) std::memcpy(chunk.bytes.get() + chunk.used + n, text.data(), text.size());
    chunk.used += needed;
    bytes_ += needed;
    ms_ = action.ms;
    ++count_;
    return true;
}

bool ActionStore::Reader::next(Action& action) {
    const auto& chunks = store_.chunks_;
    while (chunk_ < chunks.size() && offset_ == chunks[chunk_].used) {
        ++chunk_;
        offset_ = 0;
    }
    if (chunk_ == chunks.size()) return false;
    const std::uint8_t* const start = chunks[chunk_].bytes.get();
    const std::uint8_t* in = start + offset_;
    Action read;
    // Fields are read in the order add() wrote them. The sum wraps as the difference did: a step
    // from 500 to 300 was stored as 2^64 - 200 and comes back as 300.
    ms_ = static_cast<std::int64_t>(static_cast<std::uint64_t>(ms_) + get_varint(in));
    read.ms = ms_;
    const unsigned tag = *in++;
    read.kind = static_cast<Kind>(tag & 7);
    read.button = static_cast<keypad::Bouton>(tag >> 3 & 3);
    std::size_t key = tag >> 5;
    if (key == keys_in_tag) key += get_varint(in);
    read.key = store_.keys_[key];
    if (read.kind == Kind::type) {
        const std::size_t length = get_varint(in);
        read.text = {reinterpret_cast<const char*>(in), length};
        in += length;
    }
    offset_ = std::size_t(in - start);
    action = read;
    return true;
}

bool LineReader::fill(const std::string& name) {
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (at_end_) return false;
    // A full buffer would ask for no bytes and pass for the end of the input. next() comes here
    // with at most longest + 1 bytes held, which must stay below the buffer's size.
    const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, in_);
    if (got == 0) {
        const int error = errno;
        if (std::ferror(in_)) throw InputError("cannot read " + name + ": " + std::strerror(error));
        at_end_ = true;
    }
    end_ += got;
    return got > 0;
}

bool LineReader::ignored_so_far(std::string_view start) const {
    if (number_ == 0 && start.starts_with(utf8_bom)) start.remove_prefix(utf8_bom.size());
    return is_ignored(start);
}

bool LineReader::next(std::string_view& line, const std::string& name) {
    while (true) {
        const char* const start = buffer_.data() + begin_;
        const std::size_t held = end_ - begin_;
        const auto* const lf = static_cast<const char*>(std::memchr(start, '\n', held));
        // The cut line was already given out, so its rest is dropped up to the LF, one buffer at a
        // time; if the input ends first, there is no further line.
        if (skipping_) {
            if (lf) {
                begin_ += std::size_t(lf - start) + 1;
                skipping_ = false;
            } else {
                begin_ = end_;
                if (!fill(name)) return false;
            }
            continue;
        }
        // The longest good line, with a CR and, on line 1, a BOM.
        const std::size_t longest = max_line_bytes + 1 + (number_ == 0 ? utf8_bom.size() : 0);
        std::size_t length;
        if (lf) {
            length = std::size_t(lf - start);
            begin_ += length + 1;
        } else if (held > longest && !ignored_so_far({start, held})) {
            // All that is held: what shows it is no blank line may lie past the longest.
            length = held;
            begin_ = end_;
            skipping_ = true;
        } else if (at_end_) {
            // Text after the last LF still counts as a line, but an input that ends in LF yields
            // no empty one after it.
            if (held == 0) return false;
            length = held;
            begin_ = end_;
        } else {
            // A comment or a blank line may be of any length: past the longest
            // action line, what it holds is read but not kept.
            if (held > longest) end_ = begin_ + longest + 1;
            // The byte kept past the longest line holds the length over the limit, so when fresh
            // bytes turn a blank start into an action line, the next pass cuts it as too long. At
            // the end of the input fill() sets at_end_, and the next pass gives out what is held.
            fill(name);
            continue;
        }
        ++number_;
        line = {start, length};
        if (number_ == 1 && line.starts_with(utf8_bom)) line.remove_prefix(utf8_bom.size());
        return true;
    }
}

ScriptInput::ScriptInput(std::FILE* in, std::string name, const keypad::Variante& variante,
                         std::size_t store_limit)
    : in_(in), name_(std::move(name)), variante_(variante) {
    // Our own buffer is the only one: lines are read straight into it.
    std::setvbuf(in_, nullptr, _IONBF, 0);
    struct stat status {};
    // fgetpos must succeed too, as the second pass starts from the place it saves, which need not
    // be the file's beginning. If any test fails, the actions are kept instead.
    read_twice_ = fstat(fileno(in_), &status) == 0 && (status.st_mode & S_IFMT) == S_IFREG &&
                  std::fgetpos(in_, &start_) == 0;
    if (read_twice_) check_file();
    else keep_stream(store_limit);
}

void ScriptInput::check_file() {
    reader_ = std::make_unique<LineReader>(in_);
    std::string_view line;
    while (reader_->next(line, name_)) {
        Action action;
        const LineResult result = parse_line(line, previous_ms_, variante_, action);
        if (result.problem == LineProblem::ignored) continue;
        if (result.problem != LineProblem::none)
            throw ScriptError(result, {reader_->number(), previous_ms_, variante_.numero});
        previous_ms_ = action.ms;
        ++checked_;
    }
    // The old reader's held bytes, line number and end mark belong to the first pass, so the
    // second needs a new reader as well as the old position. previous_ms_ returns to 0 so that the
    // first line is judged as before.
    if (std::fsetpos(in_, &start_) != 0)
        throw InputError("cannot read " + name_ + " again: " + std::strerror(errno));
    reader_ = std::make_unique<LineReader>(in_);
    previous_ms_ = 0;
}

void ScriptInput::keep_stream(std::size_t store_limit) {
    store_ = std::make_unique<ActionStore>(store_limit);
    LineReader reader(in_);
    std::string_view line;
    while (reader.next(line, name_)) {
        Action action;
        const LineResult result = parse_line(line, previous_ms_, variante_, action);
        if (result.problem == LineProblem::ignored) continue;
        if (result.problem != LineProblem::none)
            throw ScriptError(result, {reader.number(), previous_ms_, variante_.numero});
        if (!store_->add(action)) {
            // A limit of whole MiB is told in MiB, another in bytes: 64 << 20 gives "64 MiB", 1000
            // gives "1000 bytes".
            const bool mib = store_limit % (std::size_t{1} << 20) == 0;
            throw InputError(name_ + ": the script is too long to keep for its replay (over " +
                             std::to_string(mib ? store_limit >> 20 : store_limit) +
                             (mib ? " MiB" : " bytes") +
                             " of actions); give it as a file, which is read twice instead");
        }
        previous_ms_ = action.ms;
    }
    stored_ = std::make_unique<ActionStore::Reader>(*store_);
}

void ScriptInput::changed() const {
    throw InputError(name_ + " changed while it was replayed");
}

bool ScriptInput::next(Action& action) {
    if (stored_) return stored_->next(action);
    std::string_view line;
    while (reader_->next(line, name_)) {
        Action read;
        const LineResult result = parse_line(line, previous_ms_, variante_, read);
        if (result.problem == LineProblem::ignored) continue;
        // A line that no longer parses, or an action beyond the first pass's count, means the file
        // changed; too few actions show only after the loop.
        if (result.problem != LineProblem::none || given_ == checked_) changed();
        previous_ms_ = read.ms;
        ++given_;
        action = read;
        return true;
    }
    if (given_ != checked_) changed();
    return false;
}

} // namespace session
