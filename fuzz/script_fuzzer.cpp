// libFuzzer target: any text as a keypad-replay script. A bad line must be
// refused with "line N: <why>" that prints safely; a good script must replay to
// its end, and read back the same from the store that keeps a piped script.

#include "keypad/keypad.h"
#include "session/replay_host.h"
#include "session/script.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace {

// No control byte, and whole UTF-8 sequences only: nothing a terminal acts on.
bool prints_safely(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x20 || lead == 0x7F) return false;
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (lead >= 0x80 && lead < 0xC2) return false;
        if (lead == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return false; // C1 controls
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

[[noreturn]] void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const keypad::Variante* v : {&keypad::variante_1, &keypad::variante_2}) {
        try {
            const auto actions = session::parse_script(text, *v);
            session::ActionStore store(std::size_t{1} << 30);
            for (const session::Action& a : actions)
                if (!store.add(a)) fail("store refused an action", session::format_line(a));
            session::ActionStore::Reader reader(store);
            session::Action back;
            for (const session::Action& a : actions) {
                if (!reader.next(back) || session::format_line(back) != session::format_line(a) ||
                    back.button != a.button)
                    fail("store gave back another action for", session::format_line(a));
            }
            if (reader.next(back)) fail("store gave back more than it was given", "");
            std::ostringstream out;
            session::ReplayHost host(*v, out);
            session::ActionList source(actions);
            host.run(source);
        } catch (const session::ScriptError& e) {
            const std::string_view message = e.what();
            // "line N: " and a reason after it.
            const auto colon = message.find(": ");
            if (!message.starts_with("line ") || colon == std::string_view::npos ||
                colon + 2 == message.size())
                fail("unclear script error", message);
            if (!prints_safely(message)) fail("script error unsafe to print", message);
        }
    }
    return 0;
}
