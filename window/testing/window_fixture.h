// For the window tests: the window under test, and its controls by name.
#pragma once

#include "window/testing/drive.h"
#include "window/key_button.h"
#include "window/picture.h"
#include "window/tpavenor.h"

#include <QLineEdit>
#include <QString>
#include <QtGlobal>
#include <memory>

namespace window {

// A test must fill `pavenor` before it calls the helpers, which use it unchecked.
class WindowFixture {
  protected:
    std::unique_ptr<TPavenor> pavenor;

    template <class T> T* control(const char* name) {
        auto* found = pavenor->findChild<T*>(name);
        // qFatal ends the test program, so callers never get a null control.
        if (!found) qFatal("no control %s", name);
        return found;
    }
    KeyButton* key(const QString& caption) {
        if (KeyButton* k = find_key(*pavenor, caption)) return k;
        qFatal("no key %s", qPrintable(caption));
    }
    QString edit1() { return control<QLineEdit>("Edit1")->text(); }
    QString edit2() { return control<QLineEdit>("Edit2")->text(); }
    // Also false while the window itself is hidden, so it tells something only after show().
    bool image2_shown() { return control<Picture>("Image2")->isVisible(); }
};

} // namespace window
