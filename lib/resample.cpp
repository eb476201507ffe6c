// Resampling: each new pixel from the source pixels it covers (shrinking) or lies between
// (enlarging), colour averaged by opacity so that a transparent surround does not darken
// the edges of light artwork. The weights are single precision and the sums double, as
// the page has always made them: a bitmap made here is the page's, bit for bit.
#include "prepstages.h"

#include <algorithm>
#include <cmath>

namespace rastlin::prep {

namespace {

struct taps {
    std::vector<std::uint32_t> start; // m + 1: where each new sample's taps begin
    std::vector<std::uint32_t> index;
    std::vector<float> weight;
};

// Source samples and weights making each of m samples from n.
taps weights(std::uint32_t n, std::uint32_t m) {
    taps t;
    t.start.resize(std::size_t{m} + 1);
    const double f = static_cast<double>(n) / m;
    t.index.reserve(f >= 1 ? std::size_t{n} + m : 2 * std::size_t{m});
    t.weight.reserve(t.index.capacity());
    const auto push = [&](double i, double w) {
        t.index.push_back(static_cast<std::uint32_t>(i));
        t.weight.push_back(static_cast<float>(w));
    };
    for (std::uint32_t o = 0; o < m; ++o) {
        t.start[o] = static_cast<std::uint32_t>(t.index.size());
        if (f >= 1) {
            const double a = o * f;
            const double b = a + f;
            const double end = std::min<double>(n, std::ceil(b));
            for (double i = std::floor(a); i < end; ++i) {
                const double w = (std::min(b, i + 1) - std::max(a, i)) / f;
                if (w > 0) {
                    push(i, w);
                }
            }
        } else {
            const double c = (o + 0.5) * f - 0.5;
            const double i0 = std::floor(c);
            const double tt = c - i0;
            const double lo = std::max(0.0, i0);
            const double hi = std::min<double>(n - 1, i0 + 1);
            if (lo == hi) {
                push(lo, 1);
            } else {
                push(lo, 1 - tt);
                push(hi, tt);
            }
        }
    }
    t.start[m] = static_cast<std::uint32_t>(t.index.size());
    return t;
}

} // namespace

void resample(const picture& in, std::uint32_t nw, std::uint32_t nh, picture& out) {
    const taps X = weights(in.width, nw);
    const taps Y = weights(in.height, nh);
    out.lum.assign(std::size_t{nw} * nh, 0);
    out.alpha.assign(std::size_t{nw} * nh, 0);
    out.width = nw;
    out.height = nh;
    out.dpi[0] = in.dpi[0];
    out.dpi[1] = in.dpi[1];
    std::vector<double> la(nw);
    std::vector<double> aa(nw);
    for (std::uint32_t oy = 0; oy < nh; ++oy) {
        std::fill(la.begin(), la.end(), 0.0);
        std::fill(aa.begin(), aa.end(), 0.0);
        for (std::uint32_t j = Y.start[oy]; j < Y.start[oy + 1]; ++j) {
            const std::uint8_t* lum = in.lum.data() + std::size_t{Y.index[j]} * in.width;
            const std::uint8_t* alpha = in.alpha.data() + std::size_t{Y.index[j]} * in.width;
            const double wy = Y.weight[j];
            for (std::uint32_t ox = 0; ox < nw; ++ox) {
                double s1 = 0;
                double s2 = 0;
                for (std::uint32_t k = X.start[ox]; k < X.start[ox + 1]; ++k) {
                    const std::uint32_t i = X.index[k];
                    const double a = alpha[i] * static_cast<double>(X.weight[k]);
                    s1 += a * lum[i];
                    s2 += a;
                }
                la[ox] += wy * s1;
                aa[ox] += wy * s2;
            }
        }
        std::uint8_t* l = out.lum.data() + std::size_t{oy} * nw;
        std::uint8_t* a = out.alpha.data() + std::size_t{oy} * nw;
        for (std::uint32_t ox = 0; ox < nw; ++ox) {
            const double w = aa[ox];
            a[ox] = static_cast<std::uint8_t>(std::min(255.0, jsround(w)));
            l[ox] = w > 0 ? static_cast<std::uint8_t>(std::min(255.0, jsround(la[ox] / w))) : 0;
        }
    }
}

} // namespace rastlin::prep
