// For the window tests: closes every modal box as soon as it shows, noting
// its caption, its text and whatever `observe` reports at that moment.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

namespace window {

class BoxCloser {
  public:
    struct Box {
        QString title, text, observed;
    };
    explicit BoxCloser(std::function<QString()> observe = {}) : observe_(std::move(observe)) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            boxes.push_back({box->windowTitle(), box->text(), observe_ ? observe_() : QString()});
            box->done(QMessageBox::Ok);
        });
        timer_.start(5);
    }
    std::vector<Box> boxes;

  private:
    std::function<QString()> observe_;
    QTimer timer_;
};

} // namespace window
