// The scenario table through the real window, offscreen: each row's script
// drives a TPavenor with Qt mouse events on its keys and buttons, on a virtual
// clock, and what the widgets and the sound player show is written down in
// keypad-replay's format. The window must show exactly what the replay tool
// shows, line for line.

#include "fuzz/events.h"
#include "session/clock.h"
#include "session/replay_host.h"
#include "session/scenarios.h"
#include "session/script.h"
#include "window/testing/drive.h"
#include "window/media_player.h"
#include "window/picture.h"
#include "window/tpavenor.h"

#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <SDL.h>
#include <random>
#include <sstream>

using namespace window;

namespace {

// Plays actions on a window and writes down what it shows.
class WindowRunner final : public QObject, public EventClock, private session::ScriptClock::Target {
  public:
    WindowRunner(const keypad::Variante& variante, session::ActionSource& source,
                 const QString& sounds)
        : clock_(source, *this), sounds_(sounds) {
        const Settings settings{"scooter", sounds, 100, this};
        pavenor_ = std::make_unique<TPavenor>(
            variante, variante.numero == 1 ? disposition_1 : disposition_2, settings);
        // The offscreen screen is 800 pixels wide: keep variant 1's V key on it,
        // where a button let go over it finds it.
        pavenor_->move(0, 0);
        pavenor_->show();
        watch();
    }

    ~WindowRunner() override {
        qApp->removeEventFilter(this);
    }

    std::string run() {
        while (!ended_ && clock_.step() && !pavenor_->keypad().stopped()) {
        }
        return output_;
    }

  private:
    void watch() {
        connect(control<QLineEdit>("Edit1"), &QLineEdit::textChanged, this,
                [this](const QString& text) { print("edit1 " + text); });
        connect(control<QLineEdit>("Edit2"), &QLineEdit::textChanged, this,
                [this](const QString& text) { print("edit2 " + text); });
        connect(control<MediaPlayer>("son"), &MediaPlayer::played, this,
                [this](const QString& file) { print("cue " + QFileInfo(file).baseName()); });
        connect(pavenor_.get(), &TPavenor::quitRequested, this, [this] {
            print("quit");
            ended_ = true;
        });
        image2_ = control<Picture>("Image2");
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == image2_ && event->type() == QEvent::ShowToParent) print("image2 shown");
        if (watched == image2_ && event->type() == QEvent::HideToParent) print("image2 hidden");
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show) {
            // The box names the sound file that could not be played.
            const auto cue = QRegularExpression("/(\\d)\\.wav").match(box->text());
            print("cue " + cue.captured(1) + " failed");
            QMetaObject::invokeMethod(box, [box] { box->done(QMessageBox::Ok); },
                                      Qt::QueuedConnection);
        }
        return false;
    }

    void print(const QString& what) {
        output_ += std::to_string(clock_.now()) + ' ' + what.toStdString() + '\n';
    }

    template <class T> T* control(const char* name) { return pavenor_->findChild<T*>(name); }

    void start_tempo() override { clock_.start_tempo(); }
    void stop_tempo() override { clock_.stop_tempo(); }
    bool wait_for_events() override {
        if (clock_.turn()) return true;
        print("locked");
        return false;
    }

    void ticks(std::int64_t count) override { pavenor_->ticks(count); }
    void perform(const session::Action& action) override {
        using session::Kind;
        switch (action.kind) {
        case Kind::press: {
            const auto caption = QString::fromLatin1(action.key->legende.data(),
                                                     qsizetype(action.key->legende.size()));
            key_ = find_key(*pavenor_, caption);
            button_ = action.button == keypad::Bouton::droit    ? Qt::RightButton
                      : action.button == keypad::Bouton::milieu ? Qt::MiddleButton
                                                                : Qt::LeftButton;
            send_mouse(key_, QEvent::MouseButtonPress, button_);
            break;
        }
        case Kind::release: {
            // The button pressed last goes up over the key it pressed. A script's
            // release always runs the release step: once an error box took the
            // left button from the key, only a button let go over a key does.
            KeyButton* key = key_ ? key_ : find_key(*pavenor_, u"1");
            const bool let_go = button_ == Qt::LeftButton && !key->held_by_left_button();
            send_mouse(key, QEvent::MouseButtonRelease, let_go ? Qt::RightButton : button_);
            break;
        }
        case Kind::type:
            control<QLineEdit>("PROGRAMME")->setText(
                QString::fromUtf8(action.text.data(), qsizetype(action.text.size())));
            break;
        case Kind::stop: click(control<QPushButton>("arret_moteur")); break;
        case Kind::quit: click(control<QPushButton>("Quitter")); break;
        case Kind::sound_off: QDir().rename(sounds_, sounds_ + ".off"); break;
        case Kind::sound_on: QDir().rename(sounds_ + ".off", sounds_); break;
        case Kind::idle: break;
        }
    }

    session::ScriptClock clock_;
    QString sounds_;
    std::unique_ptr<TPavenor> pavenor_;
    QObject* image2_ = nullptr;
    std::string output_;
    bool ended_ = false;
    KeyButton* key_ = nullptr;
    Qt::MouseButton button_ = Qt::LeftButton;
};

// Where two outputs part, for the failure message.
QString first_difference(const std::string& window, const std::string& replayed) {
    std::istringstream a(window), b(replayed);
    std::string line_a, line_b;
    for (int line = 1;; ++line) {
        const bool more_a = bool(std::getline(a, line_a)), more_b = bool(std::getline(b, line_b));
        if (!more_a && !more_b) return {};
        if (!more_a || !more_b || line_a != line_b)
            return QString("line %1: window \"%2\", replay tool \"%3\"")
                .arg(line)
                .arg(QString::fromStdString(more_a ? line_a : "(end)"),
                     QString::fromStdString(more_b ? line_b : "(end)"));
    }
}

std::string replay_output(const keypad::Variante& v, const std::vector<session::Action>& actions) {
    std::ostringstream out;
    session::ReplayHost host(v, out);
    session::ActionList list(actions);
    host.run(list);
    return out.str();
}

} // namespace

class ScenarioTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // A sound folder of the test's own, which `sound off` takes away.
    QString sounds() {
        const QString folder = dir_.filePath("sounds");
        QDir(folder).removeRecursively();
        QDir(folder + ".off").removeRecursively();
        QDir().mkpath(folder);
        for (const char* cue : {"1.wav", "2.wav", "3.wav"})
            QFile::copy(QString(SOUND_FOLDER) + '/' + cue, folder + '/' + cue);
        return folder;
    }

    // The window's output, and the replay tool's for the same actions.
    std::pair<std::string, std::string> both(const keypad::Variante& v,
                                             const std::vector<session::Action>& actions) {
        session::ActionList list(actions);
        WindowRunner runner(v, list, sounds());
        return {runner.run(), replay_output(v, actions)};
    }

  private slots:
    void initTestCase() {
        SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    }

    void same_as_the_replay_tool_data() {
        QTest::addColumn<int>("row");
        const auto rows = session::scenarios();
        for (std::size_t i = 0; i < rows.size(); ++i)
            QTest::newRow(rows[i].name) << int(i);
    }
    void same_as_the_replay_tool() {
        QFETCH(int, row);
        const session::Scenario s = session::scenarios()[std::size_t(row)];
        const keypad::Variante& v = session::variant(s.variant);
        const auto [window, replayed] = both(v, session::parse_script(s.script, v));
        QVERIFY2(window == replayed, qPrintable(first_difference(window, replayed)));
        QCOMPARE(s.only_milestones ? session::milestones(window) : window, s.expected);
    }

    // Random sessions from the keypad fuzzer's generator, in both variants.
    void random_sessions_as_the_replay_tool() {
        std::mt19937 random(20261216);
        for (int session = 0; session < 40; ++session) {
            std::vector<std::uint8_t> bytes(2 * (5 + random() % 60));
            for (auto& b : bytes)
                b = std::uint8_t(random());
            for (const keypad::Variante* v : {&keypad::variante_1, &keypad::variante_2}) {
                const auto actions = fuzz::decode_events(bytes, *v);
                const auto [window, replayed] = both(*v, actions);
                QVERIFY2(window == replayed, qPrintable(QString("session %1, variant %2: %3")
                                                            .arg(session)
                                                            .arg(v->numero)
                                                            .arg(first_difference(window, replayed))));
            }
        }
    }

    // Lockouts entered inside lockouts, a hundred thousand deep if nothing
    // bounded them: the window gets to the end and shows what the tool shows.
    void deepest_nesting_ends_data() {
        QTest::addColumn<bool>("by_keys");
        QTest::newRow("by keys") << true;
        QTest::newRow("by typed text") << false;
    }
    void deepest_nesting_ends() {
        QFETCH(bool, by_keys);
        const std::string script = session::nesting_script(NESTING_LEVELS, by_keys);
        const auto actions = session::parse_script(script, keypad::variante_2);
        const auto [window, replayed] = both(keypad::variante_2, actions);
        QVERIFY2(window == replayed, qPrintable(first_difference(window, replayed)));
        QCOMPARE(window.rfind(" edit1 "), window.rfind(" edit1 code erronée\n"));
        QVERIFY(window.find(" locked\n") == std::string::npos);
    }
};

QTEST_MAIN(ScenarioTest)
#include "scenario_test.moc"
