// Lines from a byte stream, without their LF and one CR before it. A line
// longer than the bound is reported and skipped to its end, so that a stream
// that never ends a line takes bounded memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace session {

class LineFramer {
  public:
    explicit LineFramer(std::size_t longest) : longest_(longest) {}
    enum class Got { line, too_long, nothing };

    void feed(std::string_view bytes);
    // The next whole line, valid until the next call of feed or next.
    Got next(std::string_view& line);
    // Bytes of a line not yet ended.
    std::size_t pending() const { return buffer_.size() - start_; }

  private:
    std::size_t longest_;
    std::string buffer_;
    std::size_t start_ = 0;
    bool skipping_ = false;
};

} // namespace session
