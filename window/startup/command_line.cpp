#include "window/startup/command_line.h"

#include "session/boards.h"
#include "session/text.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <cstring>

#ifndef PAVENOR_VERSION
#error "PAVENOR_VERSION must give the version that --version prints"
#endif

namespace window {

namespace {

using Action = CommandLine::Action;

// Arguments are echoed safely: one may hold anything, escape sequences included.
std::string echoed(std::string_view bytes) {
    session::TextBuffer<256> text;
    return std::string(text.echo(bytes).view());
}

// The first is the one that "--board qemu" emulates.
std::string machine_list(std::string_view mark_of_the_first = "") {
    std::string list = session::boards::names(", ");
    return list.insert(session::boards::default_board.name.size(), mark_of_the_first);
}

std::string take_board(std::string_view value, CommandLine& line) {
    if (!line.board.empty()) return "l'option --board est donnée deux fois";
    if (value.starts_with("qemu:") && !session::boards::find(value.substr(5)))
        return "la carte « " + echoed(value.substr(5)) +
               " » n'est pas une des cartes que QEMU émule ici (" + machine_list() + ")";
    if (value.empty() || value.starts_with('-'))
        return "l'option --board demande « qemu », « qemu:MACHINE » ou le chemin d'un port "
               "série, pas « " +
               echoed(value) + " »";
    line.board = value;
    return "";
}

std::string take_images(std::string_view value, CommandLine& line) {
    if (line.images) return "l'option --images est donnée deux fois";
    if (value.empty() || value.starts_with('-'))
        return "l'option --images demande un dossier, pas « " + echoed(value) + " »";
    line.images = value;
    return "";
}

std::string take_file(std::string_view option, std::string_view value, std::string& file) {
    const std::string name(option);
    if (!file.empty()) return "l'option " + name + " est donnée deux fois";
    // An option's name taken for the file is a slip; "./-x" names such a file.
    if (value.empty() || value.starts_with('-'))
        return "l'option " + name + " demande un fichier, pas « " + echoed(value) + " »";
    file = value;
    return "";
}

// The program's own options, taken out of the arguments before Qt sees them.
// One that takes a value takes it as "--name VALUE" or "--name=VALUE".
struct ProgramOption {
    std::string_view name;
    std::string_view value; // the value's name in the usage; empty: the option takes none
    bool alone;             // a way to call the program of its own, such as --help
    std::string_view help;  // its lines in --help
    // Keeps what the option asks for in `line`; returns why it is refused, or "".
    std::string (*take)(std::string_view value, CommandLine& line);
};

const ProgramOption program_options[] = {
    {"--board", "CARTE", false,
     "fait de la fenêtre la façade d'une carte où tourne le clavier :\n"
     "« qemu » : la carte que QEMU émule par défaut,\n"
     "« qemu:MACHINE » : la carte MACHINE émulée par QEMU,\n"
     "un chemin : le port série d'une vraie carte (/dev/ttyACM0)",
     take_board},
    {"--images", "DOSSIER", false,
     "prend les images du micrologiciel pour --board qemu dans DOSSIER\n"
     "(par défaut ../share/pavenor/firmware à côté du programme)",
     take_images},
    {"--record", "FICHIER", false,
     "écrit chaque action dans FICHIER, au fil de la session,\n"
     "en script que keypad-replay rejoue ; avec --board, ce que\n"
     "la fenêtre envoie à la carte, à l'heure de la carte",
     [](std::string_view value, CommandLine& line) {
         return take_file("--record", value, line.record);
     }},
    {"--trace", "FICHIER", false,
     "écrit dans FICHIER ce que la fenêtre montre, comme\n"
     "keypad-replay l'écrit ; avec --board, ce que la carte répond",
     [](std::string_view value, CommandLine& line) {
         return take_file("--trace", value, line.trace);
     }},
    {"--play", "FICHIER", false,
     "joue le script FICHIER en temps réel, touches grisées ;\n"
     "Échap arrête la lecture ; avec --board, sur la carte,\n"
     "dès le début de sa session",
     [](std::string_view value, CommandLine& line) {
         return take_file("--play", value, line.play);
     }},
    {"--help", "", true, "affiche cette aide",
     [](std::string_view, CommandLine& line) {
         line.action = Action::help;
         return std::string();
     }},
    {"--version", "", true, "affiche la version",
     [](std::string_view, CommandLine& line) {
         line.action = Action::version;
         return std::string();
     }},
};

// Qt's own options, as Qt 6.4 takes them out of the arguments: QGuiApplication's,
// QApplication's, then the X11 platform's (xcb), with one dash or two. The other
// platforms leave the X11 ones in the arguments, where they do no harm.
struct QtOption {
    std::string_view name;  // after the dash
    std::string_view value; // the value's name in --help; empty: the option takes none
    bool attached = false;  // "-name=VALUE" too; the others take no such form
};

const QtOption qt_options[] = {
    {"platform", "NOM[:OPTIONS]"},
    {"platformpluginpath", "DOSSIER"},
    {"platformtheme", "THÈME"},
    {"plugin", "GREFFON"},
    {"qwindowgeometry", "GÉOMÉTRIE"},
    {"qwindowicon", "ICÔNE"},
    {"qwindowtitle", "TITRE"},
    {"reverse", ""},
    {"session", "SESSION"},
    {"qmljsdebugger", "PARAMÈTRES", true},
    {"style", "STYLE", true},
    {"stylesheet", "FICHIER", true},
    {"widgetcount", ""},
    {"display", "ÉCRAN"},
    {"geometry", "GÉOMÉTRIE"},
    {"title", "TITRE"},
    {"icon", "ICÔNE"},
    {"name", "NOM"},
    {"visual", "IDENTIFIANT"},
    {"nograb", ""},
    {"dograb", ""},
};

const QtOption* find_qt_option(std::string_view name) {
    if (name.starts_with("--")) name.remove_prefix(1);
    if (!name.starts_with('-')) return nullptr;
    name.remove_prefix(1);
    for (const QtOption& option : qt_options)
        if (option.name == name) return &option;
    return nullptr;
}

// Why `arg`, neither the program's nor Qt's, is refused.
std::string refusal(std::string_view arg) {
    if (!arg.starts_with('-') || arg == "-") return "argument inattendu « " + echoed(arg) + " »";
    const std::string_view before_equals = arg.substr(0, arg.find('='));
    const QtOption* qt = find_qt_option(before_equals);
    if (qt != nullptr && before_equals != arg && !qt->value.empty() && !qt->attached)
        return "Qt ne prend pas « " + echoed(arg) + " » : écrivez « " + echoed(before_equals) +
               ' ' + echoed(arg.substr(before_equals.size() + 1)) + " »";
    return "option inconnue « " + echoed(arg) + " »";
}

// Takes the program's option at argv[i], and its value, moving i past them.
// Nothing when argv[i] is none of the program's options.
std::optional<std::string> take_program_option(int argc, char** argv, int& i, CommandLine& line) {
    const std::string_view arg = argv[i];
    for (const ProgramOption& option : program_options) {
        if (!arg.starts_with(option.name)) continue;
        const std::string_view rest = arg.substr(option.name.size());
        if (rest.empty() && option.value.empty()) return option.take({}, line);
        if (rest.starts_with('=') && !option.value.empty())
            return option.take(rest.substr(1), line);
        if (!rest.empty()) continue;
        if (i + 1 >= argc) return "l'option " + std::string(option.name) + " demande une valeur";
        return option.take(argv[++i], line);
    }
    return std::nullopt;
}

// Keeps Qt's option at argv[i], and its value, at argv[kept]; "" when it is
// Qt's and whole, nothing when it is not Qt's.
std::optional<std::string> keep_qt_option(int argc, char** argv, int& i, int& kept) {
    const std::string_view arg = argv[i];
    const std::string_view before_equals = arg.substr(0, arg.find('='));
    const QtOption* option = find_qt_option(before_equals);
    if (option == nullptr || (before_equals != arg && !option->attached)) return std::nullopt;
    argv[kept++] = argv[i];
    if (option->value.empty() || before_equals != arg) return "";
    if (i + 1 >= argc) return "l'option " + echoed(arg) + " de Qt demande une valeur";
    argv[kept++] = argv[++i];
    return "";
}

// The lines of `text` after the first, each indented by `indent` spaces.
std::string indented(std::string_view text, std::size_t indent) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '\n') out.append(indent, ' ');
    }
    return out;
}

std::string program_options_help() {
    std::size_t width = 0;
    for (const ProgramOption& option : program_options)
        width = std::max(width, option.name.size() + option.value.size() + 1);
    std::string out;
    for (const ProgramOption& option : program_options) {
        std::string left(option.name);
        if (!option.value.empty()) left += ' ' + std::string(option.value);
        left.resize(width + 2, ' ');
        out += "  " + left + indented(option.help, width + 4) + '\n';
    }
    return out;
}

// Qt's options, several a line.
std::string qt_options_help() {
    std::string out, line = " ";
    for (const QtOption& option : qt_options) {
        std::string entry = " -" + std::string(option.name);
        if (!option.value.empty()) entry += ' ' + std::string(option.value);
        if (&option != std::end(qt_options) - 1) entry += ',';
        if (line.size() + entry.size() > 78) {
            out += line + '\n';
            line = " ";
        }
        line += entry;
    }
    return out + line + '\n';
}

} // namespace

std::string program_name(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr || *argv[0] == '\0') return "pavenor";
    const char* slash = std::strrchr(argv[0], '/');
    return slash != nullptr ? slash + 1 : argv[0];
}

std::optional<std::string> parse_command_line(int& argc, char** argv, CommandLine& line) {
    int kept = 1;
    for (int i = 1; i < argc && line.action == Action::run; ++i) {
        if (const auto error = take_program_option(argc, argv, i, line)) {
            if (!error->empty()) return error;
        } else if (const auto qt_error = keep_qt_option(argc, argv, i, kept)) {
            if (!qt_error->empty()) return qt_error;
        } else {
            return refusal(argv[i]);
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return std::nullopt;
}

std::string usage(std::string_view program) {
    std::string usual = "Usage : " + std::string(program), alone;
    for (const ProgramOption& option : program_options) {
        if (option.alone) {
            alone += (alone.empty() ? "" : " | ") + std::string(option.name);
            continue;
        }
        usual += " [" + std::string(option.name);
        if (!option.value.empty()) usual += ' ' + std::string(option.value);
        usual += ']';
    }
    return usual + " [options de Qt]\n        " + std::string(program) + ' ' + alone + '\n';
}

std::string help(std::string_view program) {
    std::string out = usage(program) +
                      "\nLe clavier à code de démarrage d'un scooter, dans une fenêtre.\n"
                      "\nOptions :\n" +
                      program_options_help();
    if (const std::string machines = machine_list(" (« qemu »)"); !machines.empty())
        out += "Cartes que QEMU émule ici (MACHINE) : " + machines + ".\n";
    out += "\nOptions de Qt, avec un tiret ou deux (voir la documentation de QApplication) :\n" +
           qt_options_help() + "\nPage de manuel : man " + std::string(program) + '\n';
    return out;
}

std::optional<int> read_command_line(int& argc, char** argv, CommandLine& line) {
    const std::string program = program_name(argc, argv);
    if (const auto error = parse_command_line(argc, argv, line)) {
        std::fprintf(stderr, "%s : %s.\n%s", program.c_str(), error->c_str(),
                     usage(program).c_str());
        return 2;
    }
    switch (line.action) {
    case Action::run: return std::nullopt;
    case Action::help: std::fputs(help(program).c_str(), stdout); break;
    case Action::version: std::printf("%s %s\n", program.c_str(), PAVENOR_VERSION); break;
    }
    return 0;
}

} // namespace window
