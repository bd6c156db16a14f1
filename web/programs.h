// The programs as the page runs them: each one's name and keypad variant,
// from the rows of window/programs.cmake.
#pragma once

#include "keypad/keypad.h"

#include <string_view>

namespace web {

struct Program {
    std::string_view name;
    const keypad::Variante& variante;
};

// The program of that name, or nullptr.
const Program* program(std::string_view name);

} // namespace web
