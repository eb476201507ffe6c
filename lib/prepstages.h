// The preparation stage's steps, each in its own file, as prepare.cpp runs them: picture
// (pixels in), level (the automatic threshold), resample, binarize, clean, place (trim,
// turn, mirror, the bitmap written), anchor. Private to the library and its tests.
#pragma once

#include "rastlin_prepare.h"

#include <cstdint>
#include <vector>

namespace rastlin::prep {

// A rectangle of an image, in pixels.
struct rect {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
};
inline rect whole(std::uint32_t w, std::uint32_t h) {
    return {0, 0, w, h};
}

// JavaScript's Math.round: the nearest whole number, halves up.
double jsround(double v);

// level.cpp: Otsu's level over a histogram of luminance; 127 when nothing splits.
int otsu(const double (&hist)[256]);

// resample.cpp: the image at nw x nh, colour averaged by opacity: the area each new
// pixel covers when shrinking, linear between centres when enlarging.
void resample(const picture& in, std::uint32_t nw, std::uint32_t nh, picture& out);

// binarize.cpp: how a pixel is set.
struct threshold {
    int level = 127;
    bool invert = false;
    bool transparent = true;
    dither how = dither::none;
};
// Set pixels of the whole image, one byte each (1 set), top row first.
std::vector<std::uint8_t> binarize(const picture& in, const threshold& t);
// Whether the plain threshold sets a pixel of luminance l and alpha a.
inline bool plainset(const threshold& t, std::uint8_t l, std::uint8_t a) {
    if (t.transparent && a < 128) {
        return false;
    }
    return (l <= t.level) != t.invert;
}

// clean.cpp: specks (set areas, 8-connected) removed and pinholes (unset areas,
// 4-connected, not touching the edge) filled, of fewer than n pixels, in place.
struct cleaned {
    std::uint64_t specks = 0, pinholes = 0;
};
cleaned despeckle(std::uint8_t* set, std::uint32_t w, std::uint32_t h, std::uint64_t n);

// place.cpp: the smallest rectangle holding every set pixel; false when none is set.
bool bbox(const std::uint8_t* set, std::uint32_t w, std::uint32_t h, rect& out);
// Where a rectangle's pixels go when turned clockwise by `rotate` and then mirrored: the
// map, and the size turned.
framemap placemap(const rect& r, int rotate, bool mirror, std::uint32_t& W, std::uint32_t& H);
// The page's 1-bit BMP of w x h pixels, rows blank: colour 0 white, 1 black, bottom row
// first, pixels a metre for `mils` a pixel; `start` where the rows begin, `stride` bytes a
// row.
std::vector<std::uint8_t> blankmono(std::uint32_t w, std::uint32_t h, double mils,
                                    std::size_t& start, std::size_t& stride);
// The rectangle r of the set pixels (w pixels a row), turned and mirrored, as the page's
// BMP.
std::vector<std::uint8_t> placebmp(const std::uint8_t* set, std::uint32_t w, const rect& r,
                                   int rotate, bool mirror, double mils);
// The plain threshold of the whole image straight into the page's BMP, in one pass.
std::vector<std::uint8_t> thresholdbmp(const picture& in, const threshold& t, double mils);

} // namespace rastlin::prep
