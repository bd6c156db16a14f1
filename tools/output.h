// Standard output for keypad-replay and keypad-board, which fail on it the
// same way: a reader that went away (`| head -1`) ends the program as SIGPIPE
// ends any filter; any other failed write ends it with a message and status 1.
// Either way at the first failed write.
#pragma once

#include "session/link.h"

#include <string>
#include <string_view>

namespace tools {

class StandardOutput final : public session::link::Sink {
  public:
    explicit StandardOutput(std::string_view tool) : tool_(tool) {}
    ~StandardOutput() { flush(); }

    void write(std::string_view bytes) override;
    // Writes what is kept, waiting as long as the descriptor needs.
    void flush();
    // What is kept for a writer that waits until the descriptor takes more.
    std::string& kept() { return kept_; }
    // Writes some of what is kept without waiting (after poll said it may);
    // false when nothing could be written.
    bool write_some();
    void set_unbuffered(bool unbuffered) { unbuffered_ = unbuffered; }

    // Fails as described above when standard output is closed already.
    void check_open() const;

    // Called before the program ends for a failed write: what it must put back.
    static inline void (*before_failing)() = nullptr;

  private:
    [[noreturn]] void failed(int error) const;

    std::string_view tool_;
    std::string kept_;
    bool unbuffered_ = false;
};

} // namespace tools
