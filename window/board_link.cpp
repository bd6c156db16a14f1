#include "window/board_link.h"

#include "session/link.h"
#include "session/text.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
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

namespace link = session::link;
namespace transport = session::transport;

// Longer than any line of a working board: its own limit is 256 bytes.
constexpr std::size_t longest_line = 1024;
// Read at one turn of the event loop, so that the window stays live.
constexpr std::size_t read_per_turn = 16 * 1024;
// Lines kept while a box holds the panel; then the board is read no more.
constexpr std::size_t most_lines_kept = 256;
// More in each of a few seconds in a row is a board that runs away: a serial
// port at 115,200 baud carries 11,520 bytes a second.
constexpr qsizetype flood_bytes_per_second = 64 * 1024;
constexpr int flood_seconds = 3;

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Bytes from the board as they may safely reach a terminal or a box.
QString echoed(std::string_view bytes, std::size_t characters = session::echo_characters) {
    session::TextBuffer<1024> text;
    return q(text.echo(bytes, characters).view());
}

QString echoed(const QByteArray& bytes, std::size_t characters = session::echo_characters) {
    return echoed(std::string_view(bytes.constData(), std::size_t(bytes.size())), characters);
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

} // namespace

QString firmware_image(const QString& machine, const keypad::Variante& variante) {
    const std::string folder =
        transport::firmware_folder(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
    const std::string name = transport::image_name(machine.toStdString(), variante.numero);
    return QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(folder + '/' + name)));
}

QValidator::State LinkTextValidator::validate(QString& input, int&) const {
    return std::size_t(input.toUtf8().size()) <= link::max_typed_bytes ? Acceptable : Invalid;
}

BoardLink::BoardLink(const BoardSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings), framer_(longest_line) {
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
    if (qemu_) {
        error_notifier_ = new QSocketNotifier(qemu_->errors(), QSocketNotifier::Read, this);
        connect(error_notifier_, &QSocketNotifier::activated, this, [this] { qemu_->drain_errors(); });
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
    flood_second_.start();
}

BoardLink::~BoardLink() {
    delete read_notifier_;
    delete write_notifier_;
    delete error_notifier_;
    qemu_.reset();
    if (!settings_.emulated() && in_ >= 0) ::close(in_);
}

void BoardLink::start_qemu(const BoardSettings& settings) {
    const std::string image = QFile::encodeName(settings.firmware).toStdString();
    const transport::ImageCheck check = transport::check_image(image);
    if (check.state == transport::Image::missing)
        throw BoardError(QString::fromUtf8("L'image du micrologiciel « %1 » est introuvable")
                             .arg(settings.firmware)
                             .toStdString());
    if (check.state == transport::Image::unreadable)
        throw BoardError(QString::fromUtf8("L'image du micrologiciel « %1 » est illisible : %2")
                             .arg(settings.firmware, cause_of(check.error))
                             .toStdString());
    if (check.state == transport::Image::damaged)
        throw BoardError(QString::fromUtf8("L'image du micrologiciel « %1 » est endommagée (sa somme "
                                           "de contrôle ne correspond pas) : réinstallez le programme")
                             .arg(settings.firmware)
                             .toStdString());
    try {
        qemu_ = std::make_unique<transport::Qemu>(settings.qemu.toStdString(), settings.machine.toStdString(),
                                                  image, transport::Timing::live);
    } catch (const transport::Qemu::Failure& failure) {
        const QString program = QString::fromStdString(failure.program);
        throw BoardError(
            (failure.what == transport::Qemu::Failure::not_found
                 ? QString::fromUtf8("%1 est introuvable : il fait tourner la carte (paquet Debian "
                                     "qemu-system-arm)")
                       .arg(program)
                 : failure.what == transport::Qemu::Failure::no_pipe
                 ? QString::fromUtf8("Impossible de relier QEMU : %1").arg(cause_of(failure.error))
                 : QString::fromUtf8("Impossible de lancer %1 : %2").arg(program, cause_of(failure.error)))
                .toStdString());
    }
    in_ = qemu_->from_board();
    out_ = qemu_->to_board();
}

void BoardLink::open_device(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const auto refuse = [&](int error) {
        throw BoardError(QString::fromUtf8("Impossible d'ouvrir le port série « %1 » : %2")
                             .arg(echoed(name, 200), cause_of(error))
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
                           .arg(echoed(QFile::encodeName(settings_.device), 200), cause_of(errno)));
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

// Nothing either way for a while: the board is asked for a sign of life,
// which it gives at once, even inside a lockout or while a cue waits.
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
        send(link::ping);
    }
}

// A runaway board sends as fast as QEMU lets it: that is a fault, before the
// window drowns in its lines.
void BoardLink::check_flood(qsizetype bytes) {
    if (flood_second_.elapsed() >= 1000) {
        flood_seconds_ = flood_bytes_ > flood_bytes_per_second ? flood_seconds_ + 1 : 0;
        flood_bytes_ = 0;
        flood_second_.start();
    }
    flood_bytes_ += bytes;
    if (flood_seconds_ >= flood_seconds)
        fail(QString::fromUtf8("la carte envoie plus de %1 Ko par seconde depuis %2 s : elle s'emballe")
                 .arg(flood_bytes_per_second / 1024)
                 .arg(flood_seconds));
}

// At most read_per_turn bytes a turn of the event loop, and no more once
// enough lines wait for a box to close: the board is then held back.
void BoardLink::readable() {
    if (dead_) return;
    const transport::ReadResult result = transport::read_into(in_, framer_, read_per_turn);
    const transport::Read read = result.state;
    const int error = result.error;
    if (read == transport::Read::some) {
        last_heard_.start();
        asking_ = false;
    }
    std::string_view line;
    transport::LineFramer::Got got;
    while ((got = framer_.next(line)) != transport::LineFramer::Got::nothing) {
        if (got == transport::LineFramer::Got::too_long)
            qWarning("carte : ligne de plus de %d octets ignorée", int(longest_line));
        else
            lines_.emplace_back(line.data(), qsizetype(line.size()));
    }
    if (read == transport::Read::some) check_flood(qsizetype(result.bytes));
    if (dead_) return;
    if (lines_.size() >= most_lines_kept) read_notifier_->setEnabled(false);
    if (read == transport::Read::closed || read == transport::Read::failed) {
        dispatch(); // what came before the end still counts
        if (!dead_)
            fail(settings_.emulated()
                     ? QString::fromUtf8("QEMU s'est arrêté%1").arg(qemu_end(true))
                     : QString::fromUtf8("le port série « %1 » est fermé%2")
                           .arg(echoed(QFile::encodeName(settings_.device), 200),
                                error ? " (" + cause_of(error) + ")" : QString()));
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
        qCDebug(traffic, "< %s", qPrintable(echoed(line)));
        emit lineReceived(line);
    }
    dispatching_ = false;
    if (!dead_) read_notifier_->setEnabled(true);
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
    if (qemu_) qemu_->kill();
}

// How QEMU ended, and what it said, for a message; empty when it runs on.
QString BoardLink::qemu_end(bool output_closed) {
    if (!qemu_) return {};
    // Once it closed its output, its end is a matter of milliseconds.
    const auto ending = qemu_->ended(output_closed ? 500 : 0);
    if (!ending) return {};
    QString how = ending->signalled ? QString::fromUtf8(" (tué par le signal %1)").arg(ending->number)
                                    : QString::fromUtf8(" (statut %1)").arg(ending->number);
    if (!ending->said.empty()) how += QString::fromUtf8(" : « %1 »").arg(echoed(ending->said, 200));
    return how;
}

// --- the panel ---

BoardPanel::BoardPanel(const keypad::Variante& variante, const BoardSettings& settings,
                       keypad::Host& host, QObject* parent)
    : QObject(parent), variante_(variante), host_(host),
      name_(settings.emulated() ? "QEMU " + settings.machine : echoed(QFile::encodeName(settings.device), 200)),
      emulated_(settings.emulated()),
      link_(new BoardLink(settings, this)) {
    connect(link_, &BoardLink::lineReceived, this, &BoardPanel::line);
    connect(link_, &BoardLink::failed, this, [this](const QString& why) {
        failed_ = true;
        emit failed(why);
    });
}

void BoardPanel::send_event(session::Kind kind) {
    session::Action action;
    action.kind = kind;
    send_event(action);
}

void BoardPanel::send_event(const session::Action& action) {
    session::TextBuffer<link::max_line_bytes + 1> line;
    link::encode_event(action, line);
    link_->send(line.view());
}

void BoardPanel::press(const keypad::Touche& touche, keypad::Bouton bouton) {
    if (!live_) return;
    session::Action action;
    action.kind = session::Kind::press;
    action.key = &touche;
    action.button = bouton;
    send_event(action);
}

void BoardPanel::release() {
    if (live_) send_event(session::Kind::release);
}

void BoardPanel::typed(std::string_view text) {
    if (!live_) return;
    // The relay field takes no longer text with a board (TPavenor), so that
    // what reaches the board is what the user typed.
    if (text.size() > link::max_typed_bytes) {
        qWarning("carte : texte tapé trop long pour la liaison (%d octets, au plus %d)", int(text.size()),
                 int(link::max_typed_bytes));
        return;
    }
    // The board reads up to the line's end: a typed line break cannot go.
    std::string typed(text);
    for (char& c : typed)
        if (c == '\n' || c == '\r') c = ' ';
    session::Action action;
    action.kind = session::Kind::type;
    action.text = typed;
    send_event(action);
}

// Text typed over a field is what it shows: the board's next text there must
// be drawn even when it equals its last.
void BoardPanel::field_edited(keypad::Champ champ) {
    if (!live_) return;
    session::TextBuffer<16> line;
    link::encode_edited(champ, line);
    link_->send(line.view());
}

void BoardPanel::stop() {
    if (live_) send_event(session::Kind::stop);
}

void BoardPanel::quit() {
    if (live_ && !quit_) {
        send_event(session::Kind::quit);
    } else if (!live_ && !failed_) {
        // Nothing runs on the board yet: nothing to wait for.
        link_->close();
        host_.end_program();
    }
}

void BoardPanel::ignore(const QByteArray& text, const char* why) {
    qWarning("carte : %s : « %s »", why, qPrintable(echoed(text)));
}

void BoardPanel::fail(const QString& why) {
    link_->close();
    failed_ = true;
    emit failed(why);
}

void BoardPanel::line(const QByteArray& text) {
    if (failed_ || quit_) return;
    const std::string_view line(text.constData(), std::size_t(text.size()));
    if (link::was_cut(line)) return; // the fault line follows
    link::BoardLine board;
    if (!link::decode_board(line, board)) {
        // A real board's line may be damaged on the way, or garbled at its reset.
        return ignore(text, live_ ? "ligne incomprise ignorée" : "ligne avant « ready variant N » ignorée");
    }
    if (board.word == link::Word::ready) {
        if (live_) return fail(QString::fromUtf8("la carte a redémarré : ce qu'elle affichait est perdu"));
        if (board.number != variante_.numero)
            return fail(QString::fromUtf8("la carte exécute la variante %1, ce programme est la variante %2")
                            .arg(echoed(line.substr(14)))
                            .arg(variante_.numero));
        session::TextBuffer<32> header;
        link::encode(link::Header{.live = true}, header);
        link_->send(header.view());
        link_->watch_silence();
        live_ = true;
        emit started();
        return;
    }
    if (board.word == link::Word::fault)
        return fail(QString::fromUtf8("la carte s'est arrêtée sur une faute (« %1 »)").arg(echoed(text)));
    if (!live_) return ignore(text, "ligne avant « ready variant N » ignorée");
    shown(board);
}

// One line of a live session, drawn as the keypad of this process would draw it.
void BoardPanel::shown(const link::BoardLine& board) {
    switch (board.word) {
    case link::Word::edit1: host_.show_text(keypad::Champ::Edit1, board.text); return;
    case link::Word::edit2: host_.show_text(keypad::Champ::Edit2, board.text); return;
    case link::Word::image2_shown:
    case link::Word::image2_hidden: host_.show_image2(board.word == link::Word::image2_shown); return;
    case link::Word::cue: {
        const int n = int(board.number);
        const bool played = host_.Bip(n);
        refused_cue_ = played ? 0 : n;
        session::TextBuffer<16> answer;
        link::encode_answer(n, played ? link::Answer::ok : link::Answer::failed, answer);
        link_->send(answer.view());
        return;
    }
    case link::Word::cue_failed: {
        const int n = int(board.number);
        if (refused_cue_ != n) emit cueTimedOut(n);
        refused_cue_ = 0;
        host_.report_error(n);
        // The board's step goes on once the box is closed, as the window's own does.
        session::TextBuffer<16> answer;
        link::encode_answer(n, link::Answer::shown, answer);
        if (live_ && !failed_) link_->send(answer.view());
        return;
    }
    case link::Word::release_mouse:
        // The board's failed run after a left press takes the mouse from the key.
        host_.release_mouse();
        return;
    case link::Word::quit:
        quit_ = true;
        // A real board then reads and drops input up to "end", and waits for the next panel.
        if (!emulated_) link_->send(link::end);
        link_->close(); // what the board still says concerns nobody
        host_.end_program();
        return;
    case link::Word::locked: return fail(QString::fromUtf8("la carte s'est arrêtée, bloquée (« locked »)"));
    case link::Word::done:
        return fail(QString::fromUtf8("la carte a fini la session sans que le programme la quitte"));
    case link::Word::error: {
        // The board echoed what it quotes already: only what slipped past it is escaped here.
        session::TextBuffer<1024> text;
        qWarning("carte : erreur : %s", qPrintable(q(text.echo(board.text, 300, true).view())));
        return;
    }
    case link::Word::received:
        qWarning("carte : octets perdus à la réception : %s", qPrintable(echoed(board.text)));
        return;
    case link::Word::pong: return; // the sign of life asked for
    default: return ignore(QByteArray(board.text.data(), qsizetype(board.text.size())), "ligne inattendue ignorée");
    }
}

} // namespace window
