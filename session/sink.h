// Where the board's lines go, in pieces; each line ends with its LF. A board's
// port is one, so that a line's pieces reach the UART through one call each.
#pragma once

#include <string_view>

namespace session::link {

class Sink {
  public:
    virtual void write(std::string_view bytes) = 0;

  protected:
    ~Sink() = default;
};

} // namespace session::link
