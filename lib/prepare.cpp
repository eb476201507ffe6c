// The preparation stage's driver: the image to the 1-bit bitmap, as the page has always
// made it. The threshold is settled first (the automatic level is the image's own, at its
// own size); the image is then sized (resampled to the size the file states, or to the
// frame whose drawing comes out as wide as asked, found by a short search), thresholded
// or dithered, cleaned up, trimmed, turned and mirrored into the bitmap, and the offsets
// moved to the anchor on the runs a conversion of that bitmap draws. A plain threshold
// goes from the luminance straight into the bitmap, in one pass.
#include "prepstages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace rastlin {

using prep::jsround;

namespace {

// Whether the plain threshold sets a pixel, by (alpha >> 7) << 8 | luminance.
struct settable {
    std::uint8_t on[512];
    explicit settable(const prep::threshold& t) {
        for (int v = 0; v < 256; ++v) {
            on[256 + v] = prep::plainset(t, static_cast<std::uint8_t>(v), 255);
            on[v] = prep::plainset(t, static_cast<std::uint8_t>(v), 0);
        }
    }
    bool operator()(const picture& p, std::size_t i) const { return on[(p.alpha[i] >> 7) << 8 | p.lum[i]]; }
};

prep::threshold thresholdof(const picture& base, const preparation& p) {
    return {p.level < 0 ? autolevel(base, p.transparent) : p.level, p.invert, p.transparent, p.how};
}

// The drawing's width in pixels, across once it is turned: 0 when nothing is drawn.
std::uint32_t across(const std::vector<std::uint8_t>& set, std::uint32_t w, std::uint32_t h, int rotate) {
    prep::rect box;
    if (!prep::bbox(set.data(), w, h, box)) {
        return 0;
    }
    return rotate == 90 || rotate == 270 ? box.h : box.w;
}

// across() of the plain threshold's pixels, found without making them.
std::uint32_t plainacross(const picture& p, const prep::threshold& t, int rotate) {
    const settable set(t);
    std::uint32_t left = p.width;
    std::uint32_t right = 0;
    std::uint32_t top = p.height;
    std::uint32_t bottom = 0;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        const std::size_t row = std::size_t{y} * p.width;
        std::uint32_t x = 0;
        while (x < p.width && !set(p, row + x)) {
            ++x;
        }
        if (x == p.width) {
            continue;
        }
        std::uint32_t last = p.width - 1;
        while (!set(p, row + last)) {
            --last;
        }
        left = std::min(left, x);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (top == p.height) {
        return 0;
    }
    return rotate == 90 || rotate == 270 ? bottom - top + 1 : right - left + 1;
}

std::uint32_t heightfor(const fitting& f, std::uint64_t w) {
    return static_cast<std::uint32_t>(std::max(1.0, jsround(static_cast<double>(f.baseheight) * static_cast<double>(w) / f.basewidth)));
}

// A whole number of pixels from a double that may be past any image: held at a size the
// stage refuses anyway.
std::uint32_t pixelsfrom(double v) {
    return v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
}

void finish(fitting& f) {
    f.done = true;
    if (f.rounds > 0) {
        f.width = f.bestwidth;
        f.height = f.bestheight;
        f.drawn = f.bestgot;
    }
}

// Detail lost to resampling: the image thresholded at its own pixels against the frame
// thresholded, pixel by pixel at the same place, as a share of the image's set pixels;
// on every row of an image up to 2^21 pixels, on evenly spaced rows of a larger one.
double lostshare(const picture& base, const picture& frame, const prep::threshold& t) {
    const settable set(t);
    std::vector<std::uint32_t> column(base.width);
    for (std::uint32_t x = 0; x < base.width; ++x) {
        column[x] = static_cast<std::uint32_t>(std::uint64_t{x} * frame.width / base.width);
    }
    const std::uint64_t step = std::max<std::uint64_t>(1, (std::uint64_t{base.width} * base.height) >> 21);
    std::uint64_t drawn = 0;
    std::uint64_t other = 0;
    for (std::uint64_t y = 0; y < base.height; y += step) {
        const std::size_t row = y * base.width;
        const std::size_t frow = y * frame.height / base.height * frame.width;
        for (std::uint32_t x = 0; x < base.width; ++x) {
            const bool a = set(base, row + x);
            drawn += a;
            other += a != set(frame, frow + column[x]);
        }
    }
    return drawn ? static_cast<double>(other) / static_cast<double>(drawn) : 0;
}

// The share of the artwork's pixels drawn otherwise past which lettering and fine lines
// are gone: a shape shrunk whole loses only a rim of its edge pixels, a few in a hundred,
// where strokes a pixel or two wide at the new size lose most of theirs.
constexpr double lostlimit = 0.15;

} // namespace

pixelsize drawsize(double wmils, double hmils, std::int16_t scale) {
    const double k = scale > 0 ? 1.0 / scale : 96.0 / 1000;
    return {static_cast<std::uint64_t>(std::max(1.0, jsround(wmils * k))),
            static_cast<std::uint64_t>(std::max(1.0, jsround(hmils * k)))};
}

prepfault fitstart(fitting& f, const picture& base, const preparation& p, const settings& set) {
    f = {};
    f.basewidth = base.width;
    f.baseheight = base.height;
    f.width = base.width;
    f.height = base.height;
    if (p.size != sizing::width || set.width <= 0 || base.width == 0 || base.height == 0) {
        f.done = true;
        return prepfault::none;
    }
    try {
        const prep::threshold t = thresholdof(base, p);
        const double want = std::max(1.0, jsround(p.widthmils / set.width));
        f.want = static_cast<std::uint32_t>(std::min<double>(want, static_cast<double>(mostpixels)));
        const std::uint32_t first = t.how == dither::none ? plainacross(base, t, p.rotate)
                                                          : across(prep::binarize(base, t), base.width, base.height, p.rotate);
        if (first == 0) {
            f.done = true; // nothing drawn: nothing to measure
            return prepfault::none;
        }
        f.width = pixelsfrom(std::max(1.0, jsround(static_cast<double>(base.width) * f.want / first)));
        f.height = heightfor(f, f.width);
        return prepfault::none;
    } catch (const std::bad_alloc&) {
        return prepfault::nomemory;
    }
}

prepfault fitnext(fitting& f, const picture& drawn, const preparation& p) {
    if (drawn.width != f.width || drawn.height != f.height) {
        return prepfault::noimage;
    }
    try {
        // Sizes are whole pixels: the frame's width is stepped in proportion to what the
        // drawing still lacks, then halved between the widest too narrow and the narrowest
        // too wide.
        std::vector<std::uint8_t> set = prep::binarize(drawn, {p.level, p.invert, p.transparent, p.how});
        if (p.clean > 1) {
            prep::despeckle(set.data(), drawn.width, drawn.height, p.clean);
        }
        const std::uint32_t got = across(set, drawn.width, drawn.height, p.rotate);
        const std::uint32_t w = f.width;
        f.tried[f.rounds] = w;
        const auto off = [&](std::uint32_t g) { return g > f.want ? g - f.want : f.want - g; };
        if (f.rounds++ == 0 || off(got) < off(f.bestgot)) {
            f.bestwidth = w, f.bestheight = f.height, f.bestgot = got;
        }
        if (got == f.want || got == 0) {
            finish(f);
            return prepfault::none;
        }
        if (got < f.want) {
            f.lo = std::max(f.lo, w);
        } else {
            f.hi = f.hi ? std::min(f.hi, w) : w;
        }
        if (f.hi && f.hi - f.lo <= 1) {
            finish(f);
            return prepfault::none;
        }
        const double guess = jsround(static_cast<double>(w) * f.want / got);
        const double next = f.hi && f.lo > 0 ? jsround((f.lo + static_cast<double>(f.hi)) / 2)
                                             : std::max<double>(f.lo + 1, f.hi ? std::min<double>(f.hi - 1, guess) : guess);
        const std::uint32_t n = pixelsfrom(next);
        if (f.rounds == std::size(f.tried) || std::find(f.tried, f.tried + f.rounds, n) != f.tried + f.rounds) {
            finish(f);
            return prepfault::none;
        }
        f.width = n;
        f.height = heightfor(f, n);
        return prepfault::none;
    } catch (const std::bad_alloc&) {
        return prepfault::nomemory;
    }
}

prepfault prepareat(const picture& base, const picture& frame, const fitting& f,
                    const preparation& p, const settings& set, prepared& out, std::uint64_t most) {
    out = {};
    if (frame.width == 0 || frame.height == 0 || base.width == 0 || base.height == 0 ||
        frame.lum.size() != std::size_t{frame.width} * frame.height ||
        base.lum.size() != std::size_t{base.width} * base.height) {
        return prepfault::noimage;
    }
    if (std::uint64_t{frame.width} * frame.height > most) {
        out.width = frame.width;
        out.height = frame.height;
        return prepfault::toolarge;
    }
    try {
        const prep::threshold t = thresholdof(base, p);
        const double mils = set.width;
        const bool plain = !p.trim && p.rotate == 0 && !p.mirror && p.clean <= 1 && p.how == dither::none;
        std::uint32_t W = frame.width;
        std::uint32_t H = frame.height;
        if (plain) {
            out.map = prep::placemap(prep::whole(W, H), 0, false, W, H);
            out.bmp = prep::thresholdbmp(frame, t, mils);
        } else {
            std::vector<std::uint8_t> bits = prep::binarize(frame, t);
            const prep::cleaned c = prep::despeckle(bits.data(), frame.width, frame.height, p.clean);
            out.specks = c.specks;
            out.pinholes = c.pinholes;
            prep::rect r = prep::whole(frame.width, frame.height);
            if (p.trim) {
                prep::bbox(bits.data(), frame.width, frame.height, r);
            }
            out.map = prep::placemap(r, p.rotate, p.mirror, W, H);
            out.bmp = prep::placebmp(bits.data(), frame.width, r, p.rotate, p.mirror, mils);
        }
        out.width = W;
        out.height = H;
        out.level = t.level;
        out.drawn = p.size == sizing::width ? f.drawn : 0;
        if ((frame.width < base.width || frame.height < base.height) && p.how == dither::none) {
            out.lost = lostshare(base, frame, t);
            out.detaillost = out.lost > lostlimit;
            if (set.width > 0) {
                out.finest = set.width * static_cast<double>(frame.width) / base.width;
            }
        }
        out.offsets = set;
        if (p.place != anchor::corner) {
            extent e;
            memorysource in(out.bmp);
            const fault traced = extentof(in, placementof(set), e);
            if (traced == fault::nomemory) {
                throw std::bad_alloc();
            }
            const prepfault anchored = anchorto(e, p.place, out.offsets, out.empty);
            if (anchored != prepfault::none) {
                out = {};
                return anchored;
            }
        }
        return prepfault::none;
    } catch (const std::bad_alloc&) {
        out = {};
        return prepfault::nomemory;
    }
}

prepfault prepare(const picture& image, const preparation& p, const settings& set, prepared& out,
                  std::uint64_t most) {
    out = {};
    if (image.width == 0 || image.height == 0 ||
        image.lum.size() != std::size_t{image.width} * image.height ||
        image.alpha.size() != image.lum.size()) {
        return prepfault::noimage;
    }
    try {
        preparation q = p;
        q.level = thresholdof(image, p).level;
        picture frame;
        // The image at w x h: itself, or resampled into `frame`.
        const auto at = [&](std::uint32_t w, std::uint32_t h) -> prepfault {
            if (w == image.width && h == image.height) {
                frame = {};
                return prepfault::none;
            }
            if (std::uint64_t{w} * h > most) {
                out.width = w;
                out.height = h;
                return prepfault::toolarge;
            }
            prep::resample(image, w, h, frame);
            return prepfault::none;
        };
        const auto current = [&]() -> const picture& { return frame.width ? frame : image; };
        fitting f;
        if (p.size == sizing::file) {
            if (!(image.dpi[0] > 0 && image.dpi[1] > 0)) {
                return prepfault::nosize;
            }
            if (set.width > 0) {
                const double w = std::max(1.0, jsround(image.width * 1000.0 / image.dpi[0] / set.width));
                const double h = std::max(1.0, jsround(image.height * 1000.0 / image.dpi[1] / set.width));
                if (const prepfault r = at(pixelsfrom(w), pixelsfrom(h)); r != prepfault::none) {
                    return r;
                }
            }
        } else if (p.size == sizing::width) {
            if (const prepfault r = fitstart(f, image, q, set); r != prepfault::none) {
                return r;
            }
            while (!f.done) {
                if (const prepfault r = at(f.width, f.height); r != prepfault::none) {
                    return r;
                }
                if (const prepfault r = fitnext(f, current(), q); r != prepfault::none) {
                    return r;
                }
            }
            // The nearest size found, drawn again if the search went on past it.
            if (current().width != f.width || current().height != f.height) {
                if (const prepfault r = at(f.width, f.height); r != prepfault::none) {
                    return r;
                }
            }
        }
        const prepfault made = prepareat(image, current(), f, q, set, out, most);
        if (made == prepfault::none && frame.width) {
            out.frame = std::move(frame);
        }
        return made;
    } catch (const std::bad_alloc&) {
        out = {};
        return prepfault::nomemory;
    }
}

} // namespace rastlin
