#include "window/tpavenor.h"

#include "window/disposition_qt.h"
#include "window/jpeg.h"
#include "window/key_button.h"
#include "window/media_player.h"
#include "window/picture.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>
#include <utility>

namespace window {

namespace {

QImage load_keypad_picture() {
    QImage image(":/pictures/keypad.bmp");
    if (image.isNull()) throw std::runtime_error("the keypad picture cannot be read");
    return image;
}

std::span<const std::uint8_t> bytes_of(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())};
}

QByteArray dashboard_jpeg() {
    QFile file(":/pictures/dashboard.jpg");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The decoded pixels become the image's own, without a copy.
QImage decode_dashboard(const QByteArray& jpeg) {
    auto* decoded = new RgbImage(decode_jpeg(bytes_of(jpeg)));
    return QImage(
        reinterpret_cast<uchar*>(decoded->pixels.data()), decoded->width, decoded->height,
        decoded->width * 4, QImage::Format_RGB32,
        [](void* image) { delete static_cast<RgbImage*>(image); }, decoded);
}

QLineEdit* line_edit(const char* name, const QString& text, QRect place, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setGeometry(place);
    return edit;
}

QPushButton* push_button(const char* name, const QString& caption, QRect place, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    return button;
}

void describe(QWidget* control, const char* name, const char* description) {
    control->setAccessibleName(QString::fromUtf8(name));
    control->setAccessibleDescription(QString::fromUtf8(description));
}

session::Action action_of(session::Kind kind) {
    session::Action action;
    action.kind = kind;
    return action;
}

// With --record, the relay field takes only what a script line carries whole.
class ScriptTextValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        const QByteArray utf8 = input.toUtf8();
        return session::fits_a_script_line({utf8.constData(), std::size_t(utf8.size())}) ? Acceptable
                                                                                : Invalid;
    }
};

// With a board, the relay field takes only what a line of the link carries:
// longer typing does not take, as in a full field.
class LinkTextValidator : public QValidator {
  public:
    LinkTextValidator(std::size_t longest, QObject* parent) : QValidator(parent), longest_(longest) {}
    State validate(QString& input, int&) const override {
        return std::size_t(input.toUtf8().size()) <= longest_ ? Acceptable : Invalid;
    }

  private:
    std::size_t longest_;
};

// A QTimer takes an int: a later time is waited for in several goes.
constexpr std::int64_t longest_wait_ms = 3'600'000;

} // namespace

QString with_period(const QString& message) {
    if (message.isEmpty() || message.back() <= QChar('.')) return message;
    return message + '.';
}

TPavenor::TPavenor(const keypad::Variante& variante, const Disposition& disposition,
                   const Settings& settings)
    : settings_(settings), front_(variante, *this, settings.tick_ms, settings.clock) {
    setObjectName("Pavenor");
    setWindowTitle("Pavenor");
    // The controls were laid out for an 8-point dialog font.
    QFont font = this->font();
    font.setPointSize(8);
    setFont(font);
    build_controls(disposition);
    repeat_keys_without_releases();
    created_.start();
    if (settings_.board) {
        board_ = settings_.board(front_.host(), *this);
        front_.use_input(*board_, [this] { return board_->time(); });
        PROGRAMME->setValidator(new LinkTextValidator(board_->longest_text(), PROGRAMME));
        setWindowTitle(QString::fromUtf8("Pavenor — carte ") + board_->name());
        // Nothing shown is the board's until it answers.
        form_->setEnabled(false);
    } else {
        front_.start();
    }
    update_scroll_extent();
    PROGRAMME->setFocus();
    PROGRAMME->selectAll();
    attach_session_files();
}

TPavenor::~TPavenor() {
    if (settings_.files) // they outlive the window
        for (LineFile* file : {settings_.files->record(), settings_.files->trace()})
            if (file) file->on_failure = {};
}

// The recording and the trace are stamped with the window's clock, or with a
// board's (session/board_clock.h): the recording then takes each event once
// the board has told when it read it.
void TPavenor::attach_session_files() {
    SessionFiles* files = settings_.files;
    if (!files) return;
    for (LineFile* file : {files->record(), files->trace()})
        if (file)
            file->on_failure = [this](const QString& message) {
                // Once the step that wrote is over.
                QMetaObject::invokeMethod(
                    this, [this, message] { show_box(message); }, Qt::QueuedConnection);
            };
    LineFile* recording = files->record();
    if (board_)
        board_->keep_time([recording](const session::Action& action) {
            if (recording) session::FrontEnd::record(*recording, action);
        });
    if (recording && !board_) front_.record_to(*recording);
    if (recording) PROGRAMME->setValidator(new ScriptTextValidator(PROGRAMME));
    if (LineFile* file = files->trace()) front_.trace_to(*file);
    if (!files->script().empty()) play_script();
}

// A board's session begins once the board has introduced itself: until then
// the script waits, the keys greyed.
void TPavenor::play_script() {
    set_playing(true);
    if (!board_) return start_play(0);
    script_waits_ = true;
}

void TPavenor::board_started() {
    form_->setEnabled(true);
    PROGRAMME->setFocus();
    PROGRAMME->selectAll();
    if (script_waits_) start_play(created_.elapsed());
}

void TPavenor::board_cue_failed(int n, const QString& why) {
    front_.set_cue_error(QString::fromUtf8("Le son %1 n'a pas été joué : %2").arg(n).arg(why).toStdString());
}

// The script's time 0 is the window's `from_ms`.
void TPavenor::start_play(std::int64_t from_ms) {
    script_waits_ = false;
    front_.play(settings_.files->script(), from_ms);
}

// While a script plays, the user's hands are off the keypad: the keys, the
// relay field that reads them and the engine stop are greyed.
void TPavenor::set_playing(bool playing) {
    for (KeyButton* key : keys_)
        key->setEnabled(!playing);
    PROGRAMME->setEnabled(!playing);
    arret_moteur->setEnabled(!playing);
    escape_->setEnabled(playing);
    if (playing) {
        title_ = windowTitle();
        setWindowTitle(title_ + QString::fromUtf8(" — lecture d'un script (Échap l'arrête)"));
        setFocus();
    } else {
        setWindowTitle(title_);
        PROGRAMME->setFocus();
        PROGRAMME->selectAll();
    }
}

void TPavenor::stop_playing() {
    if (std::exchange(script_waits_, false)) return set_playing(false);
    front_.stop_playing();
}

void TPavenor::script_ended() {
    set_playing(false);
}

void TPavenor::show_box(const QString& message) {
    QMessageBox box(QMessageBox::Critical, settings_.title, with_period(message), QMessageBox::Ok,
                    this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TPavenor::build_controls(const Disposition& disposition) {
    move(qrect(disposition.fenetre).topLeft());
    resize(qrect(disposition.fenetre).size());
    scroll_ = new QScrollArea(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    // Shown only when the board's clock falls behind (board_lagging).
    retard_ = new QLabel(this);
    retard_->setObjectName("retard");
    retard_->setWordWrap(true);
    retard_->setVisible(false);
    retard_->setAccessibleName(QString::fromUtf8("Retard de la carte"));
    layout->addWidget(retard_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    form_ = new QWidget;
    scroll_->setWidget(form_);

    Image1 = new Picture("Image1", load_keypad_picture, form_);
    Image1->setGeometry(qrect(disposition.image1));
    for (std::size_t i = 0; i < disposition.keys.size(); ++i) {
        auto* key = new KeyButton(keypad().variante().touches[i], form_);
        key->setGeometry(qrect(disposition.key(i)));
        connect(key, &KeyButton::keyPressed, this, &TPavenor::key_pressed);
        connect(key, &KeyButton::keyReleased, this, &TPavenor::TOUCHE1MouseUp);
        // pavenor_1's V key lies past the window's edge.
        connect(key, &KeyButton::focusReceived, scroll_,
                [this](KeyButton* k) { scroll_->ensureWidgetVisible(k); });
        keys_.push_back(key);
    }
    // Hidden at start: read, its header checked and decoded when first drawn.
    Image2 = new Picture(
        "Image2", [] { return decode_dashboard(dashboard_jpeg()); }, form_);
    Image2->setGeometry(qrect(disposition.image2));
    Image2->setVisible(keypad().image2_visible());

    PROGRAMME = line_edit("PROGRAMME", text_of(keypad::Champ::PROGRAMME), qrect(disposition.programme),
                          form_);
    connect(PROGRAMME, &QLineEdit::textChanged, this, &TPavenor::PROGRAMME_change);
    Quitter = push_button("Quitter", "Quitter", qrect(disposition.quitter), form_);
    connect(Quitter, &QPushButton::clicked, this, &TPavenor::QuitterClick);
    Edit1 = line_edit("Edit1", text_of(keypad::Champ::Edit1), qrect(disposition.edit1), form_);
    Edit2 = line_edit("Edit2", text_of(keypad::Champ::Edit2), qrect(disposition.edit2), form_);
    connect(Edit1, &QLineEdit::textEdited, this,
            [this] { front_.field_edited(keypad::Champ::Edit1); });
    connect(Edit2, &QLineEdit::textEdited, this,
            [this] { front_.field_edited(keypad::Champ::Edit2); });
    son = new MediaPlayer(form_);
    son->setGeometry(qrect(disposition.son));
    arret_moteur = push_button("arret_moteur", QString::fromUtf8("arrêt moteur"),
                               qrect(disposition.arret_moteur), form_);
    connect(arret_moteur, &QPushButton::clicked, this, &TPavenor::arret_moteurClick);
    // Screen readers name and describe each control in French, like the texts shown.
    describe(Image1, "Clavier", "Image du clavier antivol");
    describe(Image2, "Tableau de bord", "Affiché quand le moteur est alimenté");
    describe(PROGRAMME, "Relais des touches",
             "Champ caché : reçoit la touche appuyée ; un caractère tapé y fait lire la touche");
    describe(Quitter, "Quitter", "Ferme le programme, à la fin du blocage s'il y en a un");
    describe(Edit1, "Ligne d'état",
             "Valeur de la dernière touche acceptée, moteur alimenté, clavier bloqué ou code "
             "erronée");
    describe(Edit2, "Chiffres saisis", "Valeurs des quatre premières touches du code en cours");
    describe(arret_moteur, "Arrêt moteur", "Remet le clavier à zéro et rétablit le code d'usine");
    for (KeyButton* key : keys_)
        if (key->touche().poids == keypad().variante().poids_V)
            key->set_purpose(QString::fromUtf8("changer le code de démarrage"));
    setTabOrder(PROGRAMME, Quitter);
    setTabOrder(Quitter, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, son);
    setTabOrder(son, arret_moteur);
    // The keys come after the other controls, whose order stays as it was.
    setTabOrder(arret_moteur, keys_.front());
    for (std::size_t i = 1; i < keys_.size(); ++i)
        setTabOrder(keys_[i - 1], keys_[i]);

    // Each armed for the moment its next tick or action falls due.
    Tempo = new QTimer(this);
    Tempo->setObjectName("Tempo");
    Tempo->setTimerType(Qt::PreciseTimer);
    Tempo->setSingleShot(true);
    connect(Tempo, &QTimer::timeout, this, &TPavenor::TempoTimer);
    play_timer_ = new QTimer(this);
    play_timer_->setTimerType(Qt::PreciseTimer);
    play_timer_->setSingleShot(true);
    connect(play_timer_, &QTimer::timeout, this, [this] { front_.run(); });
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this, &TPavenor::stop_playing);
}

// The form is as large as its farthest visible control; the scroll area shows
// a bar for whatever the window's client area lacks of it.
void TPavenor::update_scroll_extent() {
    QRect extent;
    for (QWidget* child : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisibleTo(form_)) extent |= child->geometry();
    form_->setMinimumSize(extent.right() + 1, extent.bottom() + 1);
}

void TPavenor::arret_moteurClick() {
    act(action_of(session::Kind::stop));
}

void TPavenor::QuitterClick() {
    act(action_of(session::Kind::quit));
}

void TPavenor::closeEvent(QCloseEvent* event) {
    event->ignore();
    QuitterClick();
}

void TPavenor::TempoTimer() {
    front_.run();
}

void TPavenor::key_pressed(KeyButton* key, keypad::Bouton bouton) {
    session::Action action = action_of(session::Kind::press);
    action.key = &key->touche();
    action.button = bouton;
    act(action);
}

void TPavenor::TOUCHE1MouseUp() {
    act(action_of(session::Kind::release));
}

void TPavenor::PROGRAMME_change(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    session::Action action = action_of(session::Kind::type);
    action.text = {utf8.constData(), std::size_t(utf8.size())};
    act(action);
}

void TPavenor::arm_timers(std::optional<std::int64_t> tick, std::optional<std::int64_t> played) {
    const auto arm = [this](QTimer* timer, std::optional<std::int64_t> due) {
        if (!due) return timer->stop();
        timer->start(int(std::clamp<std::int64_t>(*due - created_.elapsed(), 0, longest_wait_ms)));
    };
    arm(Tempo, tick);
    arm(play_timer_, played);
}

// What the user would see of the same action by hand.
void TPavenor::show_played(const session::Action& action, const keypad::Touche* held) {
    using session::Kind;
    for (KeyButton* key : keys_)
        key->show_played(&key->touche() == held);
    if (action.kind == Kind::type) {
        const QSignalBlocker quiet(PROGRAMME);
        PROGRAMME->setText(QString::fromUtf8(action.text.data(), qsizetype(action.text.size())));
    }
    if (action.kind == Kind::stop) {
        arret_moteur->setDown(true);
        QTimer::singleShot(150, arret_moteur, [this] { arret_moteur->setDown(false); });
    }
}

QString TPavenor::text_of(keypad::Champ champ) const {
    const std::string_view text = keypad().texte(champ);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void TPavenor::show_text(keypad::Champ champ, std::string_view text) {
    QLineEdit* edit = champ == keypad::Champ::PROGRAMME ? PROGRAMME
                      : champ == keypad::Champ::Edit1   ? Edit1
                                                        : Edit2;
    const QString value = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // The keypad already knows of its own text: only typing is news to it.
    const QSignalBlocker quiet(edit == PROGRAMME ? edit : nullptr);
    edit->setText(value); // tells screen readers of the new text, as any text field does
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Spoken even while the focus is on another control.
    if (edit == Edit1) {
        QAccessibleAnnouncementEvent announcement(Edit1, value);
        QAccessible::updateAccessibility(&announcement);
    }
#endif
}

void TPavenor::show_image2(bool visible) {
    Image2->setVisible(visible);
    update_scroll_extent();
}

bool TPavenor::play_cue(int n, std::string& why) {
    if (n >= 1 && n <= 3) son->FileName = settings_.sound_folder + QString("/%1.wav").arg(n);
    try {
        son->Open();
    } catch (const EMCIDeviceError& e) {
        why = e.what();
        return false;
    }
    son->Play();
    return true;
}

bool TPavenor::wait_for_events() {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return true;
}

void TPavenor::release_mouse() {
    for (KeyButton* key : keys_)
        if (key->held_by_left_button() || key->held_by_space_bar() || key->held_by_script())
            key->let_go();
}

void TPavenor::show_error(std::string_view message) {
    QMessageBox box(QMessageBox::Critical, settings_.title,
                    QString::fromUtf8(message.data(), qsizetype(message.size())), QMessageBox::Ok,
                    this);
    box.exec();
}

void TPavenor::end_program() {
    emit quitRequested();
}

// Keys held on a board whose clock falls behind may count short: the user is
// told, on a line under the keypad that stays.
void TPavenor::board_lagging(std::int64_t lag, std::int64_t worst) {
    const auto in_seconds = [](std::int64_t ms) { return QString::number(double(ms) / 1000, 'f', 1).replace('.', ','); };
    const QString text =
        lag > 0 ? QString::fromUtf8("Attention : l'horloge de la carte a %1 s de retard sur celle de "
                                    "l'ordinateur ; une touche maintenue peut y compter pour moins, et un "
                                    "blocage y durer plus.")
                      .arg(in_seconds(lag))
                : QString::fromUtf8("L'horloge de la carte a eu jusqu'à %1 s de retard sur celle de "
                                    "l'ordinateur : des touches ont pu ne pas compter.")
                      .arg(in_seconds(worst));
    retard_->setText(text);
    retard_->setVisible(true);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent announcement(retard_, text);
    QAccessible::updateAccessibility(&announcement);
#endif
}

// Whatever the board showed last is no longer live: greyed under the box.
void TPavenor::board_failed(const QString& why) {
    form_->setEnabled(false);
    QMessageBox box(QMessageBox::Critical, settings_.title,
                    with_period(QString::fromUtf8("Carte %1 : %2").arg(board_->name(), why)),
                    QMessageBox::Ok, this);
    box.exec();
    emit boardFailed();
}

} // namespace window
