#include "window/picture.h"

#include <QPainter>
#include <exception>

namespace window {

Picture::Picture(const QString& name, Loader loader, QWidget* parent)
    : QWidget(parent), loader_(std::move(loader)) {
    setObjectName(name);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Picture::load() {
    loaded_ = true;
    try {
        image_ = loader_();
    } catch (const std::exception& e) {
        error_ = QString::fromUtf8(e.what());
        qWarning("%s: %s", qPrintable(objectName()), e.what());
    }
}

// Smoothly, in bands: Qt's raster engine hands a smooth fill of 96 rows or
// more to worker threads, whose start takes longer than scaling a picture this
// small, and would delay the window's first frame.
const QImage& Picture::scaled() {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty() || (scaled_.size() == pixels && scaled_.devicePixelRatio() == ratio))
        return scaled_;
    scaled_ = QImage(pixels, QImage::Format_RGB32);
    QPainter painter(&scaled_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    constexpr int band = 64;
    for (int top = 0; top < pixels.height(); top += band) {
        painter.setClipRect(0, top, pixels.width(), band);
        painter.drawImage(QRect(QPoint(0, 0), pixels), image_);
    }
    painter.end();
    scaled_.setDevicePixelRatio(ratio);
    return scaled_;
}

void Picture::paintEvent(QPaintEvent*) {
    if (!loaded_) load();
    QPainter painter(this);
    if (image_.isNull()) {
        painter.fillRect(rect(), palette().window());
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap,
                         tr("Image illisible : %1").arg(error_));
        return;
    }
    painter.drawImage(QPointF(0, 0), scaled());
}

} // namespace window
