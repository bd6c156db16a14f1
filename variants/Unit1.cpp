// pavenor_1: variant 1, four-key codes and an extra key 5.
#include "window/program.h"

int main(int argc, char** argv) {
    return window::run_program(argc, argv, keypad::variante_1, window::disposition_1);
}
