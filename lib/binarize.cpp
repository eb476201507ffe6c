// The threshold: a pixel is set where its luminance is at or below the level (above it,
// inverted), a transparent one never where transparent pixels are background. Dithering
// spreads the level for photos: Bayer's 8 x 8 order, or Floyd-Steinberg's diffusion, its
// error kept in single precision as the page has always kept it.
#include "prepstages.h"

#include <array>

namespace rastlin::prep {

namespace {

// Bayer's 8 x 8 order.
constexpr std::array<std::uint8_t, 64> bayer = [] {
    std::array<std::uint8_t, 64> m{};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            int v = 0;
            for (int bit = 0, xx = x, yy = x ^ y; bit < 3; ++bit, xx >>= 1, yy >>= 1) {
                v = (v << 2) | ((yy & 1) << 1) | (xx & 1);
            }
            m[static_cast<std::size_t>(y * 8 + x)] = static_cast<std::uint8_t>(v);
        }
    }
    return m;
}();

} // namespace

std::vector<std::uint8_t> binarize(const picture& in, const threshold& t) {
    const std::uint32_t w = in.width;
    const std::uint32_t h = in.height;
    std::vector<std::uint8_t> set(std::size_t{w} * h);
    const std::uint8_t on = t.invert ? 0 : 1;
    const std::uint8_t off = 1 - on;
    if (t.how == dither::none) {
        std::uint8_t table[512];
        for (int v = 0; v < 256; ++v) {
            table[256 + v] = v <= t.level ? on : off;
            table[v] = t.transparent ? 0 : table[256 + v];
        }
        for (std::size_t i = 0; i < set.size(); ++i) {
            set[i] = table[(in.alpha[i] >> 7) << 8 | in.lum[i]];
        }
        return set;
    }
    std::vector<float> err(std::size_t{w} + 2);
    std::vector<float> next(std::size_t{w} + 2);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::size_t row = std::size_t{y} * w;
        if (t.how == dither::ordered) {
            const std::size_t b = (y & 7) * 8;
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::size_t i = row + x;
                const double level = t.level + (bayer[b + (x & 7)] + 0.5) * 4 - 128;
                set[i] = (!t.transparent || in.alpha[i] >= 128) ? (in.lum[i] <= level ? on : off) : 0;
            }
            continue;
        }
        std::fill(next.begin(), next.end(), 0.0f);
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t i = row + x;
            if (t.transparent && in.alpha[i] < 128) {
                continue;
            }
            const double v = in.lum[i] + static_cast<double>(err[x + 1]);
            const bool dark = v <= t.level;
            set[i] = dark ? on : off;
            const double e = v - (dark ? 0 : 255);
            err[x + 2] = static_cast<float>(err[x + 2] + e * 7 / 16);
            next[x] = static_cast<float>(next[x] + e * 3 / 16);
            next[x + 1] = static_cast<float>(next[x + 1] + e * 5 / 16);
            next[x + 2] = static_cast<float>(next[x + 2] + e / 16);
        }
        err.swap(next);
    }
    return set;
}

} // namespace rastlin::prep
