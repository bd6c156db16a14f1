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
    FirstFrame(QWidget* window, std::function<void()> then)
        : window_(window), then_(std::move(then)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        if (static_cast<QWidget*>(watched)->window() != window_) return false;
        QCoreApplication::instance()->removeEventFilter(this);
        QMetaObject::invokeMethod(this, then_, Qt::QueuedConnection);
        return false;
    }

  private:
    QWidget* window_;
    std::function<void()> then_;
};

// Prints the time of the first frame and the peak memory then.
inline void report_first_frame() {
    std::printf("first_frame_ns %lld\nfirst_frame_hwm_kb %ld\n", monotonic_ns(),
                status_kb("VmHWM"));
    std::fflush(stdout);
}

} // namespace bench
