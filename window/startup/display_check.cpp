// Before the toolkit starts: whether the display it is to use answers, and
// Qt's abort at start-up turned into the reason in French and status 1. Only
// X11 and Wayland desktops name their display in the environment; elsewhere
// this checks nothing.
#include "window/startup/display_check.h"

#include "window/error_cause.h"

#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#define PAVENOR_DISPLAY_IN_ENVIRONMENT 1
#endif

namespace window {

#ifdef PAVENOR_DISPLAY_IN_ENVIRONMENT

namespace {


std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The value of a Qt option as Qt reads it: "-name value" or "--name value", the last
// one winning. Qt takes no "-name=value" form.
std::optional<std::string> option(int argc, char** argv, std::string_view name) {
    std::optional<std::string> value;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        if (arg.starts_with("--")) arg.remove_prefix(1);
        if (arg.size() == name.size() + 1 && arg[0] == '-' && arg.substr(1) == name &&
            i + 1 < argc)
            value = argv[++i];
    }
    return value;
}

std::string cause_of(int error_number) {
    return error_cause(error_number, Reached::socket);
}

// Connects to a socket and closes it at once; returns 0 or the errno.
int try_connect(int family, const sockaddr* address, socklen_t length) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return errno;
    int error = connect(fd, address, length) == 0 ? 0 : errno;
    if (error == EINPROGRESS || error == EAGAIN) { // TCP, or a busy local server
        pollfd waiting{fd, POLLOUT, 0};
        if (poll(&waiting, 1, 3000) <= 0) {
            error = ETIMEDOUT;
        } else {
            socklen_t size = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        }
    }
    close(fd);
    return error;
}

int try_local(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return ENAMETOOLONG;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() +
                                  (abstract ? 0 : 1));
    return try_connect(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
}

// "" when the host answers on the port, else the cause.
std::string try_tcp(std::string host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        hints.ai_family = AF_INET6;
        hints.ai_flags = AI_NUMERICHOST;
    }
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return "hôte « " + host + " » inconnu";
    int error = EHOSTUNREACH;
    for (addrinfo* a = found; a != nullptr && error != 0; a = a->ai_next)
        error = try_connect(a->ai_family, a->ai_addr, a->ai_addrlen);
    freeaddrinfo(found);
    return error == 0 ? "" : cause_of(error);
}

// The X11 display as libxcb reaches it: "[protocol/][host]:display[.screen]", or a
// socket's path. "" when it answers, else the cause.
std::string x11_problem(const std::string& display) {
    if (display.starts_with('/')) {
        std::string path = display;
        struct stat status{};
        if (stat(path.c_str(), &status) != 0) {
            const auto dot = path.rfind('.');
            if (dot != std::string::npos) path.resize(dot);
        }
        const int error = try_local(path, false);
        return error == 0 ? "" : cause_of(error);
    }
    std::string rest = display, protocol;
    if (const auto slash = rest.rfind('/'); slash != std::string::npos) {
        protocol = rest.substr(0, slash);
        rest = rest.substr(slash + 1);
    }
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos) return "nom d'écran invalide";
    const std::string host = rest.substr(0, colon);
    const std::string number = rest.substr(colon + 1);
    const std::size_t digits = number.find_first_not_of("0123456789");
    const std::string display_number = number.substr(0, digits);
    if (display_number.empty() || display_number.size() > 5 ||
        (digits != std::string::npos &&
         (number[digits] != '.' || number.size() == digits + 1 ||
          number.find_first_not_of("0123456789", digits + 1) != std::string::npos)))
        return "nom d'écran invalide";
    const int n = std::stoi(display_number);
    if (!protocol.empty() && protocol != "unix" && protocol != "tcp" && protocol != "inet" &&
        protocol != "inet6")
        return "protocole « " + protocol + " » inconnu";
    if (protocol != "unix" && !host.empty() && host != "unix") return try_tcp(host, 6000 + n);
    if (!protocol.empty() && protocol != "unix") return "nom d'écran invalide";

    const std::string socket_path = "/tmp/.X11-unix/X" + std::to_string(n);
    int error = 0;
#ifdef __linux__
    error = try_local(socket_path, true);
    if (error == 0) return "";
    const int abstract_error = error;
#else
    const int abstract_error = ENOENT;
#endif
    error = try_local(socket_path, false);
    if (error == 0) return "";
    if (protocol.empty() && host.empty() && try_tcp("localhost", 6000 + n).empty()) return "";
    return cause_of(error == ENOENT ? abstract_error : error);
}

// The Wayland display as libwayland reaches it. "" when it answers, else the cause.
std::string wayland_problem(const std::string& name) {
    if (!environment("WAYLAND_SOCKET").empty()) return ""; // a socket handed over, already open
    std::string path = name;
    if (!name.starts_with('/')) {
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        if (runtime.empty()) return "XDG_RUNTIME_DIR n'est pas défini";
        path = runtime + '/' + name;
    }
    const int error = try_local(path, false);
    return error == 0 ? "" : cause_of(error);
}

std::string startup_program;
QtMessageHandler previous_handler = nullptr;

// Qt ends with a core dump when no platform can start, or its plugin is missing: the
// user gets the reason in French and status 1 instead.
void fatal_as_exit(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (previous_handler != nullptr) previous_handler(type, context, message);
        return;
    }
    std::fprintf(stderr,
                 "%s : impossible de démarrer l'affichage : %s\n"
                 "Vérifiez l'écran ou la plateforme demandée, ou lancez le programme sans "
                 "écran avec QT_QPA_PLATFORM=offscreen.\n",
                 startup_program.c_str(), message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

// Why the toolkit could reach no display, one line a platform tried, or nothing when
// one of them can start. Qt aborts the program when none can.
std::vector<std::string> display_problems(int argc, char** argv) {
    std::string platforms = option(argc, argv, "platform").value_or(environment("QT_QPA_PLATFORM"));
    const bool explicit_platform = !platforms.empty();
    const std::string x11 = option(argc, argv, "display").value_or(environment("DISPLAY"));
    const std::string wayland = environment("WAYLAND_DISPLAY");
    if (!explicit_platform) {
        if (x11.empty() && wayland.empty())
            return {"aucun écran disponible (ni DISPLAY ni WAYLAND_DISPLAY n'est défini)"};
        // Qt's own choice: Wayland first when named, then X11.
        platforms = (!wayland.empty() || environment("XDG_SESSION_TYPE") == "wayland")
                        ? "wayland;xcb"
                        : "xcb";
    }
    std::vector<std::string> problems;
    std::size_t at = 0;
    while (at <= platforms.size()) {
        std::size_t end = platforms.find(';', at);
        if (end == std::string::npos) end = platforms.size();
        const std::string entry = platforms.substr(at, end - at);
        at = end + 1;
        const std::string name = entry.substr(0, entry.find(':')); // "name:options"
        if (name.empty()) continue;
        if (name == "xcb") {
            if (x11.empty()) {
                if (explicit_platform || problems.empty())
                    problems.push_back("la plateforme « xcb » demande un écran X11, mais DISPLAY "
                                       "n'est pas défini");
                continue;
            }
            const std::string problem = x11_problem(x11);
            if (problem.empty()) return {};
            problems.push_back("impossible de joindre l'écran X11 « " + x11 + " » (" + problem + ")");
        } else if (name.starts_with("wayland")) {
            const std::string shown = wayland.empty() ? "wayland-0" : wayland;
            const std::string problem = wayland_problem(shown);
            if (problem.empty()) return {};
            problems.push_back("impossible de joindre l'écran Wayland « " + shown + " » (" + problem +
                               (wayland.empty() ? ", WAYLAND_DISPLAY n'est pas défini" : "") + ")");
        } else {
            return {}; // offscreen, minimal, vnc, eglfs...: no display server to reach
        }
    }
    return problems;
}


void turn_startup_aborts_into_messages(const std::string& program) {
    startup_program = program;
    previous_handler = qInstallMessageHandler(fatal_as_exit);
}

void restore_message_handler() {
    qInstallMessageHandler(previous_handler);
}

#else

std::vector<std::string> display_problems(int, char**) {
    return {};
}

void turn_startup_aborts_into_messages(const std::string&) {}

void restore_message_handler() {}

#endif

} // namespace window
