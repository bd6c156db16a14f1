// What a window or a page does around the keypad, without any toolkit: the
// keypad's host calls routed through the clock that stamps and orders them
// (session/timeline.h), the recording of the user's actions, the trace of
// what is shown, a played script and its "sound off", and the wording of a
// cue's error. The window (Qt) and the page (WebAssembly) are its Face: they
// draw, play sounds, show boxes, run timers and their event loop, and hand it
// the user's actions. The quit held through a lockout is the keypad's own.
//
// Its input is the keypad of this process, unless another one is plugged in:
// a board's front panel, whose own clock then stamps the trace.
#pragma once

#include "keypad/keypad.h"
#include "session/action.h"
#include "session/keypad_input.h"
#include "session/recording.h"
#include "session/timeline.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace session {

// Where Tempo's ticks and a lockout's events come from when not from the
// timeline and the Face's event loop: a test's virtual clock.
class EventClock {
  public:
    virtual void start_tempo() = 0;
    virtual void stop_tempo() = 0;
    // One turn of a lockout's wait; false when no event can come again.
    virtual bool wait_for_events() = 0;

  protected:
    ~EventClock() = default;
};

class FrontEnd final : private keypad::Host, private Timeline::Target {
  public:
    // What the toolkit does; it decides nothing.
    class Face {
      public:
        // The time, in whole milliseconds since the front end was created.
        virtual std::int64_t now() = 0;
        virtual void show_text(keypad::Champ champ, std::string_view text) = 0;
        virtual void show_image2(bool visible) = 0;
        // Starts sound cue n and returns at once; false, with why in French
        // and without a final period, when it cannot.
        virtual bool play_cue(int n, std::string& why) = 0;
        // An error box, in the toolkit's way; returns once it is closed.
        virtual void show_error(std::string_view message) = 0;
        // The keys held by the mouse, the space bar or the script are let go.
        virtual void release_mouse() = 0;
        // Tempo's next tick and the script's next action fall due then, or never.
        virtual void arm_timers(std::optional<std::int64_t> tick,
                                std::optional<std::int64_t> played) = 0;
        // Sleeps until an event comes, and lets it come: a lockout's wait
        // with nothing due. False when none can ever come again.
        virtual bool wait_for_events() = 0;
        // A played script's action, as the user would see it done by hand:
        // the key it holds (nullptr: none), the relay field's text, the
        // engine stop pushed.
        virtual void show_played(const Action& action, const keypad::Touche* held) = 0;
        // The played script's last action is about to go on, or the script
        // was stopped: the user's hands are free again.
        virtual void script_ended() = 0;
        // The program ends now.
        virtual void end_program() = 0;

      protected:
        ~Face() = default;
    };

    FrontEnd(const keypad::Variante& variante, Face& face, std::int64_t tick_ms,
             EventClock* clock = nullptr);
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    const keypad::Keypad& keypad() const { return keypad_; }
    // The reset a window runs once created, when the keypad is its own.
    void start() { keypad_.Initialiser(); }

    // Another keypad takes the events (a board's panel), its clock the trace's stamps.
    void use_input(KeypadInput& input, Stamp stamp);
    // The host through which that other keypad shows what it decides.
    keypad::Host& host() { return *this; }
    // Why the next failed cue failed, when the other keypad says so.
    void set_cue_error(std::string why) { cue_error_ = std::move(why); }

    // From now on each action is written to `file` before it goes on.
    void record_to(LineWriter& file);
    // From now on what is shown is written to `file` as keypad-replay prints it.
    void trace_to(LineWriter& file);
    // The script line of an action, to the recording (a board's, once placed on its clock).
    static void record(LineWriter& file, const Action& action) { session::record(file, action); }

    // The user's action, stamped now; it reaches the keypad in its turn.
    void act(Action action);
    // Typing over Edit1 or Edit2, no action of a script: at once, unwritten.
    void field_edited(keypad::Champ champ) { input_->field_edited(champ); }
    // A timer fired: what fell due reaches the keypad.
    void run();
    // Ticks with nothing between them, from a test's clock.
    void ticks(std::int64_t count) override { keypad_.ticks(count); }

    // Plays `script`, which must outlive the play, from the time `from_ms`.
    void play(std::span<const Action> script, std::int64_t from_ms);
    bool playing() const { return timeline_.playing(); }
    // The script stops where it is, and a key it holds is let go: false
    // when none was playing.
    bool stop_playing();
    // The time of what is shown now.
    std::int64_t now() const { return timeline_.now(); }

  private:
    void arm();

    void perform(const Action& action) override;
    void play(const Action& action) override;
    void script_ended() override;

    void show_text(keypad::Champ champ, std::string_view text) override;
    void start_tempo() override;
    void stop_tempo() override;
    void show_image2(bool visible) override;
    bool Bip(int n) override;
    bool process_pending_events() override;
    void release_mouse() override;
    void report_error(int n) override;
    void end_program() override;

    keypad::Keypad keypad_;
    Face& face_;
    EventClock* clock_;
    LocalInput local_{keypad_};
    KeypadInput* input_ = &local_; // where the keypad's events go
    Stamp stamp_;                  // of the recording and the trace
    Timeline timeline_;
    std::unique_ptr<RecordingInput> recording_; // around the input
    std::unique_ptr<Trace> trace_;
    bool sound_on_ = true;                      // a played script's "sound off" fails the cues
    const keypad::Touche* held_ = nullptr;      // by the played script
    std::string cue_error_;                     // why the last cue could not be played
};

// The message of an error box: a period is added unless the message ends with
// a space or a sign at most '.'.
std::string with_period(std::string message);

} // namespace session
