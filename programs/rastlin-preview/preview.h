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
// `r` hands out and the parts placed, to the end of the file. Returns the header, which
// goes before them and is always `svgheadersize` bytes, or nullopt if a write failed.
// A design of several levels draws each in its colour, with a legend naming them; the
// levels after the first wait in temporary files until their section or decal ends, and a
// failure with those is thrown as failure naming `outname`.
std::optional<std::string> drawsvg(padsreader& r, std::FILE* out, const std::string& outname);
extern const std::size_t svgheadersize;

// The rastlin-preview program: rastlin-preview DESIGN.asc PREVIEW.svg. Returns its status:
// 0 drawn; 1 with one line on `err` ("rastlin-preview: NAME: ..." or "NAME:LINE: ...");
// 2 wrong usage. The output is touched only once the design's first line has been read,
// and never if it is the design itself, by any name. A design found unreadable part-way,
// or an output that fails to take the picture, down to its close, leaves the output file
// empty, and sends nothing more to a pipe: a picture that is there is whole. Into a file the header
// is filled in last, over room kept for it; into a pipe or a device the strokes wait in a temporary
// file. The bytes are the same either way.
int preview(int argc, const char* const argv[], std::ostream& err);

} // namespace rastlin
