// The automatic threshold: Otsu's level over the luminance of the opaque pixels, with
// flat-colour art on transparency counted against its background.
#include "prepstages.h"

#include <algorithm>
#include <cmath>

namespace rastlin {

namespace prep {

double jsround(double v) {
    const double f = std::floor(v);
    return v - f >= 0.5 ? f + 1 : f;
}

int otsu(const double (&hist)[256]) {
    double total = 0;
    double sum = 0;
    for (int v = 0; v < 256; ++v) {
        total += hist[v];
        sum += v * hist[v];
    }
    // Levels between two tones split them alike: take the middle of the first such run.
    double best = -1;
    int lo = 127;
    int hi = 127;
    double w0 = 0;
    double sum0 = 0;
    for (int t = 0; t < 255; ++t) {
        w0 += hist[t];
        sum0 += t * hist[t];
        const double w1 = total - w0;
        if (w0 == 0 || w1 == 0) {
            continue;
        }
        const double d = sum0 / w0 - (sum - sum0) / w1;
        const double between = w0 * w1 * d * d;
        if (between > best) {
            best = between;
            lo = hi = t;
        } else if (between == best && hi == t - 1) {
            hi = t;
        }
    }
    return (lo + hi) >> 1;
}

} // namespace prep

namespace {

// Share of the opaque pixels that one tone (a luminance and the two either side of it)
// must hold for the image to be flat-colour art: antialiasing and a rasterizer's rounding
// leave a few pixels a step or two off the art's own colour.
constexpr double flatshare = 0.9;

bool flat(const double (&hist)[256], double opaque) {
    double most = 0;
    for (int v = 0; v < 256; ++v) {
        double near = 0;
        for (int u = std::max(0, v - 2); u <= std::min(255, v + 2); ++u) {
            near += hist[u];
        }
        most = std::max(most, near);
    }
    return most >= flatshare * opaque;
}

} // namespace

int autolevel(const picture& p, bool transparent) {
    // One count a pixel, by (alpha >> 7) << 8 | luminance: the clear ones below 256.
    std::uint64_t counts[512] = {};
    const std::size_t n = p.lum.size();
    for (std::size_t i = 0; i < n; ++i) {
        ++counts[(p.alpha[i] >> 7) << 8 | p.lum[i]];
    }
    double hist[256] = {};
    double opaque = 0;
    std::uint64_t clear = 0;
    for (int v = 0; v < 256; ++v) {
        hist[v] = static_cast<double>(counts[256 + v]);
        opaque += hist[v];
        clear += counts[v];
    }
    // Over the opaque pixels alone, art of one colour has nothing to split but its edge
    // pixels from the rest, and draws a few dots: where its background is transparent, that
    // background is what the art is split from, as white paper.
    if (transparent && clear > 0 && opaque > 0 && flat(hist, opaque)) {
        hist[255] += static_cast<double>(clear);
    }
    return prep::otsu(hist);
}

bool lightontransparent(const picture& p, int level) {
    std::uint64_t clear = 0;
    std::uint64_t light = 0;
    std::uint64_t opaque = 0;
    const std::size_t n = p.lum.size();
    const std::size_t step = std::max<std::size_t>(1, n / 1000000); // a sample is plenty
    for (std::size_t i = 0; i < n; i += step) {
        if (p.alpha[i] < 128) {
            ++clear;
        } else {
            ++opaque;
            light += p.lum[i] > level;
        }
    }
    return clear > 0 && opaque > 0 && static_cast<double>(light) > 0.9 * static_cast<double>(opaque);
}

} // namespace rastlin
