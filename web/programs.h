// The programs as the page shows them: each one's name, keypad variant and
// window layout, from the rows of window/programs.cmake.
#pragma once

#include "keypad/keypad.h"
#include "window/disposition.h"

#include <span>
#include <string>
#include <string_view>

namespace web {

struct Program {
    std::string_view name;
    const keypad::Variante& variante;
    const window::Disposition& disposition;
};

// In the rows' order.
std::span<const Program> programs();

// What the page needs to lay out the program's window, a line a thing:
// "name N", "title T", "variant N", one line a control ("quitter X Y W H", ...),
// and one a key in the variant's order: "key CAPTION X Y W H PURPOSE", whose
// purpose is 1 for the key that changes the start code.
std::string describe(const Program& program);

} // namespace web
