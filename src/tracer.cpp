#include "tracer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace rastlin {

namespace {

// The row's bytes as 64-pixel words, leftmost pixel in the most significant bit.
struct rowwords {
    std::span<const std::uint8_t> bytes;

    std::size_t full() const { return bytes.size() / 8; }

    // Word k as stored, which is enough to compare with all clear or all set.
    std::uint64_t raw(std::size_t k) const {
        std::uint64_t v;
        std::memcpy(&v, bytes.data() + k * 8, 8);
        return v;
    }

    // Whether the four whole words from k are all clear, or all set.
    bool allclear(std::size_t k) const {
        return (raw(k) | raw(k + 1) | raw(k + 2) | raw(k + 3)) == 0;
    }
    bool allset(std::size_t k) const {
        return (raw(k) & raw(k + 1) & raw(k + 2) & raw(k + 3)) == ~std::uint64_t{0};
    }

    // Word k in pixel order; bytes past the row read as clear.
    std::uint64_t word(std::size_t k) const {
        if (k < full()) {
            const std::uint64_t v = raw(k);
            if constexpr (std::endian::native == std::endian::little) {
                return __builtin_bswap64(v);
            }
            return v;
        }
        std::uint64_t v = 0;
        for (std::size_t i = k * 8; i < bytes.size(); ++i) {
            v |= std::uint64_t{bytes[i]} << (56 - 8 * (i - k * 8));
        }
        return v;
    }
};

} // namespace

void rowtracer::feed(std::span<const std::uint8_t> bytes) {
    const std::uint64_t start = column;
    column += std::uint64_t{bytes.size()} * 8;
    if (start >= pixels) {
        return;
    }
    const std::uint64_t end =
        std::min<std::uint64_t>(pixels - start, std::uint64_t{bytes.size()} * 8);
    const rowwords row{bytes};
    const std::size_t words = static_cast<std::size_t>((end + 63) / 64);
    // Whole words before the last one, which alone holds padding bits to mask off.
    const std::size_t plain = std::min(row.full(), words - 1);
    // Kept in locals, which the text written through char pointers cannot alias.
    bool run = inrun;
    std::uint64_t from = dsave;
    for (std::size_t k = 0; k < words; ++k) {
        std::uint64_t v = row.word(k);
        if (k == words - 1 && end % 64 != 0) {
            v &= ~std::uint64_t{0} << (64 - end % 64);
        }
        // A run starts or ends wherever a pixel differs from the one on its left: with the
        // previous pixel shifted in (set exactly when a run is open), the set bits of
        // v ^ (v >> 1).
        std::uint64_t edges = v ^ (v >> 1 | (run ? std::uint64_t{1} << 63 : 0));
        while (edges != 0) {
            const auto at = static_cast<unsigned>(std::countl_zero(edges));
            edges ^= std::uint64_t{1} << 63 >> at;
            const std::uint64_t d = start + std::uint64_t{k} * 64 + at;
            if (run) {
                text.line(from, d - from);
            } else {
                from = d;
            }
            run = !run;
        }
        // Stretches all clear outside a run, or all set inside one, have no edges.
        while (k + 5 <= plain && (run ? row.allset(k + 1) : row.allclear(k + 1))) {
            k += 4;
        }
    }
    inrun = run;
    dsave = from;
}

void rowtracer::finish() {
    if (inrun) {
        text.line(dsave, std::min(pixels, column) - dsave);
        inrun = false;
    }
}

} // namespace rastlin
