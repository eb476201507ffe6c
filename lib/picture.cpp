// Pixels in: an image's RGBA or grey rows to the luminance and alpha the stage keeps, or
// a 1-bit bitmap's set pixels as the converter reads them.
#include "prepstages.h"

#include <algorithm>
#include <new>

namespace rastlin {

prepfault makepicture(picture& p, std::uint32_t width, std::uint32_t height) {
    p = {};
    const std::uint64_t n = std::uint64_t{width} * height;
    if (n == 0) {
        return prepfault::noimage;
    }
    if (n > mostpixels) {
        return prepfault::toolarge;
    }
    try {
        p.lum.assign(n, 0);
        p.alpha.assign(n, 0);
    } catch (const std::bad_alloc&) {
        p = {};
        return prepfault::nomemory;
    }
    p.width = width;
    p.height = height;
    return prepfault::none;
}

prepfault addrows(picture& p, std::uint32_t y, std::uint32_t rows, const std::uint8_t* pixels,
                  std::size_t stride, pixelform form) {
    if (y > p.height || rows > p.height - y) {
        return prepfault::noimage;
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint8_t* in = pixels + r * stride;
        std::uint8_t* l = p.lum.data() + std::size_t{y + r} * p.width;
        std::uint8_t* a = p.alpha.data() + std::size_t{y + r} * p.width;
        if (form == pixelform::grey) {
            std::copy(in, in + p.width, l);
            std::fill(a, a + p.width, std::uint8_t{255});
            continue;
        }
        // Weights summing to 256, so that a grey keeps its value.
        for (std::uint32_t x = 0; x < p.width; ++x, in += 4) {
            l[x] = static_cast<std::uint8_t>((77 * in[0] + 150 * in[1] + 29 * in[2] + 128) >> 8);
            a[x] = in[3];
        }
    }
    return prepfault::none;
}

namespace {

// The runs of the bitmap painted black into an image made white.
struct painter final : runsink {
    picture& p;
    explicit painter(picture& to) : p(to) {}
    void take(const run* v, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = std::size_t{p.height - 1 - v[i].row} * p.width + v[i].column;
            std::fill_n(p.lum.begin() + static_cast<std::ptrdiff_t>(at), v[i].length, std::uint8_t{0});
        }
    }
};

// The bytes read once more from the start, for the trace after the header was inspected.
struct again final : source {
    std::vector<std::uint8_t> head;
    std::size_t at = 0;
    source& rest;
    again(std::vector<std::uint8_t> h, source& r) : head(std::move(h)), rest(r) {}
    std::size_t read(std::uint8_t* p, std::size_t n) override {
        std::size_t got = 0;
        while (at < head.size() && got < n) {
            p[got++] = head[at++];
        }
        return got + (got < n ? rest.read(p + got, n - got) : 0);
    }
    bool error() const override { return rest.error(); }
};

// Takes the header bytes as they pass, for `again` to hand them over once more.
struct keeping final : source {
    source& in;
    std::vector<std::uint8_t> kept;
    explicit keeping(source& s) : in(s) {}
    std::size_t read(std::uint8_t* p, std::size_t n) override {
        const std::size_t got = in.read(p, n);
        kept.insert(kept.end(), p, p + got);
        return got;
    }
    bool error() const override { return in.error(); }
};

} // namespace

frombitmap picturefrombitmap(picture& p, source& in) {
    p = {};
    keeping head(in);
    const layout l = inspect(head);
    if (l.problem != fault::none && l.problem != fault::shortrows) {
        return {prepfault::none, l.problem};
    }
    if (std::uint64_t{l.pixels} * l.rows > mostpixels) {
        return {prepfault::toolarge, fault::none};
    }
    if (l.problem == fault::shortrows) {
        return {prepfault::none, l.problem};
    }
    if (l.pixels == 0 || l.rows == 0) {
        return {prepfault::noimage, fault::none};
    }
    const prepfault made = makepicture(p, l.pixels, l.rows);
    if (made != prepfault::none) {
        return {made, fault::none};
    }
    std::fill(p.lum.begin(), p.lum.end(), std::uint8_t{255});
    std::fill(p.alpha.begin(), p.alpha.end(), std::uint8_t{255});
    again all(std::move(head.kept), in);
    painter paint(p);
    const fault f = trace(all, paint);
    if (f != fault::none) {
        p = {};
        return {f == fault::nomemory ? prepfault::nomemory : prepfault::none,
                f == fault::nomemory ? fault::none : f};
    }
    return {};
}

} // namespace rastlin
