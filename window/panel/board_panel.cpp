/*
 * Runs a session::BoardConnection from Qt's event loop. Socket notifiers and a one-shot timer hand
 * it incoming data, room to write and expired deadlines, while the window's calls reach its panel
 * as actions. Whatever may change the panel's state is followed by after(), which flushes output
 * and re-arms the notifiers and the timer. News travels the other way through Told, which passes
 * it to the watcher or to the log.
 */
#include "window/panel/board_panel.h"

#include "session/board_connection.h"
#include "session/link.h"
#include "window/panel/words.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <csignal>

namespace window {

namespace {

// QT_LOGGING_RULES=pavenor.board.debug=true shows the link's traffic.
Q_LOGGING_CATEGORY(traffic_log, "pavenor.board", QtWarningMsg)

std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The device is filled in only for a real board; an emulated one leaves it at its default. Paths
// are converted to the file system's encoding, the machine and QEMU names to UTF-8.
session::BoardPlace place_of(const BoardSettings& settings) {
    session::BoardPlace place;
    if (!settings.emulated()) place.device = local(settings.device);
    place.machine = settings.machine.toStdString();
    place.image = local(settings.firmware);
    place.images = local(settings.images);
    place.qemu = settings.qemu.toStdString();
    return place;
}

// Starts from the window's limits for this variant and replaces only those the settings give: with
// just quiet_ms set, start_ms and answer_ms keep their values.
session::BoardPanel::Settings limits(const keypad::Variante& variante, const BoardSettings& settings) {
    session::BoardPanel::Settings s = session::BoardPanel::Settings::window(variante.numero);
    if (settings.start_ms) s.start_ms = *settings.start_ms;
    if (settings.quiet_ms) s.quiet_ms = *settings.quiet_ms;
    if (settings.answer_ms) s.answer_ms = *settings.answer_ms;
    return s;
}

} // namespace

QString board_name(const BoardSettings& settings) {
    return settings.emulated() ? "QEMU " + settings.machine
                               : QString::fromStdString(session::echoed(local(settings.device), 200));
}

QString firmware_image(const QString& machine, const keypad::Variante& variante, const QString& folder) {
    return QDir::cleanPath(
        QFile::decodeName(QByteArray::fromStdString(session::image_path(local(folder), local(machine), variante.numero))));
}

void with_board(Settings& settings, const keypad::Variante& variante, const BoardSettings& board,
                std::function<void(BoardPanel&)> made) {
    // The variant is captured by reference, so it must outlive every use of this factory; the
    // board settings and the callback are copied. The callback sees the panel fully built, before
    // the window receives it, and is not run if the constructor throws.
    settings.board = [&variante, board, made](keypad::Host& host, BoardWatcher& watcher) {
        auto panel = std::make_unique<BoardPanel>(variante, board, host, watcher);
        if (made) made(*panel);
        return panel;
    };
    settings.board_name = board_name(board);
}

BoardPanel::BoardPanel(const keypad::Variante& variante, const BoardSettings& settings, keypad::Host& host,
                       BoardWatcher& watcher)
    : watcher_(watcher), name_(window::board_name(settings)), variant_(variante.numero),
      serial_(!settings.emulated()) {
    // A write to a QEMU that just died must fail, not end this program.
    std::signal(SIGPIPE, SIG_IGN);
    clock_.start();
    try {
        // Built before any notifier, since they need its descriptors. A start failure leaves the
        // constructor as a BoardError already put into words for the user.
        connection_ = std::make_unique<session::BoardConnection>(place_of(settings), limits(variante, settings), &host,
                                                                 told_, now());
    } catch (const session::StartFailure& failure) {
        throw BoardError(BoardWords{name_, variant_, !serial_}.start_failure(failure).toStdString());
    }
    read_notifier_ = new QSocketNotifier(connection_->from_board(), QSocketNotifier::Read, this);
    connect(read_notifier_, &QSocketNotifier::activated, this, [this] {
        connection_->readable(now());
        after();
    });
    // A write notifier fires for as long as the descriptor has room, so after() leaves it enabled
    // only while output is waiting. Otherwise the event loop would spin.
    write_notifier_ = new QSocketNotifier(connection_->to_board(), QSocketNotifier::Write, this);
    connect(write_notifier_, &QSocketNotifier::activated, this, [this] {
        connection_->writable(now());
        after();
    });
    // A negative descriptor means there is no error stream to watch. No notifier is made then,
    // hence the null check in after().
    if (connection_->qemu_errors() >= 0) {
        error_notifier_ = new QSocketNotifier(connection_->qemu_errors(), QSocketNotifier::Read, this);
        connect(error_notifier_, &QSocketNotifier::activated, this, [this] { connection_->qemu_errors_readable(); });
    }
    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] {
        connection_->panel().tick(now());
        after();
    });
    // Sends what the panel already has waiting and sets the first deadline; the timer has not been
    // started until here.
    after();
}

BoardPanel::~BoardPanel() {
    // The notifiers go before the connection whose descriptors they watch. Deleting them here also
    // takes them off this object's list of children, so Qt does not delete them again.
    delete read_notifier_;
    delete write_notifier_;
    delete error_notifier_;
    connection_.reset();
}

std::size_t BoardPanel::longest_text() const {
    return session::link::max_typed_bytes;
}

bool BoardPanel::live() const {
    return connection_->panel().live();
}

int BoardPanel::qemu_pid() const {
    return connection_->qemu_pid();
}

std::int64_t BoardPanel::time() const {
    return connection_->panel().time();
}

void BoardPanel::play_at(std::optional<std::int64_t> script_ms) {
    connection_->panel().play_at(script_ms);
}

void BoardPanel::keep_time(std::function<void(const session::Action&)> placed) {
    connection_->panel().keep_time(std::move(placed));
}

void BoardPanel::ping() {
    connection_->panel().ping(now());
    after();
}

// What the panel has to send goes at once, as far as the other end takes it;
// the rest when it can take more.
void BoardPanel::after() {
    const session::BoardPanel& panel = connection_->panel();
    // Once the panel is over, nothing may wake it again: the notifiers and the timer all stop.
    if (panel.over()) {
        for (QSocketNotifier* n : {read_notifier_, write_notifier_, error_notifier_})
            if (n) n->setEnabled(false);
        deadline_->stop();
        return;
    }
    if (connection_->wants_to_write()) connection_->writable(now());
    // The write just made can itself end the panel. The second call then takes the branch above
    // and shuts everything down, instead of re-arming it below.
    if (panel.over()) return after();
    write_notifier_->setEnabled(connection_->wants_to_write());
    // No more once enough lines wait for a box to close: the board is then held back.
    read_notifier_->setEnabled(connection_->wants_to_read());
    // A deadline already past gives a wait of 0, so the tick comes on the next turn of the event
    // loop. One 90,000 ms away is cut to 60,000; the after() that follows that tick starts the
    // timer again for the 30,000 left. Clamping before the cast also keeps the value within an
    // int.
    const qint64 due = panel.deadline();
    if (due == session::BoardDriver::never) deadline_->stop();
    else deadline_->start(int(std::clamp<qint64>(due - now(), 0, 60'000)));
}

// The common path for press, release, typed text, stop and quit: each becomes one action stamped
// with the current time, and after() then sends what it produced without waiting for a notifier.
void BoardPanel::event(session::Kind kind, const keypad::Touche* key, keypad::Bouton button, std::string_view text) {
    session::Action action;
    action.kind = kind;
    action.key = key;
    action.button = button;
    action.text = text;
    connection_->panel().event(action, now());
    after();
}

void BoardPanel::press(const keypad::Touche& touche, keypad::Bouton bouton) {
    event(session::Kind::press, &touche, bouton);
}

void BoardPanel::release() {
    event(session::Kind::release);
}

void BoardPanel::typed(std::string_view text) {
    event(session::Kind::type, nullptr, keypad::Bouton::gauche, text);
}

// Text typed over a field is what it shows: the board's next text there must
// be drawn even when it equals its last.
void BoardPanel::field_edited(keypad::Champ champ) {
    connection_->panel().field_edited(champ, now());
    after();
}

void BoardPanel::stop() {
    event(session::Kind::stop);
}

void BoardPanel::quit() {
    event(session::Kind::quit);
}

// --- what the panel tells ---

void BoardPanel::Told::started() {
    panel_.watcher_.board_started();
}

void BoardPanel::Told::lagging(session::BoardPanel::Ms lag, session::BoardPanel::Ms worst) {
    panel_.watcher_.board_lagging(lag, worst);
}

void BoardPanel::Told::warned(const session::BoardPanel::Warning& warning) {
    const QString text = BoardWords{panel_.name_, panel_.variant_, !panel_.serial_}.warning(warning);
    // The text is passed as an argument, not as the format, so a percent sign in it is printed as
    // it stands. Warnings go to the log alone; the watcher is not told.
    qWarning("%s", qPrintable(text));
}

// The error box says why, before the board's step goes on.
void BoardPanel::Told::cue_failed(int n, session::BoardDriver::CueFailure why) {
    const QString text = BoardWords{panel_.name_, panel_.variant_, !panel_.serial_}.cue_failure(why);
    // An empty text means this cause needs no box, and the watcher is not called.
    if (!text.isEmpty()) panel_.watcher_.board_cue_failed(n, text);
}

void BoardPanel::Told::failed(const session::BoardPanel::Failure& failure) {
    panel_.watcher_.board_failed(BoardWords{panel_.name_, panel_.variant_, !panel_.serial_}.failure(failure));
}

void BoardPanel::Told::traffic(bool sent, std::string_view line) {
    // The macro evaluates its arguments only when the category's debug output is on, so by default
    // echoed() is not even run for each line.
    qCDebug(traffic_log, "%s %s", sent ? ">" : "<", session::echoed(line).c_str());
}

} // namespace window
