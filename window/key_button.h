// One key of the keypad, in the role of a speed button: a mouse click never
// gives it the keyboard focus, any of the three mouse buttons presses it, and
// only the left one draws it pressed down. The left button keeps the mouse
// until let go, so its release always comes back to the key pressed; with the
// right or middle button the release counts only when let go over one of the
// keys.
//
// A script played in the window holds it as the left button does: drawn down,
// until the script lets go.
//
// From the keyboard, Tab reaches it and the space bar holds it as the left
// button does: drawn down, the same press and release. The keyboard's
// auto-repeat adds nothing to a hold, and neither Tab nor the arrows move the
// focus off a key the space bar holds. When the focus leaves it all the same
// (another window, a click in a field), the key is let go there and then: its
// release step runs, since the space bar's release will go elsewhere.
#pragma once

#include "keypad/keypad.h"

#include <QToolButton>

namespace window {

class KeyButton : public QToolButton {
    Q_OBJECT
  public:
    KeyButton(const keypad::Touche& touche, QWidget* parent);
    const keypad::Touche& touche() const { return touche_; }
    // The accessible description: what a hold does ("saisir"), and how to hold.
    void set_purpose(const QString& purpose);
    // The mouse was taken from the key (an error box opened): the coming
    // release of the left button or of the space bar no longer belongs to it.
    void let_go();
    bool held_by_left_button() const { return left_down_; }
    bool held_by_space_bar() const { return space_down_; }
    // Drawn down, or up, for a played script: no press or release of its own.
    void show_played(bool held) {
        played_down_ = held;
        draw_down();
    }
    bool held_by_script() const { return played_down_; }

  signals:
    void keyPressed(window::KeyButton* key, keypad::Bouton bouton);
    void keyReleased();
    void focusReceived(window::KeyButton* key);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void draw_down() { setDown(left_down_ || space_down_ || played_down_); }

    const keypad::Touche& touche_;
    bool left_down_ = false;
    bool space_down_ = false;
    bool played_down_ = false;
};

// On X11, asks the server to repeat a held key as presses alone. By default
// it sends a release before each repeated press, which Qt marks as a repeat
// only when the press is already in its queue; a release it misses would cut
// a hold in two. Other systems mark their repeats. Calling it again is harmless.
void repeat_keys_without_releases();

} // namespace window
