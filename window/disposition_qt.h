// The layout's rectangles (window/disposition.h) as Qt's.
#pragma once

#include "window/disposition.h"

#include <QRect>

namespace window {

inline QRect qrect(Rect r) {
    return {r.x, r.y, r.width, r.height};
}

} // namespace window
