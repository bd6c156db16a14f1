// One key of the keypad, in the role of a speed button: it never takes the
// keyboard focus, any of the three mouse buttons presses it, and only the left
// one draws it pressed down. The left button keeps the mouse until let go, so
// its release always comes back to the key pressed; with the right or middle
// button the release counts only when let go over one of the keys.
#pragma once

#include "keypad/keypad.h"

#include <QToolButton>

namespace window {

class KeyButton : public QToolButton {
    Q_OBJECT
  public:
    KeyButton(const keypad::Touche& touche, QWidget* parent);
    const keypad::Touche& touche() const { return touche_; }
    // The mouse was taken from the key (an error box opened): the coming
    // release of the left button no longer belongs to it.
    void let_go();
    bool held_by_left_button() const { return left_down_; }

  signals:
    void keyPressed(window::KeyButton* key, keypad::Bouton bouton);
    void keyReleased();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    const keypad::Touche& touche_;
    bool left_down_ = false;
};

} // namespace window
