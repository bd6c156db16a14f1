// The keypad on the LM3S811: UART0 carries a header line choosing the mode,
// then a script or live events; see LINK.md.

#include "firmware/board.h"
#include "firmware/output.h"
#include "firmware/session.h"
#include "firmware/uart.h"

namespace {

// "script [state] [stack] [cost]" or "live [noack] [state] [stack]"; false for anything else.
[[gnu::noinline]] bool parse_header(std::string_view rest, bool& live, fw_session::Options& options) {
    const auto word = [&rest] {
        const std::size_t space = rest.find(' ');
        const std::string_view w = rest.substr(0, space);
        rest = space == rest.npos ? std::string_view{} : rest.substr(space + 1);
        return w;
    };
    const std::string_view mode = word();
    if (mode != "script" && mode != "live") return false;
    live = mode == "live";
    options = {};
    while (!rest.empty()) {
        const std::string_view option = word();
        if (option == "state") options.state = true;
        else if (option == "stack") options.stack = true;
        else if (option == "cost") options.cost = true;
        else if (option == "noack" && live) options.noack = true;
        else return false;
    }
    return true;
}

} // namespace

namespace fw_session {

[[gnu::noinline]] void finish(const keypad::Keypad& keypad, const Options& options) {
    if (options.state) output::state(keypad);
    if (options.cost) {
        const auto cost = [](std::string_view what, const Cost& c) {
            uart::write("cost ");
            uart::write(what);
            for (const std::uint32_t n : {c.calls, c.cycles, c.max}) {
                uart::write(' ');
                output::number(static_cast<std::int64_t>(n));
            }
            uart::write('\n');
        };
        cost("tick", tick_cost);
        cost("release", release_cost);
    }
    if (options.stack) {
        uart::write("stack ");
        output::number(static_cast<std::int64_t>(board::deepest_stack()));
        uart::write('\n');
    }
    uart::write("done\n");
}

} // namespace fw_session

int main() {
    board::init();
    board::engine_relay(false);
    uart::write("ready variant ");
    output::number(board::variante().numero);
    uart::write('\n');

    static LineReader reader;
    for (;;) {
        std::string_view line;
        bool live = false;
        fw_session::Options options;
        const LineReader::Got got = reader.read(line, true);
        if (got == LineReader::Got::line && line.empty()) continue;
        if (got == LineReader::Got::too_long || !parse_header(line, live, options)) {
            output::number(board::now_ms());
            uart::write(" error not a header\n");
            continue;
        }
        fw_session::tick_cost = fw_session::release_cost = {};
        if (live) fw_session::live(reader, options);
        else fw_session::scripted(reader, options);
    }
}
