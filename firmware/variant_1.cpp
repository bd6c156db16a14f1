// The image for variant 1.
#include "firmware/board.h"

const keypad::Variante& board::variante() {
    return keypad::variante_1;
}
