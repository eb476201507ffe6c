// Image files for the preparation stage: a PNG, JPEG, GIF or BMP of any depth decoded into
// the picture the stage prepares (rastlin_prepare.h). A 1-bit BMP with the classic 40-byte
// header is read as the converter reads it (its 1 bits drawn, whatever their colour), as
// the page takes one; every other file goes to stb_image, which does no file I/O of its
// own: it is handed the bytes read here from a source, which the platform seam fills.
//
// Memory: the file's bytes; while stb_image decodes, its own buffers (for a PNG the
// compressed and the inflated rows) and its output of 4 bytes a pixel (1 for a grey image
// without alpha); then the picture, 2 bytes a pixel, the file and stb's output freed as
// soon as the picture holds them. No picture is made past rastlin::mostpixels pixels,
// which the dimensions the file states are checked against before any pixel buffer is
// allocated.
#pragma once

#include "messages.h"
#include "rastlin.h"
#include "rastlin_prepare.h"

#include <cstdint>
#include <span>

namespace rastlin::imagefile {

// What a decode did.
struct decoded {
    // none with `image` filled; else what the command line says (notimage, cutimage,
    // bigimage, nomemory, readerror, or for a 1-bit BMP its own fault as a conversion
    // reports it: shortrows, readerror), `image` empty.
    messages::says problem = messages::says::none;
    bool monochrome = false; // a 1-bit BMP, taken as the converter reads it
};

// Reads the whole of `in` and decodes it into `image`, with the pixels per inch a PNG or a
// JPEG states (as the page reads them; a GIF or BMP states none here), refusing one of more than `most`
// pixels (bigimage). Never throws.
decoded decode(source& in, picture& image, std::uint64_t most = mostpixels);

} // namespace rastlin::imagefile
