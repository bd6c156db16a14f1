// Apart from key_button.cpp: Xlib's headers define KeyPress, FocusIn and the
// like as macros, which break Qt's names of the same events.
#include "window/key_button.h"

#include <QGuiApplication>

#if defined(PAVENOR_X11_KEY_REPEAT) && QT_CONFIG(xcb)
#include <X11/XKBlib.h>
#endif

namespace window {

void repeat_keys_without_releases() {
#if defined(PAVENOR_X11_KEY_REPEAT) && QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->display() == nullptr) return;
    Bool supported = False;
    XkbSetDetectableAutoRepeat(x11->display(), True, &supported);
#endif
}

} // namespace window
