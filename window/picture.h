// A picture stretched smoothly over the whole control, in the role of an
// image control with Stretch on. The picture is loaded the first time the
// control is drawn; when it cannot be, the control says so in its place. It is
// scaled to the control's pixels once per size, so that a repaint only copies
// them. Pictures are opaque: the control draws no background under them.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

namespace window {

class Picture : public QWidget {
    Q_OBJECT
  public:
    using Loader = std::function<QImage()>; // throws std::exception with the reason
    Picture(const QString& name, Loader loader, QWidget* parent);
    // Whether the control was drawn once, and so its picture loaded or tried.
    bool loaded() const { return loaded_; }
    // Why the picture could not be loaded; empty when it was, or is not yet.
    const QString& error() const { return error_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void load();
    const QImage& scaled();

    Loader loader_;
    bool loaded_ = false;
    QImage image_;
    QImage scaled_; // image_ at the control's size in device pixels
    QString error_;
};

} // namespace window
