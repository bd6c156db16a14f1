/*
 * Fills both variants' layouts from one helper, which holds the shared places and takes only the
 * window, key edges, sound bar and motor stop as arguments.
 */
#include "window/disposition.h"

namespace window {

namespace {

// Both variants put these controls at the same place.
constexpr Disposition with_common_controls(Rect fenetre, std::span<const int> keys, Rect son,
                                           Rect arret_moteur) {
    return {.fenetre = fenetre,
            .keys = keys,
            .keys_top = 96,
            .key_width = 49,
            .key_height = 49,
            .image1 = {64, 64, 521, 137},
            .image2 = {272, 200, 289, 201},
            .programme = {16, 8, 33, 21}, // hidden under Quitter
            .quitter = {16, 8, 81, 33},
            .edit1 = {64, 200, 121, 21},
            .edit2 = {64, 224, 121, 21},
            .son = son,
            .arret_moteur = arret_moteur};
}

// The layouts' spans point into these arrays without copying them, so the arrays must outlive both
// layouts. Their lengths bound key(), which checks nothing: 0 to 5 here, 0 to 4 below.
constexpr int keys_1[] = {120, 208, 296, 384, 472, 592};
constexpr int keys_2[] = {120, 208, 296, 384, 472};

} // namespace

const Disposition disposition_1 =
    with_common_controls({193, 147, 632, 529}, keys_1, {288, 24, 29, 30}, {112, 328, 75, 25});

const Disposition disposition_2 =
    with_common_controls({136, 131, 702, 529}, keys_2, {400, 16, 29, 33}, {88, 320, 75, 25});

} // namespace window
