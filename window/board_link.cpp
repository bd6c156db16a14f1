#include "window/board_link.h"

#include "session/link.h"
#include "session/text.h"
#include "session/transport.h"
#include "window/error_cause.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <unistd.h>
#include <utility>

namespace window {

namespace {

// QT_LOGGING_RULES=pavenor.board.debug=true shows the link's traffic.
Q_LOGGING_CATEGORY(traffic, "pavenor.board", QtWarningMsg)

namespace link = session::link;
namespace transport = session::transport;
using session::BoardDriver;
using Event = BoardDriver::Event;

// Read at one turn of the event loop, so that the window stays live.
constexpr std::size_t read_per_turn = 16 * 1024;
// Lines kept while a box holds the panel; then the board is read no more.
constexpr std::size_t most_lines_kept = 256;
// More in each of a few seconds in a row is a board that runs away: a serial
// port at 115,200 baud carries 11,520 bytes a second.
constexpr std::size_t flood_bytes_per_second = 64 * 1024;

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Bytes from the board as they may safely reach a terminal or a box.
QString echoed(std::string_view bytes, std::size_t characters = session::echo_characters) {
    session::TextBuffer<1024> text;
    return q(text.echo(bytes, characters).view());
}

QString echoed_path(const QString& path) {
    return echoed(QFile::encodeName(path).toStdString(), 200);
}

QString seconds(qint64 ms) {
    return ms % 1000 == 0 ? QString("%1 s").arg(ms / 1000) : QString("%1 ms").arg(ms);
}

// Why a file or a serial port cannot be opened, read or written, in French.
QString cause_of(int error, bool device) {
    return QString::fromStdString(error_cause(error, device ? Reached::serial_port : Reached::file));
}

// The image checked whole and for this board and variant before QEMU starts;
// the reason in French when it is not.
void check_image(const QString& path, const QString& machine, const keypad::Variante& variante) {
    const transport::ImageCheck check =
        transport::check_image(QFile::encodeName(path).toStdString(), machine.toStdString(), variante.numero);
    const QString image = QString::fromUtf8("L'image du micrologiciel « %1 » ").arg(echoed_path(path));
    QString why;
    switch (check.state) {
    case transport::Image::whole: return;
    case transport::Image::missing: why = QString::fromUtf8("est introuvable"); break;
    case transport::Image::unreadable:
        why = QString::fromUtf8("est illisible : %1").arg(cause_of(check.error, false));
        break;
    case transport::Image::not_regular: why = QString::fromUtf8("n'est pas un fichier ordinaire"); break;
    case transport::Image::damaged:
        why = QString::fromUtf8("est endommagée (sa somme de contrôle ne correspond pas) : réinstallez le "
                                "programme");
        break;
    case transport::Image::other:
        why = QString::fromUtf8("est celle de la carte %1 (variante %2), pas de la carte %3 (variante %4)")
                  .arg(echoed(check.board))
                  .arg(check.variant)
                  .arg(machine)
                  .arg(variante.numero);
        break;
    }
    throw BoardError((image + why).toStdString());
}

} // namespace

void QemuEnd::operator()(session::transport::Qemu* qemu) const {
    delete qemu;
}

QString board_name(const BoardSettings& settings) {
    return settings.emulated() ? "QEMU " + settings.machine : echoed_path(settings.device);
}

QString firmware_image(const QString& machine, const keypad::Variante& variante, const QString& folder) {
    const QString images =
        !folder.isEmpty()
            ? folder
            : QFile::decodeName(QByteArray::fromStdString(transport::firmware_folder(
                  QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString())));
    const std::string name = session::boards::image_name(machine.toStdString(), variante.numero);
    return QDir::cleanPath(images + '/' + QFile::decodeName(QByteArray::fromStdString(name)));
}

QValidator::State LinkTextValidator::validate(QString& input, int&) const {
    return std::size_t(input.toUtf8().size()) <= link::max_typed_bytes ? Acceptable : Invalid;
}

BoardLink::BoardLink(const BoardSettings& settings, const keypad::Variante& variante, QObject* parent)
    : QObject(parent), settings_(settings), variant_(variante.numero) {
    // A write to a QEMU that just died must fail, not end this program.
    std::signal(SIGPIPE, SIG_IGN);
    if (settings.emulated())
        start_qemu(settings, variante);
    else
        open_device(settings.device);
    clock_.start();
    BoardDriver::Settings driving;
    driving.variant = variante.numero;
    driving.header.live = true;
    driving.wire = settings.emulated() ? BoardDriver::Wire::emulated : BoardDriver::Wire::serial;
    driving.start_ms = settings.start_ms;
    driving.quiet_ms = settings.quiet_ms;
    driving.answer_ms = settings.answer_ms;
    driving.flood_bytes_per_second = flood_bytes_per_second;
    driving.traffic = [this](bool sent, std::string_view line) { passed(sent, line); };
    driver_ = std::make_unique<BoardDriver>(std::move(driving), now());
    read_notifier_ = new QSocketNotifier(in_, QSocketNotifier::Read, this);
    connect(read_notifier_, &QSocketNotifier::activated, this, &BoardLink::readable);
    write_notifier_ = new QSocketNotifier(out_, QSocketNotifier::Write, this);
    connect(write_notifier_, &QSocketNotifier::activated, this, [this] {
        flush();
        after();
    });
    if (qemu_) {
        error_notifier_ = new QSocketNotifier(qemu_->errors(), QSocketNotifier::Read, this);
        connect(error_notifier_, &QSocketNotifier::activated, this, [this] { qemu_->drain_errors(); });
    }
    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] {
        driver_->tick(now());
        after();
    });
    after();
}

BoardLink::~BoardLink() {
    delete read_notifier_;
    delete write_notifier_;
    delete error_notifier_;
    qemu_.reset();
    if (!settings_.emulated() && in_ >= 0) ::close(in_);
}

int BoardLink::qemu_pid() const {
    return qemu_ ? qemu_->pid() : -1;
}

void BoardLink::start_qemu(const BoardSettings& settings, const keypad::Variante& variante) {
    check_image(settings.firmware, settings.machine, variante);
    try {
        qemu_.reset(new transport::Qemu(settings.qemu.toStdString(), settings.machine.toStdString(),
                                        QFile::encodeName(settings.firmware).toStdString(), transport::Timing::live));
    } catch (const transport::Qemu::Failure& failure) {
        const QString program = QString::fromStdString(failure.program);
        throw BoardError(
            (failure.what == transport::Qemu::Failure::not_found
                 ? QString::fromUtf8("%1 est introuvable : il fait tourner la carte (paquet Debian "
                                     "qemu-system-arm)")
                       .arg(program)
                 : failure.what == transport::Qemu::Failure::no_pipe
                 ? QString::fromUtf8("Impossible de relier QEMU : %1").arg(cause_of(failure.error, false))
                 : QString::fromUtf8("Impossible de lancer %1 : %2").arg(program, cause_of(failure.error, false)))
                .toStdString());
    }
    in_ = qemu_->from_board();
    out_ = qemu_->to_board();
}

void BoardLink::open_device(const QString& path) {
    const transport::Serial serial = transport::open_serial(QFile::encodeName(path).toStdString());
    if (serial.fd < 0)
        throw BoardError(QString::fromUtf8("Impossible d'ouvrir le port série « %1 » : %2")
                             .arg(echoed_path(path), cause_of(serial.error, true))
                             .toStdString());
    in_ = out_ = serial.fd;
}

void BoardLink::send(std::string_view line, bool timed) {
    if (dead_) return;
    if (timed && board_clock_) ping_for_clock();
    driver_->send(line, now());
    after();
}

// Every line, as the driver writes it or reads it: held lines go when the
// board has room for them, and the clock must know when.
void BoardLink::passed(bool sent, std::string_view line) {
    qCDebug(traffic, "%s %s", sent ? ">" : "<", qPrintable(echoed(line)));
    if (!sent || !board_clock_) return;
    if (pinging_)
        board_clock_->pinged();
    else
        board_clock_->sent(line);
}

void BoardLink::ping_for_clock() {
    pinging_ = true;
    driver_->send(link::ping, now());
    pinging_ = false;
}

void BoardLink::flush() {
    while (!dead_ && !driver_->output().empty()) {
        const std::string_view bytes = driver_->output();
        const ssize_t put = ::write(out_, bytes.data(), bytes.size());
        if (put > 0) {
            driver_->written(std::size_t(put));
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && errno == EAGAIN) {
            break; // the far end is behind: the rest goes when it can take it
        } else {
            fail(settings_.emulated()
                     ? QString::fromUtf8("QEMU ne lit plus la liaison%1").arg(qemu_end(true))
                     : QString::fromUtf8("impossible d'écrire sur le port série « %1 » : %2")
                           .arg(echoed_path(settings_.device), cause_of(errno, true)));
            return;
        }
    }
}

// After each call of the driver: what it has to send, what it told, and the
// next moment it must be called at.
void BoardLink::after() {
    if (dead_) return;
    if (board_clock_ && board_clock_->owes_ping()) ping_for_clock();
    flush();
    dispatch();
    if (dead_) return;
    write_notifier_->setEnabled(!driver_->output().empty());
    const qint64 due = driver_->deadline();
    if (due == BoardDriver::never) deadline_->stop();
    else deadline_->start(int(std::clamp<qint64>(due - now(), 0, 60'000)));
}

// At most read_per_turn bytes a turn of the event loop, and no more once
// enough lines wait for a box to close: the board is then held back.
void BoardLink::readable() {
    if (dead_) return;
    std::string bytes;
    const transport::ReadResult result = transport::read_into(in_, bytes, read_per_turn);
    if (!bytes.empty()) driver_->received(bytes, now());
    if (result.state == transport::Read::closed || result.state == transport::Read::failed) {
        read_error_ = result.error;
        driver_->closed(now()); // after what came before the end, which still counts
    }
    after();
}

// In order, one at a time: an event whose handling opens a box waits for it,
// and those that come meanwhile wait their turn.
void BoardLink::dispatch() {
    if (dispatching_) {
        if (driver_->events_waiting() >= most_lines_kept) read_notifier_->setEnabled(false);
        return;
    }
    dispatching_ = true;
    Event event;
    while (!dead_ && driver_->next_event(event))
        handle(event);
    dispatching_ = false;
    if (!dead_) read_notifier_->setEnabled(true);
}

void BoardLink::handle(const Event& event) {
    using K = Event::Kind;
    switch (event.kind) {
    case K::started: emit started(); return;
    case K::line: emit boardLine(event); return;
    case K::early:
        // A real board may be in a session before its reset, or garbled at it.
        qWarning("carte : ligne avant « ready variant N » ignorée : « %s »", qPrintable(echoed(event.line)));
        return;
    case K::garbage: qWarning("carte : ligne incomprise ignorée : « %s »", qPrintable(echoed(event.line))); return;
    case K::too_long: qWarning("carte : ligne de plus de %d octets ignorée", int(BoardDriver::longest_line)); return;
    case K::lag: emit lagging(event.lag, event.worst); return;
    case K::failed: fail(failure(event)); return;
    }
}

QString BoardLink::failure(const Event& event) {
    using F = BoardDriver::Failure;
    switch (event.failure) {
    case F::not_started:
        return QString::fromUtf8("la carte ne s'est pas annoncée (« ready variant N ») en %1%2")
            .arg(seconds(event.number),
                 settings_.emulated() ? QString()
                                      : QString::fromUtf8(" : vérifiez qu'elle exécute ce micrologiciel, ou "
                                                          "appuyez sur son bouton de réinitialisation"));
    case F::other_variant:
        return QString::fromUtf8("la carte exécute la variante %1, ce programme est la variante %2")
            .arg(qlonglong(event.number))
            .arg(variant_);
    case F::restarted: return QString::fromUtf8("la carte a redémarré : ce qu'elle affichait est perdu");
    case F::fault: return QString::fromUtf8("la carte s'est arrêtée sur une faute (« %1 »)").arg(echoed(event.line));
    case F::silent:
        return QString::fromUtf8("la carte ne répond plus depuis %1%2").arg(seconds(event.number), qemu_end());
    case F::flood:
        return QString::fromUtf8("la carte envoie plus de %1 Ko par seconde depuis %2 s : elle s'emballe")
            .arg(qlonglong(event.number / 1024))
            .arg(BoardDriver::flood_seconds);
    case F::ended:
        return settings_.emulated()
                   ? QString::fromUtf8("QEMU s'est arrêté%1").arg(qemu_end(true))
                   : QString::fromUtf8("le port série « %1 » est fermé%2")
                         .arg(echoed_path(settings_.device),
                              read_error_ ? " (" + cause_of(read_error_, true) + ")" : QString());
    case F::older_firmware:
        return QString::fromUtf8("la carte a un micrologiciel plus ancien que ce programme (elle a dit « %1 ») : %2")
            .arg(echoed(event.line),
                 settings_.emulated() ? QString::fromUtf8("prenez les images de cette version")
                                      : QString::fromUtf8("flashez-la avec l'image de la variante %1 de cette version")
                                            .arg(variant_));
    }
    return QString::fromUtf8("la liaison a échoué");
}

void BoardLink::fail(const QString& why) {
    if (dead_) return;
    close();
    emit failed(why);
}

void BoardLink::close(bool end_session) {
    if (dead_) return;
    if (end_session) driver_->finish(now());
    flush();
    dead_ = true;
    for (QSocketNotifier* n : {read_notifier_, write_notifier_, error_notifier_})
        if (n) n->setEnabled(false);
    deadline_->stop();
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
    : QObject(parent), variante_(variante), host_(host), name_(window::board_name(settings)),
      emulated_(settings.emulated()), link_(new BoardLink(settings, variante, this)) {
    connect(link_, &BoardLink::started, this, [this] {
        live_ = true;
        emit started();
    });
    connect(link_, &BoardLink::boardLine, this, &BoardPanel::line);
    connect(link_, &BoardLink::lagging, this, &BoardPanel::lagging);
    connect(link_, &BoardLink::failed, this, [this](const QString& why) {
        failed_ = true;
        ended();
        emit failed(why);
    });
}

void BoardPanel::keep_time(std::function<void(const session::Action&)> placed) {
    clock_ = std::make_unique<BoardClock>(variante_);
    clock_->placed = std::move(placed);
    link_->keep_time(*clock_);
}

// The events that went are placed, also those the board did not tell of.
void BoardPanel::ended() {
    if (clock_) clock_->close();
}

void BoardPanel::send_event(session::Kind kind) {
    session::Action action;
    action.kind = kind;
    send_event(action);
}

void BoardPanel::send_event(const session::Action& action) {
    session::TextBuffer<link::max_line_bytes + 1> line;
    link::encode_event(action, line);
    if (clock_) clock_->handing(std::exchange(script_ms_, std::nullopt));
    link_->send(line.view(), true);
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

void BoardPanel::fail(const QString& why) {
    link_->close();
    failed_ = true;
    ended();
    emit failed(why);
}

// One line of the live session, drawn as the keypad of this process would draw it.
void BoardPanel::line(const session::BoardDriver::Event& event) {
    if (failed_ || quit_) return;
    const link::BoardLine board = event.board();
    if (clock_) clock_->received(board);
    switch (board.word) {
    case link::Word::edit1: host_.show_text(keypad::Champ::Edit1, board.text); return;
    case link::Word::edit2: host_.show_text(keypad::Champ::Edit2, board.text); return;
    case link::Word::image2_shown:
    case link::Word::image2_hidden: host_.show_image2(board.word == link::Word::image2_shown); return;
    case link::Word::cue: {
        const int n = int(board.number);
        session::TextBuffer<16> answer;
        link::encode_answer(n, host_.Bip(n) ? link::Answer::ok : link::Answer::failed, answer);
        link_->send(answer.view());
        return;
    }
    case link::Word::cue_failed: return cue_failed(event, int(board.number));
    case link::Word::release_mouse:
        // The board's failed run after a left press takes the mouse from the key.
        host_.release_mouse();
        return;
    case link::Word::quit:
        quit_ = true;
        // A real board then reads and drops input up to "end", and waits for the next panel.
        link_->close(!emulated_); // what the board still says concerns nobody
        ended();
        host_.end_program();
        return;
    case link::Word::pong: return; // the clock's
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
    default:
        qWarning("carte : ligne inattendue ignorée : « %s »", qPrintable(echoed(event.line)));
        return;
    }
}

// The board failed a cue: the error box says why, then the board's step goes
// on once the box is closed, as the window's own does.
void BoardPanel::cue_failed(const session::BoardDriver::Event& event, int n) {
    using C = BoardDriver::CueFailure;
    switch (event.cue_failure) {
    case C::refused: break; // the window could not play it, and knows why
    case C::no_answer_in_time:
        emit cueFailed(n, QString::fromUtf8("la carte n'a pas reçu la réponse à temps"));
        break;
    case C::answer_behind:
        emit cueFailed(n, QString::fromUtf8("la carte a reçu plus de lignes qu'elle ne peut en garder avant la "
                                            "réponse"));
        break;
    case C::input_ended:
    case C::other: emit cueFailed(n, QString::fromUtf8("la carte l'a abandonné")); break;
    }
    host_.report_error(n);
    session::TextBuffer<16> answer;
    link::encode_answer(n, link::Answer::shown, answer);
    if (live_ && !failed_) link_->send(answer.view());
}

} // namespace window
