// Notices when a top-level window has drawn its first frame: the end of the
// event that carried its first paint. Shared by the program probes and the
// minimal window they are compared with, so that both measure the same thing.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

namespace bench {

inline long long monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// A field of /proc/self/status in kB, such as "VmHWM" or "VmRSS".
inline long status_kb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Any widget of the window counts: its children may cover it entirely.
class FirstFrame : public QObject {
  public:
    using Watched = std::function<bool(const QWidget* window)>;
    // The window is the first top-level widget that `watched` accepts, so that
    // one can be watched before it exists.
    FirstFrame(Watched watched, std::function<void()> then)
        : watched_(std::move(watched)), then_(std::move(then)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    FirstFrame(const QWidget* window, std::function<void()> then)
        : FirstFrame([window](const QWidget* w) { return w == window; }, std::move(then)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        if (!watched_(static_cast<QWidget*>(watched)->window())) return false;
        QCoreApplication::instance()->removeEventFilter(this);
        QMetaObject::invokeMethod(this, then_, Qt::QueuedConnection);
        return false;
    }

  private:
    Watched watched_;
    std::function<void()> then_;
};

// Prints the time of the first frame and the peak memory then.
inline void report_first_frame() {
    std::printf("first_frame_ns %lld\nfirst_frame_hwm_kb %ld\n", monotonic_ns(),
                status_kb("VmHWM"));
    std::fflush(stdout);
}

} // namespace bench
