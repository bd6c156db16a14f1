/*
 * Cuts a byte stream into lines: feed() appends bytes, then next() is called until it gives
 * `nothing`, as one feed may end several lines.
 */
#include "session/line_framer.h"

namespace session {

void LineFramer::feed(std::string_view bytes) {
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.append(bytes);
}

LineFramer::Got LineFramer::next(std::string_view& line) {
    for (;;) {
        const std::size_t end = buffer_.find('\n', start_);
        if (skipping_) {
            if (end == buffer_.npos) {
                buffer_.clear();
                start_ = 0;
                return Got::nothing;
            }
            start_ = end + 1;
            skipping_ = false;
            continue;
        }
        if (end == buffer_.npos) {
            // One byte over the bound may be a CR whose LF has not come yet.
            if (buffer_.size() - start_ <= longest_ + 1) {
                // Keeps only what a line still to end needs.
                buffer_.erase(0, start_);
                start_ = 0;
                return Got::nothing;
            }
            // Reported at once; later calls drop the rest up to its LF without a second report.
            skipping_ = true;
            return Got::too_long;
        }
        std::string_view found(buffer_.data() + start_, end - start_);
        start_ = end + 1;
        if (found.ends_with('\r')) found.remove_suffix(1);
        if (found.size() > longest_) return Got::too_long;
        line = found;
        return Got::line;
    }
}

} // namespace session
