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
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), image_);
}

} // namespace window
