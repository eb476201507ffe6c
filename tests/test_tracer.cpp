// The run tracer on its own: the runs of any row, whole or in pieces, against a plain
// pixel-by-pixel scan.
#include "tracer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace rastlin;

namespace {

using runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>; // start column, length

// What the tracer hands over, in order.
struct recorder {
    runs got;
    void run(std::uint64_t d, std::uint64_t n) { got.emplace_back(d, n); }
};

// The runs among the first `pixels` pixels of `row`, fed in pieces cut at `cuts` (byte
// offsets, whole words but the last piece).
runs traced(const std::vector<std::uint8_t>& row, std::uint64_t pixels,
            const std::vector<std::size_t>& cuts = {}) {
    recorder r;
    rowtracer<recorder> t(r, pixels);
    std::size_t from = 0;
    for (const std::size_t c : cuts) {
        t.feed({row.data() + from, c - from});
        from = c;
    }
    t.feed({row.data() + from, row.size() - from});
    t.finish();
    return r.got;
}

// The plain scan, one pixel at a time, that the tracer must match run for run.
runs scanned(const std::vector<std::uint8_t>& bmap, std::uint64_t pixels) {
    runs r;
    int currentcolor = 2;
    std::uint64_t dsave = 0;
    for (std::uint64_t d = 0; d <= pixels; ++d) {
        if (d == pixels) {
            if (currentcolor == 1) {
                r.emplace_back(dsave, d - dsave);
            }
            break;
        }
        const int newcolor = d / 8 < bmap.size() ? bmap[d / 8] >> (7 - d % 8) & 1 : 0;
        if (newcolor != currentcolor) {
            if (newcolor == 1) {
                dsave = d;
            } else if (currentcolor == 1) {
                r.emplace_back(dsave, d - dsave);
            }
        }
        currentcolor = newcolor;
    }
    return r;
}

TEST(Tracer, RunsOfARow) {
    struct tc {
        const char* what;
        std::vector<std::uint8_t> row;
        std::uint32_t pixels;
        runs want;
    };
    const tc cases[] = {
        {"no set pixel", {0x00, 0x00}, 16, {}},
        {"every pixel set", {0xff, 0xff}, 16, {{0, 16}}},
        {"single pixels", {0xA5}, 8, {{0, 1}, {2, 1}, {5, 1}, {7, 1}}},
        {"run across bytes", {0x0f, 0xf0}, 16, {{4, 8}}},
        {"run reaching the last pixel", {0x03}, 8, {{6, 2}}},
        {"padding bits set", {0xff, 0xff}, 12, {{0, 12}}},
        {"only padding bits set", {0x00, 0x0f}, 12, {}},
        {"padding after a clear last pixel", {0xfe, 0xff}, 8, {{0, 7}}},
        {"width 0", {0xff}, 0, {}},
        {"row shorter than the pixels", {0x01}, 24, {{7, 1}}},
        {"worked example", {0xC0, 0x01}, 16, {{0, 2}, {15, 1}}},
    };
    for (const tc& c : cases) {
        EXPECT_EQ(traced(c.row, c.pixels), c.want) << c.what;
    }
}

// Rows of random densities: random bytes, long runs, nearly empty or nearly full, and
// single pixels far apart (so that the tracer's skip over clear or set words is crossed
// wherever it can stop short).
std::vector<std::uint8_t> randomrow(std::mt19937_64& rng, std::size_t bytes, int kind) {
    std::vector<std::uint8_t> row(bytes);
    for (auto& b : row) {
        const auto r = static_cast<std::uint8_t>(rng());
        b = kind == 0   ? r
            : kind == 1 ? (rng() % 3 ? 0xff : 0x00)
            : kind == 2 ? (rng() % 16 ? 0x00 : r)
            : kind == 3 ? (rng() % 16 ? 0xff : r)
            : kind == 4 ? (rng() % 40 ? 0x00 : std::uint8_t{0x80} >> rng() % 8)
                        : (rng() % 40 ? 0xff : static_cast<std::uint8_t>(~(0x80 >> rng() % 8)));
    }
    return row;
}

TEST(Tracer, MatchesThePixelByPixelScan) {
    std::mt19937_64 rng(20261218);
    for (std::uint32_t pixels = 0; pixels <= 1200; pixels += pixels < 200 ? 1 : 37) {
        const std::size_t stride = (pixels + 31) / 32 * 4;
        for (int trial = 0; trial < 36; ++trial) {
            std::vector<std::uint8_t> row = randomrow(rng, stride, trial % 6);
            if (pixels % 8 != 0 && trial % 2 == 0) {
                row[pixels / 8] &= static_cast<std::uint8_t>(0xff00 >> (pixels % 8));
                std::fill(row.begin() + (pixels + 7) / 8, row.end(), 0);
            }
            ASSERT_EQ(traced(row, pixels), scanned(row, pixels))
                << pixels << " pixels, trial " << trial;
        }
    }
}

TEST(Tracer, EveryStretchOfClearOrSetWordsEndsWhereItShould) {
    // One odd word among clear (or set) ones, at every place in rows of up to 16 words: a
    // skip that looks at too few words, or too far, misses it or its neighbours.
    for (std::size_t words = 1; words <= 16; ++words) {
        for (const std::uint8_t ground : {std::uint8_t{0x00}, std::uint8_t{0xff}}) {
            for (std::size_t odd = 0; odd < words; ++odd) {
                for (const std::uint8_t bit : {std::uint8_t{0x80}, std::uint8_t{0x01}}) {
                    std::vector<std::uint8_t> row(words * 8, ground);
                    row[odd * 8 + (bit == 0x80 ? 0 : 7)] ^= bit;
                    for (const std::uint64_t pixels : {words * 64, words * 64 - 3}) {
                        ASSERT_EQ(traced(row, pixels), scanned(row, pixels))
                            << words << " words, odd word " << odd << ", ground " << +ground;
                    }
                }
            }
        }
    }
}

TEST(Tracer, PiecesOfARowTraceAsTheWhole) {
    // Runs that cross piece boundaries, open at a boundary, and end in the padding.
    std::mt19937_64 rng(7);
    for (int trial = 0; trial < 600; ++trial) {
        const std::size_t words = 1 + rng() % 40;
        const std::vector<std::uint8_t> row = randomrow(rng, words * 8 + rng() % 8, trial % 6);
        const auto pixels = static_cast<std::uint32_t>(rng() % (row.size() * 8 + 20));
        // Cut into pieces of whole words, the last taking the rest.
        std::vector<std::size_t> cuts;
        for (std::size_t at = 8 * (rng() % 4); at < row.size() && rng() % 5 != 0;
             at += 8 * (rng() % 4)) {
            if (cuts.empty() || at > cuts.back()) {
                cuts.push_back(at);
            }
        }
        ASSERT_EQ(traced(row, pixels, cuts), traced(row, pixels)) << "trial " << trial;
        ASSERT_EQ(traced(row, pixels), scanned(row, pixels)) << "trial " << trial;
    }
}

} // namespace
