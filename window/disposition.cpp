#include "window/disposition.h"

namespace window {

const Disposition disposition_1{
    {193, 147, 632, 529}, {120, 208, 296, 384, 472, 592}, {288, 24, 29, 30}, {112, 328, 75, 25}};

const Disposition disposition_2{
    {136, 131, 702, 529}, {120, 208, 296, 384, 472}, {400, 16, 29, 33}, {88, 320, 75, 25}};

} // namespace window
