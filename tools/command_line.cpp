/*
 * Reads a tool's arguments from left to right into a CommandLine, knowing the options that tools
 * share and those the Tool lists. parse() returns an exit status when the program must stop, 0
 * after help or version and 2 after a usage error, and nothing when it may go on. The line is
 * filled along the way, so after an error it can hold part of the arguments.
 */
#include "tools/command_line.h"

#include "session/text.h"

#include <iostream>
#include <set>

#ifndef PAVENOR_VERSION
#error "PAVENOR_VERSION must give the version that --version prints"
#endif

namespace tools {

namespace {

std::string quoted(std::string_view value) {
    session::TextBuffer<256> text;
    return "\"" + std::string(text.echo(value).view()) + "\"";
}

// One argument: the option's name, and its value when written "--name=VALUE".
struct Argument {
    std::string_view name;
    // Empty only without "=": "--name=" has a value, the empty string.
    std::optional<std::string_view> value;
};

// Cuts at the first "=" only, so "--x=a=b" gives "--x" and "a=b". A file called "a=b" has no
// leading "--" and stays whole.
Argument split(std::string_view arg) {
    const std::size_t equals = arg.find('=');
    if (!arg.starts_with("--") || equals == arg.npos) return {arg, std::nullopt};
    return {arg.substr(0, equals), arg.substr(equals + 1)};
}

// The tool's usage, and the line that every tool shares.
void print_usage(std::ostream& out, const Tool& tool) {
    out << tool.usage << "       " << tool.name << " --help | --version\n";
}

} // namespace

// Returns the status so that parse() can pass it straight on.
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
    std::set<std::string_view> seen;
    for (int i = 1; i < argc; ++i) {
        const Argument arg = split(argv[i]);
        const Valued* valued = nullptr;
        for (const Valued& v : tool.valued)
            if (arg.name == v.name) valued = &v;
        // A flag written with a value, such as "--state=yes", matches here but is refused at the
        // end of the chain.
        bool* flag = arg.name == "--state" ? &line.state : nullptr;
        for (const Flag& f : tool.flags)
            if (arg.name == f.name) flag = f.value;
        const bool option = arg.name == "--variant" || valued || flag;
        // The name alone is compared, so "--variant 1 --variant=2" is refused too.
        if (option && !seen.insert(arg.name).second)
            return usage_error(tool, std::string(arg.name) + " is given twice");
        if (arg.name == "--variant" || valued) {
            if (!arg.value && i + 1 >= argc) return usage_error(tool, std::string(arg.name) + " needs a value");
            // The next argument is taken whatever it looks like, and ++i keeps the loop from
            // reading it again: "--variant --state" fails as an unknown variant.
            const std::string_view value = arg.value ? *arg.value : argv[++i];
            if (!valued) {
                line.variante = keypad::variante(value);
                if (!line.variante) return usage_error(tool, "unknown variant " + quoted(value) + " (1 or 2)");
            } else if (!valued->take(value)) {
                return usage_error(tool, "bad " + std::string(valued->name) + ' ' + quoted(value) + " (" +
                                             std::string(valued->expected) + ")");
            }
        } else if (flag && !arg.value) {
            *flag = true;
        } else if ((arg.name == "-" || !arg.name.starts_with("-")) && !line.file_given) {
            // The first "-" or argument without a dash lands here; later ones need several_files.
            line.file = argv[i];
            line.file_given = true;
        } else if ((arg.name == "-" || !arg.name.starts_with("-")) && tool.several_files) {
            line.more_files.emplace_back(argv[i]);
        } else if (arg.name == "--help" || arg.name == "--version") {
            return usage_error(tool, std::string(arg.name) + " goes alone, without other arguments");
        } else {
            return usage_error(tool, "unexpected argument " + quoted(argv[i]));
        }
    }
    // Tested after the loop, so --variant may stand anywhere.
    if (!line.variante) return usage_error(tool, "--variant is required");
    return std::nullopt;
}

} // namespace tools
