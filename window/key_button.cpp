#include "window/key_button.h"

#include <QApplication>
#include <QMouseEvent>

namespace window {

KeyButton::KeyButton(const keypad::Touche& touche, QWidget* parent)
    : QToolButton(parent), touche_(touche) {
    setObjectName(QString::fromLatin1(touche.nom.data(), qsizetype(touche.nom.size())));
    setText(QString::fromLatin1(touche.legende.data(), qsizetype(touche.legende.size())));
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString::fromUtf8("Touche %1").arg(text()));
    setAccessibleDescription(QString::fromUtf8("Maintenir plus d'une seconde pour saisir"));
}

void KeyButton::let_go() {
    left_down_ = false;
    setDown(false);
}

void KeyButton::mousePressEvent(QMouseEvent* event) {
    keypad::Bouton bouton;
    switch (event->button()) {
    case Qt::LeftButton: bouton = keypad::Bouton::gauche; break;
    case Qt::RightButton: bouton = keypad::Bouton::droit; break;
    case Qt::MiddleButton: bouton = keypad::Bouton::milieu; break;
    default: return;
    }
    if (bouton == keypad::Bouton::gauche) {
        left_down_ = true;
        setDown(true);
    }
    emit keyPressed(this, bouton);
}

// The second press of a double-click is a press like any other.
void KeyButton::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void KeyButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (!left_down_) return;
        let_go();
        emit keyReleased();
    } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        // Qt sends every release to the widget pressed; only a key under the
        // pointer would have received it without that grab.
        const QPoint global = event->globalPosition().toPoint();
        if (qobject_cast<KeyButton*>(QApplication::widgetAt(global))) emit keyReleased();
    }
}

} // namespace window
