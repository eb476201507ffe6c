// SVG preview of a PADS design: every piece a stroke of its width with round ends, on a
// board-coloured background, Y upwards as on a board.
#pragma once

#include "padsread.h"

#include <ostream>

namespace rastlin {

void writesvg(const padsdesign& d, std::ostream& out);

// The rastlin-preview program; returns its status. Errors go to `err`.
int preview(int argc, const char* const argv[], std::ostream& err);

} // namespace rastlin
