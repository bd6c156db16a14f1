// The keypad on a virtual clock: keypad-replay's host, which simulates the window.
//
// ReplayHost plays a script against one variant's keypad and writes every
// visible effect, with the virtual time it happened at, to a stream: the texts
// of Edit1 and Edit2, the dashboard picture, the sound cues and their failures,
// the end of the program. ScriptClock decides when ticks and actions happen;
// the keypad decides what they do; link::Output writes the lines, as the board
// does. The same script always gives the same output.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"
#include "session/script_host.h"

#include <functional>
#include <ostream>
#include <string_view>

namespace session {

// An output stream as the link's sink.
class StreamSink final : public link::Sink {
  public:
    explicit StreamSink(std::ostream* out) : out_(out) {}
    explicit StreamSink(std::ostream& out) : out_(&out) {}
    void write(std::string_view bytes) override {
        out_->write(bytes.data(), std::streamsize(bytes.size()));
    }

  private:
    std::ostream* out_;
};

class ReplayHost final : public ScriptHost {
  public:
    ReplayHost(const keypad::Variante& variante, link::Sink& out) : ScriptHost(variante, out) {}
    ReplayHost(const keypad::Variante& variante, std::ostream& out)
        : ScriptHost(variante, stream_), stream_(out) {}

    // Let the fuzzer and the soak check the keypad between events, nested ones included.
    std::function<void()> after_each_action;
    std::function<void(const Turn&)> after_each_turn;

  private:
    void after_action() override;
    void after_turn(const Turn& turn) override;

    StreamSink stream_{nullptr};
};

} // namespace session
