// Measures a program's window as the front panel of the firmware on QEMU, in
// real time, driven by mouse events sent to its keys. Prints "name value" lines.
//
//   board_probe PROGRAM decision N    key release to Edit1 updated over the link
//   board_probe PROGRAM lockout       CPU of the window and QEMU over a lockout
//   board_probe PROGRAM idle SECONDS  the same with nothing happening
//   board_probe PROGRAM screenshot FILE  the factory code entered, the window grabbed
//
// Options, anywhere: --machine M, the board QEMU emulates (lm3s811evb
// unless named); --stalls, for decision: QEMU is stopped (SIGSTOP) once in
// each hold, at a random moment after the board has handled the press, for
// a random 0.1 to 0.8 s, as a busy host may keep it. A board that loses the
// stalled time sees the hold too short, and the key is lost.
//
// Each key is held for real: the board counts its ticks itself.

#include "window/programs.h"
#include "session/link.h"
#include "window/panel/board_panel.h"
#include "window/testing/drive.h"
#include "window/startup/program.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double self_cpu_ms() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](timeval t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Every thread of a process, in nanoseconds of CPU.
double process_cpu_ms(pid_t pid) {
    double ns = 0;
    for (const QString& task : QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QString("/proc/%1/task/%2/schedstat").arg(pid).arg(task));
        if (stat.open(QIODevice::ReadOnly)) ns += stat.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e6;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = std::min(values.size() - 1, std::size_t(p * double(values.size())));
    return values[at];
}

void wait_ms(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds or `ms` pass; false on time-out.
// It sleeps between events, so that it costs nothing to the CPU measured.
template <class F> bool wait_for(F done, int ms) {
    QElapsedTimer waited;
    waited.start();
    QTimer wake;
    wake.start(100);
    while (!done()) {
        if (waited.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

class Probe {
  public:
    Probe(const window::Programme& program, window::TPavenor& pavenor, window::BoardPanel& panel, bool stalls)
        : program_(program), pavenor_(pavenor), panel_(panel), edit1_(pavenor.findChild<QLineEdit*>("Edit1")),
          stalls_(stalls) {}

    void hold(const QString& caption, int ms = 1400) {
        window::KeyButton* key = window::find_key(pavenor_, caption);
        if (!key) std::abort();
        window::send_mouse(key, QEvent::MouseButtonPress, Qt::LeftButton);
        wait_ms(ms);
        window::send_mouse(key, QEvent::MouseButtonRelease, Qt::LeftButton);
    }
    void stop() { window::click(pavenor_.findChild<QPushButton*>("arret_moteur")); }
    // Never -1 or 0 to kill(), which would signal every process or the group.
    pid_t qemu() const {
        const pid_t pid = panel_.qemu_pid();
        if (pid <= 0) {
            std::fprintf(stderr, "board_probe: QEMU is not running\n");
            std::exit(1);
        }
        return pid;
    }

    // Three keys then the engine stop, over and over: Edit1 changes at every
    // release and no code is ever complete.
    void decision(int count) {
        std::vector<double> micros;
        Clock::time_point released;
        bool waiting = false;
        QObject::connect(edit1_, &QLineEdit::textChanged, edit1_, [&] {
            if (waiting) micros.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - released).count());
            waiting = false;
        });
        const QStringList keys{"1", "2", "1"};
        for (int i = 0; i < count; ++i) {
            if (i % 3 == 0) {
                stop();
                wait_ms(50);
            }
            window::KeyButton* key = window::find_key(pavenor_, keys[i % 3]);
            window::send_mouse(key, QEvent::MouseButtonPress, Qt::LeftButton);
            hold_over_stall(1400); // the eleventh tick, with room for a busy machine
            waiting = true;
            released = Clock::now();
            window::send_mouse(key, QEvent::MouseButtonRelease, Qt::LeftButton);
            if (!wait_for([&] { return !waiting; }, 3000)) {
                std::fprintf(stderr, "board_probe: Edit1 did not change after key %d\n", i);
                std::exit(1);
            }
        }
        std::printf("board_decision_median_us %.1f\nboard_decision_p99_us %.1f\n"
                    "board_decision_max_us %.1f\nboard_decision_samples %zu\n",
                    percentile(micros, 0.5), percentile(micros, 0.99), percentile(micros, 1.0),
                    micros.size());
        if (stalls_) std::printf("board_stalls %d\nboard_stalled_ms %lld\n", count, stalled_ms_);
    }

    // Waits `ms` with the key down; with --stalls, QEMU stops for a while in
    // between, once the board has handled the press, and the `ms` count from
    // then. The press's step waits for the answer to its cue, as a sound that
    // plays holds the window: a stall inside that wait holds Tempo too, and
    // on a busy host the step can take longer than a stall's random delay.
    void hold_over_stall(int ms) {
        if (!stalls_) return wait_ms(ms);
        press_handled();
        const auto handled = Clock::now();
        const int before = std::uniform_int_distribution(150, 450)(random_);
        const int stall = std::uniform_int_distribution(100, 800)(random_);
        wait_ms(before);
        ::kill(qemu(), SIGSTOP);
        const auto stopped = Clock::now();
        wait_ms(stall);
        ::kill(qemu(), SIGCONT);
        stalled_ms_ +=
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count();
        const auto held =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - handled);
        wait_ms(std::max(0, ms - int(held.count())));
    }

    // Until the board has handled the press and read the answer to its cue.
    // It reads the link between steps, or in a cue's wait: a ping it answers
    // with no cue line before the pong found it between steps.
    void press_handled() {
        using session::link::Word;
        window::BoardPanel& panel = panel_;
        for (;;) {
            bool cue = false, pong = false;
            const auto seen = QObject::connect(&panel, &window::BoardPanel::boardLine, &panel,
                                               [&](const session::BoardDriver::Event& event) {
                                                   const Word word = event.board().word;
                                                   cue = cue || word == Word::cue;
                                                   pong = pong || word == Word::pong;
                                               });
            panel.ping();
            const bool answered = wait_for([&] { return pong; }, 5000);
            QObject::disconnect(seen);
            if (!answered) {
                std::fprintf(stderr, "board_probe: the board did not answer a ping\n");
                std::exit(1);
            }
            if (!cue) return;
        }
    }

    // A wrong code: the first key of the factory code N times.
    void lockout() {
        const QStringList factory = window::factory_keys(program_.variante);
        QStringList wrong = factory;
        wrong.back() = wrong.back() == "1" ? "2" : "1";
        for (qsizetype i = 0; i + 1 < wrong.size(); ++i)
            hold(wrong[i]);
        window::KeyButton* last = window::find_key(pavenor_, wrong.back());
        window::send_mouse(last, QEvent::MouseButtonPress, Qt::LeftButton);
        wait_ms(1400);
        const double self0 = self_cpu_ms(), qemu0 = process_cpu_ms(qemu());
        const auto wall0 = Clock::now();
        window::send_mouse(last, QEvent::MouseButtonRelease, Qt::LeftButton);
        if (!wait_for([&] { return edit1_->text() == QString::fromUtf8("code erronée"); }, 40000)) {
            std::fprintf(stderr, "board_probe: the lockout did not end\n");
            std::exit(1);
        }
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - wall0).count();
        const double self = self_cpu_ms() - self0, board = process_cpu_ms(qemu()) - qemu0;
        std::printf("board_lockout_wall_ms %.1f\nboard_lockout_window_cpu_ms %.1f\n"
                    "board_lockout_qemu_cpu_ms %.1f\nboard_lockout_cpu_percent %.2f\n",
                    wall, self, board, 100.0 * (self + board) / wall);
    }

    void idle(int seconds) {
        const double self0 = self_cpu_ms(), qemu0 = process_cpu_ms(qemu());
        wait_ms(seconds * 1000);
        const double self = self_cpu_ms() - self0, board = process_cpu_ms(qemu()) - qemu0;
        std::printf("board_idle_window_cpu_ms %.1f\nboard_idle_qemu_cpu_ms %.1f\n"
                    "board_idle_cpu_percent %.2f\n",
                    self, board, 100.0 * (self + board) / (seconds * 1000.0));
    }

    void screenshot(const QString& file) {
        for (const QString& caption : window::factory_keys(program_.variante))
            hold(caption, 1300);
        wait_for([&] { return edit1_->text() == QString::fromUtf8("moteur alimenté"); }, 3000);
        wait_ms(300);
        if (!pavenor_.grab().save(file)) {
            std::fprintf(stderr, "board_probe: cannot write %s\n", qPrintable(file));
            std::exit(1);
        }
    }

  private:
    const window::Programme& program_;
    window::TPavenor& pavenor_;
    window::BoardPanel& panel_;
    QLineEdit* edit1_;
    bool stalls_;
    std::mt19937 random_{std::random_device{}()};
    long long stalled_ms_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool stalls = args.removeAll("--stalls") > 0;
    QString machine;
    if (const qsizetype at = args.indexOf("--machine"); at > 0 && at + 1 < args.size()) {
        machine = args[at + 1];
        args.remove(at, 2);
    }
    const window::Programme* program =
        args.size() >= 3 ? window::programme(args[1].toStdString()) : nullptr;
    if (!program || args.contains("--machine")) {
        std::fprintf(stderr, "usage: board_probe [--machine M] [--stalls] PROGRAM "
                             "decision N|lockout|idle SECONDS|screenshot FILE\n");
        return 2;
    }
    window::Settings settings{program->titre(), window::sound_folder()};
    window::BoardSettings board;
    board.device = "qemu";
    if (!machine.isEmpty()) board.machine = machine;
    window::BoardPanel* panel = nullptr;
    window::with_board(settings, program->variante, board, [&](window::BoardPanel& made) { panel = &made; });
    try {
        window::TPavenor pavenor(program->variante, program->disposition, settings);
        QObject::connect(&pavenor, &window::TPavenor::boardFailed, [] { std::exit(1); });
        // The window reports a failed board in a box that no one closes here.
        QTimer boxes;
        QObject::connect(&boxes, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                std::fprintf(stderr, "board_probe: %s\n", qPrintable(box->text()));
                std::exit(1);
            }
        });
        boxes.start(200);
        pavenor.show();
        if (!wait_for([&] { return panel->live(); }, 10000)) return 1;
        Probe probe(*program, pavenor, *panel, stalls);
        const QString mode = args[2];
        if (mode == "decision") probe.decision(args.value(3, "100").toInt());
        else if (mode == "lockout") probe.lockout();
        else if (mode == "idle") probe.idle(args.value(3, "5").toInt());
        else if (mode == "screenshot") probe.screenshot(args.value(3, "board.png"));
        else return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "board_probe: %s\n", e.what());
        return 1;
    }
    return 0;
}
