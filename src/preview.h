// SVG preview of a PADS design: every piece a stroke of its width with round ends, on a
// board-coloured background, Y upwards as on a board.
#pragma once

#include "padsread.h"

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

namespace rastlin {

// Writes to `out` everything of the SVG that follows its header: the strokes of every piece
// `r` hands out, to the end of the file. Returns the header, which goes before them and is
// always `svgheadersize` bytes, or nullopt if a write failed.
std::optional<std::string> drawsvg(padsreader& r, std::FILE* out);
extern const std::size_t svgheadersize;

// The rastlin-preview program; returns its status. Errors go to `err`.
int preview(int argc, const char* const argv[], std::ostream& err);

} // namespace rastlin
