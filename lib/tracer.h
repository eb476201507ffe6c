// Run tracer: finds the runs of set pixels in a pixel row and hands each, as it ends, to a
// consumer fixed at compile time, so that the hot loop and the consumer's work on a run
// are compiled as one. A row may come in pieces; a run open at the end of one piece
// carries on into the next, so a row of any width needs no more than one piece in memory.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>

namespace rastlin {

namespace detail {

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

} // namespace detail

// The runs of one row of `pixels` pixels, each handed to `to.run(d, n)`: the run of n >= 1
// pixels that begins at column d. Runs come left to right, each once, never two that
// touch.
template <class Consumer> class rowtracer {
  public:
    rowtracer(Consumer& c, std::uint64_t n) : to(c), pixels(n) {}

    // The row's next bytes: pixel d is bit 7 - d % 8 of byte d / 8, a set bit a set pixel.
    // Every piece but the last must be a whole number of 64-pixel words (8 bytes); pixels
    // past the first `pixels` are ignored, and pixels beyond the bytes given count as clear.
    void feed(std::span<const std::uint8_t> bytes) {
        assert(column % 64 == 0); // the pieces before were whole words
        const std::uint64_t start = column;
        column += std::uint64_t{bytes.size()} * 8;
        if (start >= pixels) {
            return;
        }
        const std::uint64_t end =
            std::min<std::uint64_t>(pixels - start, std::uint64_t{bytes.size()} * 8);
        const detail::rowwords row{bytes};
        const std::size_t words = static_cast<std::size_t>((end + 63) / 64);
        // Whole words before the last one, which alone holds padding bits to mask off.
        const std::size_t plain = std::min(row.full(), words - 1);
        // Kept in locals, which text written through char pointers cannot alias.
        bool open = inrun;
        std::uint64_t from = dsave;
        for (std::size_t k = 0; k < words; ++k) {
            std::uint64_t v = row.word(k);
            if (k == words - 1 && end % 64 != 0) {
                v &= ~std::uint64_t{0} << (64 - end % 64);
            }
            // A run starts or ends wherever a pixel differs from the one on its left: with
            // the previous pixel shifted in (set exactly when a run is open), the set bits
            // of v ^ (v >> 1).
            std::uint64_t edges = v ^ (v >> 1 | (open ? std::uint64_t{1} << 63 : 0));
            while (edges != 0) {
                const auto at = static_cast<unsigned>(std::countl_zero(edges));
                edges ^= std::uint64_t{1} << 63 >> at;
                const std::uint64_t d = start + std::uint64_t{k} * 64 + at;
                if (open) {
                    assert(d > from);
                    to.run(from, d - from);
                } else {
                    from = d;
                }
                open = !open;
            }
            // Stretches all clear outside a run, or all set inside one, have no edges: four
            // words at a time are passed over, never the last word, which is masked.
            while (k + 5 <= plain && (open ? row.allset(k + 1) : row.allclear(k + 1))) {
                k += 4;
            }
        }
        inrun = open;
        dsave = from;
    }

    // Ends the row, closing a run that reaches its last pixel read.
    void finish() {
        if (inrun) {
            assert(dsave < std::min(pixels, column)); // an open run holds a pixel
            to.run(dsave, std::min(pixels, column) - dsave);
            inrun = false;
        }
    }

  private:
    Consumer& to;
    std::uint64_t pixels;
    std::uint64_t column = 0; // of the next piece's first pixel
    bool inrun = false;
    std::uint64_t dsave = 0; // column where the open run began
};

// The runs of one row of `pixels` pixels to `to`, its pieces from next() (each its `bytes`,
// and whether it is the `last`) until the last.
template <class Consumer, class Pieces>
void tracerow(Consumer& to, std::uint64_t pixels, Pieces next) {
    rowtracer<Consumer> t(to, pixels);
    for (;;) {
        const auto p = next();
        t.feed(p.bytes);
        if (p.last) {
            break;
        }
    }
    t.finish();
}

} // namespace rastlin
