#include "tools/command_line.h"

#include "session/text.h"

#include <iostream>

#ifndef PAVENOR_VERSION
#error "PAVENOR_VERSION must give the version that --version prints"
#endif

namespace tools {

namespace {

std::string quoted(std::string_view value) {
    session::TextBuffer<256> text;
    return "\"" + std::string(text.echo(value).view()) + "\"";
}

// The tool's usage, and the line that every tool shares.
void print_usage(std::ostream& out, const Tool& tool) {
    out << tool.usage << "       " << tool.name << " --help | --version\n";
}

} // namespace

int usage_error(const Tool& tool, const std::string& why) {
    std::cerr << tool.name << ": " << why << '\n';
    print_usage(std::cerr, tool);
    return 2;
}

std::optional<int> parse(int argc, char** argv, const Tool& tool, CommandLine& line) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        print_usage(std::cout, tool);
        std::cout << '\n' << tool.help;
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << tool.name << ' ' << PAVENOR_VERSION << '\n';
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const Valued* valued = nullptr;
        for (const Valued& v : tool.valued)
            if (arg == v.name) valued = &v;
        bool* flag = arg == "--state" ? &line.state : nullptr;
        for (const Flag& f : tool.flags)
            if (arg == f.name) flag = f.value;
        if (arg == "--variant" && i + 1 < argc) {
            const std::string_view value = argv[++i];
            line.variante = keypad::variante(value);
            if (!line.variante) return usage_error(tool, "unknown variant " + quoted(value) + " (1 or 2)");
        } else if (valued && i + 1 < argc) {
            const std::string_view value = argv[++i];
            if (!valued->take(value))
                return usage_error(tool, "bad " + std::string(valued->name) + ' ' + quoted(value) + " (" +
                                             std::string(valued->expected) + ")");
        } else if (flag) {
            *flag = true;
        } else if ((arg == "-" || !arg.starts_with("-")) && !line.file_given) {
            line.file = arg;
            line.file_given = true;
        } else {
            return usage_error(tool, "unexpected argument " + quoted(arg));
        }
    }
    if (!line.variante) return usage_error(tool, "--variant is required");
    return std::nullopt;
}

} // namespace tools
