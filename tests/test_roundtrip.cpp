// Draws the converter's lines back onto a pixel grid and requires the bitmap's own pixels.
#include "fixture.h"
#include "padsparse.h"
#include "cli.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

// Random pictures are written as bitmap files, converted through the command-line entry point
// called in this process, parsed back and painted onto an empty grid, which has to equal the
// picture row for row. Rows are held bottom first, so index 0 is also the lowest y of the design.
// Fixed seeding gives the same pictures and arguments in each run, so a failing trial number can
// be reproduced. The second test damages a good design in one place at a time, because the first
// test proves little unless the parser rejects a wrong layout.
struct image {
    std::vector<std::string> rows; // bottom row first, '#' set
};

image randomimage(std::mt19937_64& rng) {
    const std::size_t width = 1 + rng() % 150, height = 1 + rng() % 40;
    const double density = (rng() % 100) / 100.0;
    const bool blocky = rng() % 2 == 0; // long runs rather than noise
    image im;
    for (std::size_t y = 0; y < height; ++y) {
        std::string r(width, '.');
        bool on = false;
        for (auto& c : r) {
            // In blocky mode a flip toggles the colour with chance 0.1, so runs average about ten
            // pixels; in noise mode the flip is the pixel itself. A density of 0 leaves the
            // picture blank, which is a valid case.
            const bool flip = (rng() % 1000) / 1000.0 < (blocky ? 0.1 : density);
            on = blocky ? on != flip : flip;
            c = on ? '#' : '.';
        }
        im.rows.push_back(r);
    }
    return im;
}

// The pixels the design draws, given how it was made; fails on any line that does not sit
// exactly on the pixel grid, overlaps another, or touches a neighbour it should have merged with.
std::vector<std::string> drawback(const padsparse::design& d, std::size_t width, std::size_t height,
                                  int scale, int level, int x0, int y0) {
    std::vector<std::string> grid(height, std::string(width, '.'));
    for (const auto& it : d.items) {
        EXPECT_EQ(it.width, scale);
        EXPECT_EQ(it.level, level);
        // endx is one more than the distance from the first pixel to the last: at scale 10, endx
        // 11 gives len 10 and n = 10 / 10 + 1 = 2 pixels, and endx 1 gives a single pixel.
        const std::int64_t dx = it.xloc - x0, dy = it.yloc - y0, len = it.endx - 1;
        EXPECT_TRUE(dx % scale == 0 && dy % scale == 0 && len % scale == 0)
            << "off the grid: item " << it.number;
        const std::int64_t col = dx / scale, row = dy / scale, n = len / scale + 1;
        // Checked before the row is indexed, since the EXPECT above does not stop the loop and a
        // wrong item would write outside the grid.
        if (row < 0 || row >= static_cast<std::int64_t>(height) || col < 0 ||
            col + n > static_cast<std::int64_t>(width)) {
            ADD_FAILURE() << "outside the image: item " << it.number;
            continue;
        }
        std::string& r = grid[static_cast<std::size_t>(row)];
        for (std::int64_t c = col; c < col + n; ++c) {
            EXPECT_EQ(r[static_cast<std::size_t>(c)], '.') << "overlap: item " << it.number;
            r[static_cast<std::size_t>(c)] = '#';
        }
        // A run is maximal: the pixels around it were drawn by no item so far and stay clear.
        if (col > 0) {
            EXPECT_NE(r[static_cast<std::size_t>(col - 1)], '#') << "split run: " << it.number;
        }
    }
    return grid;
}

TEST(RoundTrip, LinesRedrawTheBitmap) {
    std::mt19937_64 rng(42);
    fixture::scratch dir;
    const std::string in = (dir / "in.bmp").string(), out = (dir / "out.asc").string();
    const int scales[] = {1, 2, 7, 25, 100};
    for (int trial = 0; trial < 300; ++trial) {
        const image im = randomimage(rng);
        const bool topdown = trial % 2 == 1;
        std::vector<std::string> filerows = im.rows;
        if (topdown) {
            std::reverse(filerows.begin(), filerows.end());
        }
        fixture::writefile(in, fixture::bmp(filerows, topdown));
        // The remainders by 5 and by 2 vary independently, so each scale meets both row orders, 30
        // trials for each pairing.
        const int scale = scales[trial % 5];
        const int level = trial % 30;
        // The cast comes before the subtraction: rng() is unsigned, and a remainder below 1500
        // would wrap. Offsets run from -1500 to 499.
        const int x0 = static_cast<int>(rng() % 2000) - 1500;
        const int y0 = static_cast<int>(rng() % 2000) - 1500;
        const std::string args[] = {std::to_string(scale), std::to_string(level),
                                    std::to_string(x0), std::to_string(y0)};
        const char* argv[] = {"rastlin",       in.c_str(),      out.c_str(),    args[0].c_str(),
                              args[1].c_str(), args[2].c_str(), args[3].c_str()};
        std::ostringstream console;
        ASSERT_EQ(rastlin::cli::run(7, argv, console), 0) << console.str();

        const auto d = padsparse::parse(fixture::readfile(out));
        ASSERT_TRUE(d.complete);
        const auto grid = drawback(d, im.rows[0].size(), im.rows.size(), scale, level, x0, y0);
        ASSERT_EQ(grid, im.rows) << "trial " << trial;
    }
}

TEST(RoundTrip, ParserIsStrict) {
    const std::string good = fixture::prologue +
                             "QXPOLY00000000          LINES    100    50   1\n"
                             "OPEN   2   10  26\n"
                             "0      0\n"
                             "11     0\n" +
                             fixture::trailer;
    EXPECT_EQ(padsparse::parse(good).items.size(), 1u);
    const std::pair<std::string, std::string> broken[] = {
        {"LINES    100", "LINES   100"},
        {"   1\n", "  1\n"},
        {"QXPOLY00000000", "QXPOLY0000000"},
        {"QXPOLY00000000", "QXPOLY00000001"},
        {"OPEN   2   10", "OPEN  2   10"},
        {"0      0\n", "0     0\n"},
        {"11     0\n", "11     0 \n"},
        {"100", "+100"},
        {"50   1", "050   1"},
        {"FILE\n\n", "FILE\n"},
        {"26\n", "26\r\n"},
    };
    for (const auto& [from, to] : broken) {
        std::string bad = good;
        // The first occurrence is changed. A `from` missing in the good text makes replace throw
        // std::out_of_range outside the EXPECT_THROW, so a stale entry cannot pass.
        bad.replace(bad.find(from), from.size(), to);
        EXPECT_THROW(padsparse::parse(bad), std::runtime_error) << to;
    }
}

} // namespace
