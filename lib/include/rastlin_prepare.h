// RASTLIN's preparation stage: any image (RGBA or grey pixels) in, the 1-bit bitmap the
// converter reads out, made as the browser page makes it, rule for rule: luminance, a
// threshold (a level, or the automatic one), ordered dither or error diffusion, invert,
// transparent pixels as background, sizing to a width at the scale (resampled), clean-up
// of specks and pinholes, trim, rotate and mirror, and the offsets moved to an anchor.
//
// The bitmap it makes is a complete BMP file, which convert() (rastlin.h) takes unchanged;
// nothing here touches a conversion. Every function reports a failure as a `prepfault`
// and never throws.
//
// Memory: the image as luminance and alpha (2 bytes a pixel, `picture`); while it is
// prepared, the image resampled to the size asked (2 bytes a pixel of that size, only when
// it is resampled), one byte a pixel of the bitmap being made (only when more than a
// plain threshold is asked, or of the image while the width of its drawing is measured)
// and the bitmap itself (1 bit a pixel); a clean-up also keeps its runs of pixels (about
// 25 bytes a run). Nothing else grows with the image.
#pragma once

#include "rastlin.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rastlin {

// How preparation can fail.
enum class prepfault : std::uint8_t {
    none,
    nomemory, // a buffer cannot be had
    toolarge, // the image or the bitmap made of it has more than mostpixels pixels
    noimage,  // the image has no pixels (a width or height of 0), or fewer bytes than it says
    badoption, // readoption(): a text no setting reads
    nosize,   // sizing as the file says, for an image that states no pixels per inch
    offsetsrange, // an anchor would put the bottom-left pixel past what an offset holds
};

// Pixels an image or a bitmap made of it holds at most: 2^28, past which it is refused
// with toolarge before anything is allocated.
inline constexpr std::uint64_t mostpixels = std::uint64_t{1} << 28;

// An image as the stage keeps it: luminance 0..255 and alpha 0..255 of each pixel, top row
// first, row after row; `dpi` what the file states as pixels per inch, across and down
// (0: it states none).
struct picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> lum;
    std::vector<std::uint8_t> alpha;
    double dpi[2] = {0, 0};
};

// The layouts pixels come in: 4 bytes a pixel (R, G, B, A, not premultiplied), or 1 (grey,
// opaque).
enum class pixelform : std::uint8_t { rgba, grey };

// Makes `p` an image of width x height pixels, every one clear (luminance 0, alpha 0), for
// addrows() to fill. Returns noimage for 0 pixels, toolarge past mostpixels, nomemory;
// `p` is then empty.
prepfault makepicture(picture& p, std::uint32_t width, std::uint32_t height);

// Writes `rows` rows of pixels (each p.width pixels of `form`, `stride` bytes apart) into
// `p` from row `y` on: luminance (77 R + 150 G + 29 B + 128) / 256, rounded down, so that
// a grey keeps its value. Returns noimage if the rows pass the image's end (writing
// nothing).
prepfault addrows(picture& p, std::uint32_t y, std::uint32_t rows, const std::uint8_t* pixels,
                  std::size_t stride, pixelform form);

// The set pixels of a 1-bit bitmap as a conversion reads them (trace(), rastlin.h) as an
// image: set pixels black, the others white, all opaque, so that a threshold of 127 gives
// them back, inverted or not. Returns the bitmap's own fault as `bitmap` (notwindows,
// notmono, shortrows, readerror, nomemory) with prepfault::none, or a prepfault of its
// own (toolarge, nomemory) with bitmap none.
struct frombitmap {
    prepfault problem = prepfault::none;
    fault bitmap = fault::none;
};
frombitmap picturefrombitmap(picture& p, source& in);

// The threshold's rules.
enum class dither : std::uint8_t {
    none,      // a plain threshold: set where luminance <= level
    ordered,   // Bayer's 8 x 8 order added round the level
    diffusion, // Floyd-Steinberg error diffusion
};

// How the bitmap is sized.
enum class sizing : std::uint8_t {
    pixels, // one image pixel a bitmap pixel
    width,  // resampled so that the drawn artwork (across once turned) is `widthmils` wide
    file,   // the physical size the image states (picture::dpi) at the scale
};

// Where the offsets put the drawing. corner is the command line's own: the centre of the
// bitmap's bottom-left pixel; the others are measured on the drawn artwork's extent on
// the board, strokes and their round ends included.
enum class anchor : std::uint8_t { corner, centre, bottomleft, bottomright, topleft, topright };

// What the page's controls set. Defaults: the page's.
struct preparation {
    int level = -1;                  // threshold 0..255, or -1 for the automatic one
    dither how = dither::none;
    bool invert = false;             // draw the light parts instead of the dark
    bool transparent = true;         // pixels less than half opaque are background
    int rotate = 0;                  // clockwise: 0, 90, 180 or 270
    bool mirror = false;             // left to right, after turning
    bool trim = false;               // blank margins cut off
    std::uint64_t clean = 0;         // specks and pinholes of fewer pixels removed (<= 1: none)
    sizing size = sizing::pixels;
    double widthmils = 0;            // for sizing::width: the drawing's width in mils (> 0)
    double widthmm = 0;              // the same width as typed in mm, for optionsof (0: in mils)
    enum anchor place = anchor::corner;
};

// A preparation option as the page and the command line spell it, `name` without its
// dashes and `value` the text after '=' ("" for a flag), read into `p`:
//   threshold=N|auto (0..255)   dither=none|ordered|diffusion   invert
//   transparent=background|colour   rotate=0|90|180|270   mirror   trim
//   clean=N (whole pixels) | Nmil | Nmils | Nmm (the area of a square as wide, in pixels
//   at the scale `scale`, rounded up; 0 without a usable scale)
//   width=N | Nmil | Nmils | Nmm (the drawing's width, above 0) | file
//   anchor=corner|centre|center|bottom-left|bottom-right|top-left|top-right
// Numbers are plain decimals without sign or exponent (threshold, rotate and pixels
// whole). Returns badoption, leaving `p` as it was, for a name it does not know, a value
// it does not take, or a flag given a value.
prepfault readoption(preparation& p, std::string_view name, std::string_view value,
                     std::int16_t scale);

// A preparation spelled as readoption() reads it, only what differs from the defaults, in
// the order above, each "--name=value" (a flag "--name"), for the command the page shows.
// `level` is the level actually used, put in place of "auto".
std::vector<std::string> optionsof(const preparation& p, int level);

// The automatic threshold of the image: Otsu's level, the t that best splits the pixels
// at least half opaque into luminance <= t and > t (the middle of the first run of levels
// that split alike; 127 when nothing splits). Flat-colour art on transparency (one tone,
// give or take two levels, holding 90 % of the opaque pixels, and some pixels clear) has
// nothing to split over its opaque pixels but its edge from the rest: where `transparent`
// holds (transparent pixels are background), the clear pixels then count as background
// at luminance 255, so that the level splits the art from it and draws the shape whole.
int autolevel(const picture& p, bool transparent);

// Whether the opaque pixels are mostly lighter than `level` while some pixels are
// transparent: light artwork on transparency, which draws nothing until inverted.
bool lightontransparent(const picture& p, int level);

// How the frame's pixels (the image at the size it was drawn, before trim and turning)
// map to the bitmap's, rows top first: the frame pixel (fx, fy) inside the rectangle
// (rx, ry, rw, rh) kept goes to bitmap column ax + bx * (fx - rx) + cx * (fy - ry) and row
// ay + by * (fx - rx) + cy * (fy - ry). The matrix is orthogonal: its transpose maps back.
struct framemap {
    std::uint32_t rx = 0, ry = 0, rw = 0, rh = 0;
    std::int64_t ax = 0, bx = 1, cx = 0, ay = 0, by = 0, cy = 1;
};

// What a preparation made.
struct prepared {
    std::vector<std::uint8_t> bmp; // the 1-bit BMP file: colour 0 white, 1 black, bottom row first
    std::uint32_t width = 0;       // its pixels
    std::uint32_t height = 0;
    int level = -1;                // the threshold actually used (-1: none, a bitmap as it is)
    settings offsets;              // the settings with the offsets moved to the anchor
    bool empty = false;            // nothing drawn: an anchor left the offsets as given
    std::uint64_t specks = 0;      // areas the clean-up removed
    std::uint64_t pinholes = 0;    // and filled
    std::uint32_t drawn = 0;       // sizing::width: the drawing's width in pixels as made
    // Detail lost to resampling: the share (0..1) of the artwork's pixels, thresholded at
    // the image's own size, that the smaller bitmap draws otherwise; `detaillost` when it
    // is large enough to lose lettering and fine lines (the page warns), and `finest` the
    // scale in mils a pixel at which the drawing keeps the image's own pixels (0: nothing
    // lost, no resampling, or no usable scale).
    // Measured with a plain threshold only (a dither draws no edge to compare).
    double lost = 0;
    bool detaillost = false;
    double finest = 0;
    picture frame;                 // the image at the size it was drawn, when resampled (else empty)
    framemap map;                  // how the frame's pixels map to the bitmap's
};

// Prepares `image` as `p` says, with `set` the conversion's settings (the scale sizes it,
// and an anchor moves the offsets), into `out`. Returns none with `out` filled; else
// toolarge (the size asked, or the bitmap made, comes past `most` pixels), nomemory,
// noimage (an empty image), nosize (sizing::file for an image without dpi) or
// offsetsrange (the anchor puts the bottom-left pixel past what an offset holds), and
// `out` is empty but for `width` and `height`, which after toolarge are the size asked.
prepfault prepare(const picture& image, const preparation& p, const settings& set, prepared& out,
                  std::uint64_t most = mostpixels);

// The pixels an image drawn afresh at any size (an SVG) is first drawn at, for its size of
// w x h mils: its mils at the scale, or its CSS pixels (96 an inch) without a usable
// scale; at least 1 x 1.
struct pixelsize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};
pixelsize drawsize(double wmils, double hmils, std::int16_t scale);

// Sizing to a width an image that is drawn afresh at each size tried rather than
// resampled (an SVG, which the browser draws): the search prepare() runs, a step at a
// time. fitstart() measures the image at its own size and names the first size to draw;
// each fitnext() takes the image drawn at that size and names the next, until `done`,
// when `width` x `height` is the size to prepare at (prepareat()). The fields after
// `done` are the search's own.
struct fitting {
    std::uint32_t width = 0, height = 0; // the size to draw next, or found once done
    bool done = false;
    std::uint32_t want = 0;  // pixels across the drawing is to come to
    std::uint32_t drawn = 0; // pixels across it came to at the size found (0: not measured)
    std::uint32_t basewidth = 0, baseheight = 0;
    std::uint32_t lo = 0, hi = 0; // frame widths drawing too narrow, too wide (0: none yet)
    std::uint32_t tried[12] = {};
    unsigned rounds = 0;
    std::uint32_t bestwidth = 0, bestheight = 0, bestgot = 0; // the nearest yet (rounds > 0)
};
// `p.level` must be a level (the automatic one resolved by autolevel() on `base`). Returns
// none, or nomemory; for a drawing of no pixels, or a sizing other than width, or no
// usable scale, done at once at the base's size. A size the search asks for may be the
// base's own: the caller hands `base` again.
prepfault fitstart(fitting& f, const picture& base, const preparation& p, const settings& set);
// `drawn` is the image at f.width x f.height. Returns none, nomemory, or noimage for an
// image of another size.
prepfault fitnext(fitting& f, const picture& drawn, const preparation& p);

// prepare() for an image drawn afresh at the size it is to be prepared at: `frame`,
// sized as a fitting found (or `base` itself), with `base` the image at its own size (for
// the detail lost) and `p.level` a level. `out.frame` stays empty: the frame is the
// caller's. Fails as prepare() does.
prepfault prepareat(const picture& base, const picture& frame, const fitting& f,
                    const preparation& p, const settings& set, prepared& out,
                    std::uint64_t most = mostpixels);

// The extent on the board of the lines of a conversion's runs: accumulated a batch of runs
// at a time (take), at the placement's pitch and reach with the offsets at 0, then read
// at a placement's offsets and stroke width (of): strokes and their round ends included,
// in mils (a half where a width is odd). Empty without runs.
struct extent {
    std::uint64_t runs = 0;                      // runs taken
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // the lines' ends and rows, strokes aside
    void take(const run* v, std::size_t count, const placement& at);
    struct box {
        bool empty = true;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    box of(const placement& at) const;
};

// The extent, at placement `at`, of a conversion's runs, read from the bitmap `in` by
// trace(). Returns trace()'s fault, the extent then as far as the runs went.
fault extentof(source& in, const placement& at, extent& e);

// The settings `set` with the offsets moved so that the anchor's point of the drawing,
// whose runs' extent (at pitch set.width, reach 1) is `e`, lands on the offsets as given:
// none; `empty` when nothing is drawn, the offsets then as given; offsetsrange when the
// bottom-left pixel would lie past what an offset holds, `set` then as given.
prepfault anchorto(const extent& e, enum anchor where, settings& set, bool& empty);

} // namespace rastlin
