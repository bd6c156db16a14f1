// Driving a keypad window from inside the program, as a user's mouse would:
// for the tests, the benchmark probe and the screenshot tool. Each event goes
// to its control at once, through Qt's own event delivery.
#pragma once

#include "window/key_button.h"
#include "window/tpavenor.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStringList>
#include <array>

namespace window {

inline KeyButton* find_key(const TPavenor& pavenor, QStringView caption) {
    for (KeyButton* key : pavenor.findChildren<KeyButton*>())
        if (key->text() == caption) return key;
    return nullptr;
}

// A mouse button going down or up over the middle of a control.
inline void send_mouse(QWidget* control, QEvent::Type type, Qt::MouseButton button) {
    const QPointF at = QRectF(control->rect()).center();
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? button : Qt::NoButton;
    QMouseEvent event(type, at, control->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(control, &event);
}

inline void click(QWidget* control) {
    send_mouse(control, QEvent::MouseButtonPress, Qt::LeftButton);
    send_mouse(control, QEvent::MouseButtonRelease, Qt::LeftButton);
}

// Holds a key past Tempo's eleventh tick without waiting for it: the ticks
// come at once.
inline void hold_key(TPavenor& pavenor, KeyButton* key) {
    send_mouse(key, QEvent::MouseButtonPress, Qt::LeftButton);
    pavenor.ticks(11);
    send_mouse(key, QEvent::MouseButtonRelease, Qt::LeftButton);
}

// The captions of the keys that enter the variant's factory code, in order.
inline QStringList factory_keys(const keypad::Variante& v) {
    std::array<const keypad::Touche*, keypad::max_chiffres> keys;
    v.touches_du_code(v.code_usine, keys);
    QStringList captions;
    for (int k = 0; k < v.N; ++k)
        captions << QString::fromLatin1(keys[k]->legende.data(), qsizetype(keys[k]->legende.size()));
    return captions;
}

// Enters the variant's factory code, each key held past the eleventh tick.
inline void enter_factory_code(TPavenor& pavenor) {
    for (const QString& caption : factory_keys(pavenor.keypad().variante()))
        hold_key(pavenor, find_key(pavenor, caption));
}

} // namespace window
