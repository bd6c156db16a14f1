// Where the window and its controls go, per variant, in pixels at 96 dpi: the
// controls' places in the form, which starts at the window's top-left corner.
// Toolkit-free, so that the page lays its controls out from the same table
// (window/disposition_qt.h gives the window Qt's rectangles).
#pragma once

#include <cstddef>
#include <span>

namespace window {

struct Rect {
    int x, y, width, height;
};

struct Disposition {
    Rect fenetre;               // the window's place and size
    std::span<const int> keys;  // left edge of each key, in the order of the variant's key table
    int keys_top;
    int key_width, key_height;
    Rect image1; // the keypad picture
    Rect image2; // the dashboard picture
    Rect programme;
    Rect quitter;
    Rect edit1;
    Rect edit2;
    Rect son; // the media player bar
    Rect arret_moteur;

    Rect key(std::size_t i) const { return {keys[i], keys_top, key_width, key_height}; }
};

extern const Disposition disposition_1;
extern const Disposition disposition_2;

} // namespace window
