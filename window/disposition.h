// Where the window and its controls go, per variant, in pixels at 96 dpi.
// The controls not listed here sit at the same place in both variants.
#pragma once

#include <QRect>
#include <vector>

namespace window {

struct Disposition {
    QRect fenetre;         // the window's place and size
    std::vector<int> keys; // left edge of each key, in the order of the variant's key table
    QRect son;             // the media player bar
    QRect arret_moteur;
};

extern const Disposition disposition_1;
extern const Disposition disposition_2;

} // namespace window
