#include "window/board_link.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace window {

namespace {

// QT_LOGGING_RULES=pavenor.board.debug=true shows the link's traffic.
Q_LOGGING_CATEGORY(traffic, "pavenor.board", QtWarningMsg)

// Longer than any line of a working board: its own limit is 256 bytes.
constexpr qsizetype longest_line = 1024;
// The answer that any board gives to a line it does not know; a later one may
// answer "pong".
constexpr std::string_view ping = "ping";
constexpr std::string_view ping_refused = "error unknown event: ping";

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString seconds(int ms) {
    return ms % 1000 == 0 ? QString("%1 s").arg(ms / 1000) : QString("%1 ms").arg(ms);
}

QString cause_of(int error) {
    switch (error) {
    case ENOENT: return QString::fromUtf8("il n'existe pas");
    case EACCES:
    case EPERM: return QString::fromUtf8("accès refusé ; le groupe dialout donne ce droit");
    case EBUSY: return QString::fromUtf8("il est déjà utilisé");
    case ENOTTY: return QString::fromUtf8("ce n'est pas un port série");
    case ENXIO:
    case ENODEV: return QString::fromUtf8("aucun appareil n'y est branché");
    case EISDIR: return QString::fromUtf8("c'est un dossier");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The program's path as execv takes it: PATH searched here, since the child
// of a threaded process should do nothing but exec.
std::string find_program(const QString& name) {
    const std::string program = name.toStdString();
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? program : "";
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        const std::string candidate = std::string(dir.empty() ? "." : dir) + '/' + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == dirs.npos) return "";
        dirs.remove_prefix(colon + 1);
    }
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

BoardLink::BoardLink(const BoardSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
    // A write to a QEMU that just died must fail, not end this program.
    std::signal(SIGPIPE, SIG_IGN);
    if (settings.emulated())
        start_qemu(settings);
    else
        open_device(settings.device);
    read_notifier_ = new QSocketNotifier(in_, QSocketNotifier::Read, this);
    connect(read_notifier_, &QSocketNotifier::activated, this, &BoardLink::readable);
    write_notifier_ = new QSocketNotifier(out_, QSocketNotifier::Write, this);
    write_notifier_->setEnabled(false);
    connect(write_notifier_, &QSocketNotifier::activated, this, &BoardLink::writable);
    if (errors_ >= 0) {
        error_notifier_ = new QSocketNotifier(errors_, QSocketNotifier::Read, this);
        connect(error_notifier_, &QSocketNotifier::activated, this, [this] {
            char buffer[1024];
            ssize_t got;
            while ((got = ::read(errors_, buffer, sizeof buffer)) > 0)
                if (qemu_errors_.size() < 16384) qemu_errors_.append(buffer, got);
            if (got == 0) error_notifier_->setEnabled(false);
        });
    }
    start_timer_ = new QTimer(this);
    start_timer_->setSingleShot(true);
    connect(start_timer_, &QTimer::timeout, this, [this] {
        fail(QString::fromUtf8("la carte ne s'est pas annoncée (« ready variant N ») en %1%2")
                 .arg(seconds(settings_.start_ms),
                      settings_.emulated() ? QString()
                                           : QString::fromUtf8(" : réinitialisez-la après "
                                                               "avoir lancé le programme")));
    });
    start_timer_->start(settings.start_ms);
    silence_timer_ = new QTimer(this);
    connect(silence_timer_, &QTimer::timeout, this, &BoardLink::check_silence);
    last_heard_.start();
    last_sent_.start();
}

BoardLink::~BoardLink() {
    stop_qemu();
    delete read_notifier_;
    delete write_notifier_;
    delete error_notifier_;
    if (out_ >= 0 && out_ != in_) ::close(out_);
    for (int fd : {in_, errors_})
        if (fd >= 0) ::close(fd);
}

void BoardLink::start_qemu(const BoardSettings& settings) {
    const QFileInfo image(settings.firmware);
    if (!image.isFile())
        throw BoardError(QString::fromUtf8("L'image du micrologiciel « %1 » est introuvable")
                             .arg(settings.firmware)
                             .toStdString());
    const std::string qemu = find_program(settings.qemu);
    if (qemu.empty())
        throw BoardError(
            QString::fromUtf8("%1 est introuvable : il fait tourner la carte (paquet Debian "
                              "qemu-system-arm)")
                .arg(settings.qemu)
                .toStdString());
    const std::string kernel = QFile::encodeName(settings.firmware).toStdString();
    const char* argv[] = {qemu.c_str(), "-M", "lm3s811evb", "-nodefaults", "-display", "none",
                          "-chardev", "stdio,id=uart,signal=off", "-serial", "chardev:uart",
                          "-kernel", kernel.c_str(), nullptr};
    int to[2], from[2], err[2], exec_error[2];
    const auto make_pipe = [](int ends[2]) {
        if (::pipe(ends) != 0) return false;
        for (int i : {0, 1})
            ::fcntl(ends[i], F_SETFD, FD_CLOEXEC);
        return true;
    };
    if (!make_pipe(to) || !make_pipe(from) || !make_pipe(err) || !make_pipe(exec_error))
        throw BoardError(QString::fromUtf8("Impossible de relier QEMU : %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))
                             .toStdString());
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
#ifdef __linux__
        // QEMU must not outlive the panel, however the panel ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
#endif
        ::dup2(to[0], 0);
        ::dup2(from[1], 1);
        ::dup2(err[1], 2);
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(argv[0], const_cast<char* const*>(argv));
        const int error = errno;
        [[maybe_unused]] auto ignored = ::write(exec_error[1], &error, sizeof error);
        ::_exit(127);
    }
    const int fork_error = errno;
    for (int fd : {to[0], from[1], err[1], exec_error[1]})
        ::close(fd);
    int error = 0;
    const bool exec_failed = pid_ > 0 && ::read(exec_error[0], &error, sizeof error) == sizeof error;
    ::close(exec_error[0]);
    if (pid_ < 0 || exec_failed) {
        for (int fd : {to[1], from[0], err[0]})
            ::close(fd);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw BoardError(QString::fromUtf8("Impossible de lancer %1 : %2")
                             .arg(QString::fromStdString(qemu),
                                  QString::fromLocal8Bit(std::strerror(exec_failed ? error : fork_error)))
                             .toStdString());
    }
    out_ = to[1];
    in_ = from[0];
    errors_ = err[0];
    for (int fd : {in_, out_, errors_})
        set_nonblocking(fd);
}

void BoardLink::open_device(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const auto refuse = [&](int error) {
        throw BoardError(QString::fromUtf8("Impossible d'ouvrir le port série « %1 » : %2")
                             .arg(path, cause_of(error))
                             .toStdString());
    };
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) refuse(errno);
    termios mode{};
    if (::tcgetattr(fd, &mode) != 0) {
        const int error = errno;
        ::close(fd);
        refuse(error);
    }
    // 115200 8N1, raw: no echo, no line editing, no flow control.
    ::cfmakeraw(&mode);
    ::cfsetispeed(&mode, B115200);
    ::cfsetospeed(&mode, B115200);
    mode.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    mode.c_cflag |= CS8 | CLOCAL | CREAD;
    mode.c_iflag &= ~(IXON | IXOFF | IXANY);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &mode) != 0) {
        const int error = errno;
        ::close(fd);
        refuse(error);
    }
    ::tcflush(fd, TCIOFLUSH);
    in_ = out_ = fd;
}

void BoardLink::send(std::string_view line) {
    if (dead_) return;
    qCDebug(traffic, "> %.*s", int(line.size()), line.data());
    pending_out_.append(line.data(), qsizetype(line.size()));
    pending_out_.append('\n');
    last_sent_.start();
    flush();
}

void BoardLink::flush() {
    while (!pending_out_.isEmpty() && !dead_) {
        const ssize_t put = ::write(out_, pending_out_.constData(), std::size_t(pending_out_.size()));
        if (put > 0) {
            pending_out_.remove(0, put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && errno == EAGAIN) {
            break; // the far end is behind: the rest goes when it can take it
        } else {
            fail(settings_.emulated()
                     ? QString::fromUtf8("QEMU ne lit plus la liaison%1").arg(qemu_end(true))
                     : QString::fromUtf8("impossible d'écrire sur le port série « %1 » : %2")
                           .arg(settings_.device, cause_of(errno)));
            return;
        }
    }
    if (write_notifier_) write_notifier_->setEnabled(!pending_out_.isEmpty() && !dead_);
}

void BoardLink::writable() {
    flush();
}

void BoardLink::watch_silence() {
    start_timer_->stop();
    silence_timer_->start(std::max(50, std::min(settings_.quiet_ms, settings_.answer_ms) / 2));
}

// Nothing either way for a while: the board is asked for a line, which any
// board answers at once, even inside a lockout. A cue never waits for its
// answer then: the panel answers each one as soon as it reads it.
void BoardLink::check_silence() {
    if (dead_) return;
    if (asking_) {
        if (asked_.elapsed() >= settings_.answer_ms)
            fail(QString::fromUtf8("la carte ne répond plus depuis %1%2")
                     .arg(seconds(settings_.answer_ms), qemu_end()));
        return;
    }
    if (last_heard_.elapsed() >= settings_.quiet_ms && last_sent_.elapsed() >= settings_.quiet_ms &&
        pending_out_.isEmpty()) {
        asking_ = true;
        asked_.start();
        send(ping);
    }
}

void BoardLink::readable() {
    if (dead_) return;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(in_, buffer, sizeof buffer);
        if (got > 0) {
            last_heard_.start();
            asking_ = false;
            for (ssize_t i = 0; i < got; ++i) {
                const char c = buffer[i];
                if (c == '\n') {
                    if (skipping_long_line_) {
                        skipping_long_line_ = false;
                    } else {
                        if (partial_.endsWith('\r')) partial_.chop(1);
                        lines_.push_back(partial_);
                    }
                    partial_.clear();
                } else if (!skipping_long_line_) {
                    partial_.append(c);
                    if (partial_.size() > longest_line) {
                        qWarning("carte : ligne de plus de %d octets ignorée", int(longest_line));
                        partial_.clear();
                        skipping_long_line_ = true;
                    }
                }
            }
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) break;
        // End of file, or EIO from a serial port whose device went away.
        const int error = got < 0 ? errno : 0;
        dispatch(); // what came before the end still counts
        if (!dead_)
            fail(settings_.emulated()
                     ? QString::fromUtf8("QEMU s'est arrêté%1").arg(qemu_end(true))
                     : QString::fromUtf8("le port série « %1 » est fermé%2")
                           .arg(settings_.device, error ? " (" + cause_of(error) + ")" : QString()));
        return;
    }
    dispatch();
}

// In order, one at a time: a line whose handling opens a box waits for it,
// and the lines read meanwhile wait their turn.
void BoardLink::dispatch() {
    if (dispatching_) return;
    dispatching_ = true;
    while (!lines_.empty() && !dead_) {
        const QByteArray line = std::move(lines_.front());
        lines_.pop_front();
        qCDebug(traffic, "< %s", line.constData());
        emit lineReceived(line);
    }
    dispatching_ = false;
}

void BoardLink::fail(const QString& why) {
    if (dead_) return;
    close();
    emit failed(why);
}

void BoardLink::close() {
    if (dead_) return;
    if (!pending_out_.isEmpty())
        [[maybe_unused]] auto ignored = ::write(out_, pending_out_.constData(), std::size_t(pending_out_.size()));
    dead_ = true;
    for (QSocketNotifier* n : {read_notifier_, write_notifier_, error_notifier_})
        if (n) n->setEnabled(false);
    start_timer_->stop();
    silence_timer_->stop();
    stop_qemu();
}

// How QEMU ended, and what it said, for a message; empty when it runs on.
QString BoardLink::qemu_end(bool output_closed) {
    if (pid_ <= 0) return {};
    int status = 0;
    pid_t ended = 0;
    // Once it closed its output, its end is a matter of milliseconds.
    for (int i = 0; i < (output_closed ? 50 : 1) && (ended = ::waitpid(pid_, &status, WNOHANG)) == 0; ++i)
        if (output_closed) ::usleep(10'000);
    if (ended != pid_) return {};
    pid_ = -1;
    char buffer[1024];
    ssize_t got;
    while (errors_ >= 0 && (got = ::read(errors_, buffer, sizeof buffer)) > 0 && qemu_errors_.size() < 16384)
        qemu_errors_.append(buffer, got);
    QString said;
    for (const QByteArray& line : qemu_errors_.split('\n'))
        if (line.startsWith("qemu")) {
            said = QString::fromLocal8Bit(line.trimmed());
            break;
        }
    QString how = WIFSIGNALED(status) ? QString::fromUtf8(" (tué par le signal %1)").arg(WTERMSIG(status))
                                      : QString::fromUtf8(" (statut %1)").arg(WEXITSTATUS(status));
    if (!said.isEmpty()) how += QString::fromUtf8(" : « %1 »").arg(said);
    return how;
}

void BoardLink::stop_qemu() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// --- the panel ---

BoardPanel::BoardPanel(const keypad::Variante& variante, const BoardSettings& settings,
                       keypad::Host& host, QObject* parent)
    : QObject(parent), variante_(variante), host_(host),
      name_(settings.emulated() ? QString("QEMU lm3s811evb") : settings.device),
      emulated_(settings.emulated()),
      link_(new BoardLink(settings, this)) {
    connect(link_, &BoardLink::lineReceived, this, &BoardPanel::line);
    connect(link_, &BoardLink::failed, this, [this](const QString& why) {
        failed_ = true;
        emit failed(why);
    });
}

void BoardPanel::press(const keypad::Touche& touche, keypad::Bouton bouton) {
    if (!live_) return;
    const char* button = bouton == keypad::Bouton::gauche ? "left"
                         : bouton == keypad::Bouton::droit ? "right"
                                                            : "middle";
    link_->send("press " + std::string(touche.legende) + ' ' + button);
}

void BoardPanel::release() {
    if (live_) link_->send("release");
}

void BoardPanel::typed(std::string_view text) {
    if (!live_) return;
    // The board reads up to the line's end: a typed line break cannot go.
    std::string line = text.empty() ? "type" : "type " + std::string(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    if (line.size() > 256) qWarning("carte : texte tapé trop long pour la liaison (%d octets)", int(line.size()));
    link_->send(line);
}

// Text typed over a field is what it shows: the board's next text there must
// be drawn even when it equals its last.
void BoardPanel::field_edited(keypad::Champ champ) {
    if (live_) link_->send(champ == keypad::Champ::Edit1 ? "edited edit1" : "edited edit2");
}

void BoardPanel::stop() {
    if (live_) link_->send("stop");
}

void BoardPanel::quit() {
    if (live_ && !quit_) {
        link_->send("quit");
    } else if (!live_ && !failed_) {
        // Nothing runs on the board yet: nothing to wait for.
        link_->close();
        host_.end_program();
    }
}

void BoardPanel::ignore(const QByteArray& text, const char* why) {
    qWarning("carte : %s : « %s »", why, text.left(80).constData());
}

void BoardPanel::line(const QByteArray& text) {
    if (failed_ || quit_) return;
    const std::string_view line(text.constData(), std::size_t(text.size()));
    if (line.starts_with("ready variant ")) {
        const std::string_view number = line.substr(14);
        if (live_) {
            link_->close();
            failed_ = true;
            emit failed(QString::fromUtf8("la carte a redémarré : ce qu'elle affichait est perdu"));
            return;
        }
        if (number != std::to_string(variante_.numero)) {
            link_->close();
            failed_ = true;
            emit failed(QString::fromUtf8("la carte exécute la variante %1, ce programme est la "
                                          "variante %2")
                            .arg(q(number))
                            .arg(variante_.numero));
            return;
        }
        link_->send("live");
        link_->watch_silence();
        live_ = true;
        emit started();
        return;
    }
    if (!live_) return ignore(text, "ligne avant « ready variant N » ignorée");
    if (line.starts_with("fault ")) {
        link_->close();
        failed_ = true;
        emit failed(QString::fromUtf8("la carte s'est arrêtée sur une faute (« %1 »)").arg(q(line)));
        return;
    }
    if (line == "done") {
        link_->close();
        failed_ = true;
        emit failed(QString::fromUtf8("la carte a fini la session sans que le programme la quitte"));
        return;
    }
    const std::size_t space = line.find(' ');
    // The time is the board's business; a sign is let through, as a board whose
    // clock misbehaves still drives the panel right.
    const std::string_view time = line.substr(0, space).starts_with('-') ? line.substr(1, space - 1)
                                                                        : line.substr(0, space);
    if (space == line.npos || !all_digits(time))
        return ignore(text, "ligne incomprise ignorée");
    event(line.substr(space + 1));
}

// One line of the board's output, after its time.
void BoardPanel::event(std::string_view what) {
    const auto cue_number = [](std::string_view n) {
        return n.size() == 1 && n[0] >= '1' && n[0] <= '3' ? n[0] - '0' : 0;
    };
    if (what.starts_with("edit1 ") || what == "edit1") {
        host_.show_text(keypad::Champ::Edit1, what.substr(std::min<std::size_t>(6, what.size())));
    } else if (what.starts_with("edit2 ") || what == "edit2") {
        host_.show_text(keypad::Champ::Edit2, what.substr(std::min<std::size_t>(6, what.size())));
    } else if (what == "image2 shown" || what == "image2 hidden") {
        host_.show_image2(what == "image2 shown");
    } else if (what.starts_with("cue ") && cue_number(what.substr(4))) {
        const int n = cue_number(what.substr(4));
        const bool played = host_.Bip(n);
        refused_cue_ = played ? 0 : n;
        link_->send("ack " + std::to_string(n) + (played ? " ok" : " failed"));
    } else if (what.starts_with("cue ") && what.ends_with(" failed") && what.size() == 12 &&
               cue_number(what.substr(4, 1))) {
        const int n = cue_number(what.substr(4, 1));
        if (refused_cue_ != n) emit cueTimedOut(n);
        refused_cue_ = 0;
        host_.report_error(n);
        // The board's step goes on once the box is closed, as the window's own does.
        if (live_) link_->send("ack " + std::to_string(n) + " shown");
    } else if (what == "release_mouse") {
        // The board's failed run after a left press takes the mouse from the key.
        host_.release_mouse();
    } else if (what == "quit") {
        quit_ = true;
        // A real board then reads and drops input up to "end", and waits for the next panel.
        if (!emulated_) link_->send("end");
        link_->close(); // what the board still says concerns nobody
        host_.end_program();
    } else if (what == "locked") {
        link_->close();
        failed_ = true;
        emit failed(QString::fromUtf8("la carte s'est arrêtée, bloquée (« locked »)"));
    } else if (what == ping_refused || what == "pong") {
        // the sign of life asked for
    } else if (what.starts_with("error ")) {
        qWarning("carte : %.*s", int(what.size()), what.data());
    } else {
        qWarning("carte : ligne incomprise ignorée : « %.*s »", int(std::min<std::size_t>(what.size(), 80)),
                 what.data());
    }
}

} // namespace window
