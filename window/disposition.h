// Where the window and its controls go, per variant, in pixels at 96 dpi: the
// controls' places in the form, which starts at the window's top-left corner.
#pragma once

#include <QRect>
#include <cstddef>
#include <vector>

namespace window {

struct Disposition {
    QRect fenetre;         // the window's place and size
    std::vector<int> keys; // left edge of each key, in the order of the variant's key table
    int keys_top;
    QSize key_size;
    QRect image1; // the keypad picture
    QRect image2; // the dashboard picture
    QRect programme;
    QRect quitter;
    QRect edit1;
    QRect edit2;
    QRect son; // the media player bar
    QRect arret_moteur;

    QRect key(std::size_t i) const { return {QPoint(keys.at(i), keys_top), key_size}; }
};

extern const Disposition disposition_1;
extern const Disposition disposition_2;

} // namespace window
