// libFuzzer target: any text as a keypad-replay script. A bad line must be
// refused with "line N: <why>"; a good script must replay to its end.

#include "keypad/keypad.h"
#include "replay/replay_host.h"
#include "replay/script.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const keypad::Variante* v : {&keypad::variante_1, &keypad::variante_2}) {
        try {
            const auto actions = replay::parse_script(text, *v);
            std::ostringstream out;
            replay::ReplayHost host(*v, out);
            host.run(actions);
        } catch (const replay::ScriptError& e) {
            const std::string_view message = e.what();
            // "line N: " and a reason after it.
            const auto colon = message.find(": ");
            if (!message.starts_with("line ") || colon == std::string_view::npos ||
                colon + 2 == message.size()) {
                std::fprintf(stderr, "unclear script error: %s\n", e.what());
                std::abort();
            }
        }
    }
    return 0;
}
