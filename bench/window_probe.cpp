// Measures one program's window from the inside, driven by real mouse events
// sent to its keys. Compiled once, linked once per program with the name that
// probed_program.cpp.in gives; prints "name value" lines.
//
//   probe startup           first frame time and peak memory, the program
//                           started by its own main, as from its launcher
//   probe keys N            memory after 100 and after N accepted keys
//   probe lockout           CPU time over a wrong code's lockout
//   probe ticks SECONDS     Tempo's tick periods while a key is held
//   probe decision N        key release to the status line updated
//   probe dashboard         first draw of the dashboard picture
//
// Keys are accepted at once: the probe marks the hold long enough before each
// release, so that a thousand keys do not take twenty minutes.

#include "bench/first_frame.h"
#include "window/programs.h"
#include "window/testing/drive.h"
#include "window/picture.h"
#include "window/startup/program.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using window::KeyButton;

double cpu_ms() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](timeval t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

class Probe {
  public:
    explicit Probe(window::TPavenor& pavenor) : pavenor_(pavenor) {}

    KeyButton* key(const QString& caption) {
        if (KeyButton* k = window::find_key(pavenor_, caption)) return k;
        std::abort();
    }
    void press(const QString& caption) {
        window::send_mouse(key(caption), QEvent::MouseButtonPress, Qt::LeftButton);
    }
    void let_go(const QString& caption) {
        window::send_mouse(key(caption), QEvent::MouseButtonRelease, Qt::LeftButton);
    }
    // Releases the key pressed last, as if it had been held past the eleventh tick.
    void release(const QString& caption) {
        pavenor_.ticks(11);
        let_go(caption);
    }
    void enter(const QStringList& code) {
        for (const QString& c : code)
            window::hold_key(pavenor_, key(c));
    }
    QStringList factory_code() const { return window::factory_keys(pavenor_.keypad().variante()); }

    void keys(int count) {
        const auto code = factory_code();
        long after_100 = 0;
        for (int i = 0; i < count; ++i) {
            window::hold_key(pavenor_, key(code[i % code.size()]));
            if (i + 1 == 100) after_100 = bench::status_kb("VmRSS");
        }
        std::printf("rss_after_100_keys_kb %ld\nrss_after_keys_kb %ld\nhwm_after_keys_kb %ld\n",
                    after_100, bench::status_kb("VmRSS"), bench::status_kb("VmHWM"));
    }

    void lockout() {
        enter(QStringList(pavenor_.keypad().variante().N - 1, "1"));
        press("1");
        pavenor_.ticks(11);
        const double cpu0 = cpu_ms();
        const long long wall0 = bench::monotonic_ns();
        let_go("1"); // returns when the lockout is over
        std::printf("lockout_wall_ms %.1f\nlockout_cpu_ms %.1f\n",
                    (bench::monotonic_ns() - wall0) / 1e6, cpu_ms() - cpu0);
    }

    void ticks(int seconds) {
        std::vector<long long> stamps;
        auto* tempo = pavenor_.findChild<QTimer*>("Tempo");
        QObject::connect(tempo, &QTimer::timeout, tempo,
                         [&] { stamps.push_back(bench::monotonic_ns()); });
        press("1");
        QEventLoop held;
        QTimer::singleShot(seconds * 1000, &held, &QEventLoop::quit);
        held.exec();
        release("1");
        std::vector<double> deviations;
        for (std::size_t i = 1; i < stamps.size(); ++i)
            deviations.push_back(std::abs((stamps[i] - stamps[i - 1]) / 1e6 - 100.0));
        std::sort(deviations.begin(), deviations.end());
        const double mean = stamps.size() > 1
                                ? (stamps.back() - stamps.front()) / 1e6 / double(stamps.size() - 1)
                                : 0;
        std::printf("tick_count %zu\ntick_mean_ms %.3f\ntick_p99_deviation_ms %.3f\n"
                    "tick_max_deviation_ms %.3f\n",
                    stamps.size(), mean,
                    deviations.empty() ? 0 : deviations[deviations.size() * 99 / 100],
                    deviations.empty() ? 0 : deviations.back());
    }

    void decision(int count) {
        auto* edit1 = pavenor_.findChild<QLineEdit*>("Edit1");
        long long changed = 0;
        QObject::connect(edit1, &QLineEdit::textChanged, edit1, [&] {
            if (!changed) changed = bench::monotonic_ns();
        });
        const auto code = factory_code();
        std::vector<double> micros;
        for (int i = 0; i < count; ++i) {
            const QString& c = code[i % code.size()];
            press(c);
            pavenor_.ticks(11);
            changed = 0;
            const long long start = bench::monotonic_ns();
            let_go(c);
            if (changed) micros.push_back((changed - start) / 1e3);
        }
        std::printf("key_decision_median_us %.1f\nkey_decision_max_us %.1f\n", median(micros),
                    micros.empty() ? 0 : *std::max_element(micros.begin(), micros.end()));
    }

    void dashboard() {
        enter(factory_code());
        auto* image2 = pavenor_.findChild<window::Picture*>("Image2");
        const long long start = bench::monotonic_ns();
        image2->repaint(); // the first draw decodes and scales the picture
        std::printf("dashboard_first_draw_ms %.3f\ndashboard_error %s\n",
                    (bench::monotonic_ns() - start) / 1e6,
                    image2->error().isEmpty() ? "none" : qPrintable(image2->error()));
    }

  private:
    window::TPavenor& pavenor_;
};

bool is_keypad_window(const QWidget* w) {
    return qobject_cast<const window::TPavenor*>(w) != nullptr;
}

// Watches for the keypad window from inside the application that the
// program's main creates, and ends the program at its first frame. An error
// box in its place (no audio output) ends it at once, instead of waiting for
// someone to close the box.
void watch_program_start() {
    auto* first = new bench::FirstFrame(is_keypad_window, [] {
        bench::report_first_frame();
        QCoreApplication::exit(0);
    });
    auto* box = new bench::FirstFrame([](const QWidget* w) { return !is_keypad_window(w); },
                                      [] {
                                          std::fprintf(stderr, "probe: the program showed an "
                                                               "error box, not its window\n");
                                          QCoreApplication::exit(1);
                                      });
    first->setParent(QCoreApplication::instance());
    box->setParent(QCoreApplication::instance());
}

} // namespace

// The program this probe is linked for.
extern const char probed_program[];

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "startup";
    if (mode == "startup") {
        qAddPreRoutine(watch_program_start);
        char* program_argv[] = {argv[0], nullptr};
        return window::run_named(1, program_argv, probed_program);
    }
    QApplication app(argc, argv);
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const window::Programme* probed = window::programme(probed_program);
    if (probed == nullptr) return 2;
    window::Settings settings{probed->titre(), window::sound_folder()};
    window::TPavenor pavenor(probed->variante, probed->disposition, settings);
    Probe probe(pavenor);
    bench::FirstFrame first(&pavenor, [&] {
        bench::report_first_frame();
        if (mode == "keys") probe.keys(count);
        if (mode == "lockout") probe.lockout();
        if (mode == "ticks") probe.ticks(count);
        if (mode == "decision") probe.decision(count);
        if (mode == "dashboard") probe.dashboard();
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    pavenor.show();
    return app.exec();
}
