// The keypad in a web page: the WebAssembly module's end of the page. Each
// session of the page is a fresh instance of the module, which runs one
// program's keypad through the front end the window uses
// (session/front_end.h), records the session and traces what it shows, both
// kept for a download. The page's script (pavenor.js) is the Face: it draws,
// plays the chimes, shows the error dialog, runs the timers, and hands the
// user's actions here. The controls and their layout are in the page's HTML,
// written at build time from the window's table (web/page_files.cpp).
//
// A lockout's wait and the error dialog keep the keypad's step open until an
// event comes or the dialog is closed. A browser cannot block for events, so
// those two imports suspend the module instead: the build runs Binaryen's
// asyncify pass on them, which unwinds the stack to the page and rewinds it
// when the page resumes the call.

#include "keypad/keypad.h"
#include "session/clock.h"
#include "session/front_end.h"
#include "session/played_script.h"
#include "session/recording.h"
#include "session/text.h"
#include "web/programs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#define IMPORT(name) extern "C" __attribute__((import_module("env"), import_name(#name)))
#define EXPORT(name) extern "C" __attribute__((export_name(#name)))

// The page: the DOM, the timers, Web Audio, the dialog.
IMPORT(now) double page_now();
IMPORT(show_text) void page_show_text(int champ, const char* text, int length);
IMPORT(show_image2) void page_show_image2(int visible);
IMPORT(play_cue) int page_play_cue(int n, char* why, int capacity);
IMPORT(show_error) void page_show_error(const char* text, int length); // suspends
IMPORT(release_mouse) void page_release_mouse();
IMPORT(arm_timers) void page_arm_timers(double tick, double played);
IMPORT(wait_for_events) void page_wait_for_events(); // suspends
IMPORT(show_played) void page_show_played(int kind, int key, const char* text, int length);
IMPORT(script_ended) void page_script_ended();
IMPORT(end_program) void page_end_program();

namespace {

struct Lines final : session::LineWriter {
    std::string text;
    bool write(std::string_view line) override {
        text.append(line);
        return true;
    }
};

// A key is named to the page by its caption, one character.
int caption_of(const keypad::Touche* key) {
    return key ? static_cast<unsigned char>(key->legende.front()) : 0;
}

class Page final : public session::FrontEnd::Face {
  public:
    explicit Page(const web::Program& program)
        : variante_(program.variante), front_(variante_, *this, session::tick_ms) {
        recording_.text = session::recording_header(program.name, variante_.numero,
                                                    session::since_page_session);
        front_.record_to(recording_);
        front_.trace_to(trace_);
        front_.start();
    }

    session::FrontEnd& front() { return front_; }
    const keypad::Variante& variante() const { return variante_; }
    const std::string& recording() const { return recording_.text; }
    const std::string& trace() const { return trace_.text; }

    // The script, checked whole, plays from this session's start.
    std::optional<session::BadLine> play(std::string text) {
        script_text_ = std::move(text);
        if (auto bad = session::read_script(script_text_, variante_, script_)) return bad;
        front_.play(script_, 0);
        return std::nullopt;
    }

  private:
    std::int64_t now() override { return std::int64_t(page_now()); }
    void show_text(keypad::Champ champ, std::string_view text) override {
        page_show_text(int(champ), text.data(), int(text.size()));
    }
    void show_image2(bool visible) override { page_show_image2(visible); }
    bool play_cue(int n, std::string& why) override {
        char reason[1024];
        const int length = page_play_cue(n, reason, sizeof reason);
        if (length < 0) return true;
        why.assign(reason, std::size_t(length));
        return false;
    }
    void show_error(std::string_view message) override {
        page_show_error(message.data(), int(message.size()));
    }
    void release_mouse() override { page_release_mouse(); }
    void arm_timers(std::optional<std::int64_t> tick, std::optional<std::int64_t> played) override {
        page_arm_timers(tick ? double(*tick) : -1, played ? double(*played) : -1);
    }
    bool wait_for_events() override {
        page_wait_for_events();
        return true;
    }
    void show_played(const session::Action& action, const keypad::Touche* held) override {
        page_show_played(int(action.kind), caption_of(held), action.text.data(),
                         int(action.text.size()));
    }
    void script_ended() override { page_script_ended(); }
    void end_program() override { page_end_program(); }

    const keypad::Variante& variante_;
    session::FrontEnd front_;
    Lines recording_, trace_;
    std::string script_text_;
    std::vector<session::Action> script_;
};

Page* page = nullptr;
std::string buffer;      // the page's text to the module
std::string message;     // the module's answer that is text
std::string script_name; // as the user named the script's file

// A script to play holds at most this much, as in the window.
constexpr std::size_t max_script_bytes = session::max_script_bytes;

} // namespace

// Room for `bytes` bytes of text from the page, which it writes there.
EXPORT(buffer) char* buffer_of(int bytes) {
    buffer.resize(std::size_t(bytes));
    return buffer.data();
}

// The text of the last call that answered with a length.
EXPORT(message) const char* message_text() {
    return message.data();
}

// Starts this instance's session with the program named in buffer(); false
// when there is no such program.
EXPORT(start) int start() {
    const web::Program* program = web::program(buffer);
    if (page || !program) return 0;
    page = new Page(*program);
    return 1;
}

// A user's action (session::Kind), with its key (by its caption) and mouse
// button, or its text in buffer(). False for a typed text that no script line
// could carry: the relay field keeps its text.
EXPORT(act) int act(int kind, int caption, int button) {
    if (!page) return 0;
    session::Action action;
    action.kind = session::Kind(kind);
    if (action.kind == session::Kind::press) {
        const char name = char(caption);
        action.key = page->variante().touche({&name, 1});
        if (!action.key) return 0;
        action.button = keypad::Bouton(button);
    }
    if (action.kind == session::Kind::type) {
        if (!session::fits_a_script_line(buffer)) return 0;
        action.text = buffer;
    }
    page->front().act(action);
    return 1;
}

// A timer fired.
EXPORT(run) void run() {
    if (page) page->front().run();
}

// The typed text in buffer() fits a script line: the relay field takes it.
EXPORT(fits) int fits() {
    return session::fits_a_script_line(buffer);
}

EXPORT(script_limit) double script_limit() {
    return double(max_script_bytes);
}

// The name of the script in buffer(), for the messages about it.
EXPORT(name_script) void name_script() {
    script_name = buffer;
}

// Checks the script in buffer() (`too_long`: it is not there, being longer
// than script_limit()) for the session's program: -1 when it can be played,
// or the length of the French message that says why not.
EXPORT(check) int check(int too_long) {
    if (!page) return -1;
    const std::string named = "Le script « " + script_name + " »";
    if (too_long) {
        char digits[session::decimal_max];
        const std::string_view limit = session::decimal(max_script_bytes, digits + session::decimal_max);
        message = named + " est trop long (plus de " + std::string(limit) + " octets).";
        return int(message.size());
    }
    std::vector<session::Action> actions;
    const auto bad = session::read_script(buffer, page->variante(), actions);
    if (!bad) return -1;
    message = session::with_period(named + " ne peut être joué : " + session::french_line_error(*bad));
    return int(message.size());
}

// Plays the script in buffer(), checked already, from the session's start.
EXPORT(play) void play() {
    if (page) page->play(buffer);
}

EXPORT(stop_playing) void stop_playing() {
    if (page) page->front().stop_playing();
}

// The recording (0) or the trace (1) so far, as message().
EXPORT(lines) int lines(int which) {
    if (!page) return 0;
    message = which == 0 ? page->recording() : page->trace();
    return int(message.size());
}

// Where asyncify keeps the unwound stack: its bounds, then the room itself.
namespace {
struct {
    std::uint32_t start, end;
    std::uint8_t room[16384];
} unwound;
} // namespace

EXPORT(unwound_stack) void* unwound_stack() {
    unwound.start = std::uint32_t(reinterpret_cast<std::uintptr_t>(unwound.room));
    unwound.end = unwound.start + sizeof unwound.room;
    return &unwound;
}
