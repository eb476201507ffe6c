// Run tracer: finds the runs of set pixels in a pixel row and hands each to the PADS text
// as it ends. A row may come in pieces; a run open at the end of one piece carries on into
// the next, so a row of any width needs no more than one piece in memory.
#pragma once

#include "padstext.h"

#include <cstdint>
#include <span>

namespace rastlin {

class rowtracer {
  public:
    // A row of `pixels` pixels; its runs go to `text`, whose row is already set.
    rowtracer(padstext& t, std::uint32_t n) : text(t), pixels(n) {}

    // The row's next bytes: pixel d is bit 7 - d % 8 of byte d / 8, a set bit a set pixel.
    // Every piece but the last must be a whole number of 64-pixel words (8 bytes); pixels
    // past the first `pixels` are ignored, and pixels beyond the bytes given count as clear.
    void feed(std::span<const std::uint8_t> bytes);

    // Ends the row, closing a run that reaches its last pixel read.
    void finish();

  private:
    padstext& text;
    std::uint64_t pixels;
    std::uint64_t column = 0; // of the next piece's first pixel
    bool inrun = false;
    std::uint64_t dsave = 0; // column where the open run began
};

} // namespace rastlin
