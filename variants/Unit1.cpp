// A program's module: CMake names the program (PAVENOR_PROGRAM), whose variant
// and layout are its row of the programs' table.
#include "window/programs.h"

int main(int argc, char** argv) {
    return window::run_named(argc, argv, PAVENOR_PROGRAM);
}
