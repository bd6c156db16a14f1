// The image for variant 2.
#include "firmware/board.h"

const keypad::Variante& board::variante() {
    return keypad::variante_2;
}
