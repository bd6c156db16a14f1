// scooter: variant 2, five-key codes, the same program as pavenor_2_corrige.
#include "window/program.h"

int main(int argc, char** argv) {
    return window::run_program(argc, argv, keypad::variante_2, window::disposition_2);
}
