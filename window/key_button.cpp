#include "window/key_button.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace window {

KeyButton::KeyButton(const keypad::Touche& touche, QWidget* parent)
    : QToolButton(parent), touche_(touche) {
    setObjectName(QString::fromLatin1(touche.nom.data(), qsizetype(touche.nom.size())));
    setText(QString::fromLatin1(touche.legende.data(), qsizetype(touche.legende.size())));
    // Tab reaches it; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QString::fromUtf8("Touche %1").arg(text()));
    set_purpose(QString::fromUtf8("saisir"));
}

void KeyButton::set_purpose(const QString& purpose) {
    setAccessibleDescription(
        QString::fromUtf8("Maintenir plus d'une seconde pour %1, à la souris ou avec la barre "
                          "d'espace")
            .arg(purpose));
}

void KeyButton::let_go() {
    left_down_ = false;
    space_down_ = false;
    played_down_ = false;
    draw_down();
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
        draw_down();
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
        left_down_ = false;
        draw_down();
        emit keyReleased();
    } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        // Qt sends every release to the widget pressed; only a key under the
        // pointer would have received it without that grab.
        const QPoint global = event->globalPosition().toPoint();
        if (qobject_cast<KeyButton*>(QApplication::widgetAt(global))) emit keyReleased();
    }
}

// A held key repeats: as presses, or as release and press pairs marked as
// repeats. Only the first press and the last release are the hold's.
void KeyButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) {
        QToolButton::keyPressEvent(event); // arrows move the focus; nothing else is a key's
        draw_down();
        return;
    }
    if (event->isAutoRepeat() || space_down_) return;
    space_down_ = true;
    draw_down();
    emit keyPressed(this, keypad::Bouton::gauche);
}

void KeyButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) {
        QToolButton::keyReleaseEvent(event);
        draw_down();
        return;
    }
    if (event->isAutoRepeat() || !space_down_) return;
    space_down_ = false;
    draw_down();
    emit keyReleased();
}

void KeyButton::focusInEvent(QFocusEvent* event) {
    QToolButton::focusInEvent(event);
    emit focusReceived(this);
}

// As the left button keeps the mouse.
bool KeyButton::focusNextPrevChild(bool next) {
    return space_down_ || QToolButton::focusNextPrevChild(next);
}

// The space bar's release goes to the focus: it can no longer end the hold,
// which ends now. The release step waits for the focus change to finish, since
// it may run a whole lockout.
void KeyButton::focusOutEvent(QFocusEvent* event) {
    QToolButton::focusOutEvent(event); // draws the key up, even under the left button
    if (space_down_) {
        space_down_ = false;
        QMetaObject::invokeMethod(
            this, [this] { emit keyReleased(); }, Qt::QueuedConnection);
    }
    draw_down();
}

} // namespace window
