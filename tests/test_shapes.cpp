// Shape traces against the pixels: small pictures of the hard cases with their rings written
// out, and for those and random bitmaps, filling the rings even-odd gives the bitmap at
// every pixel centre, and the rings' edges are exactly the edges between a set and a clear
// pixel, a corner only where a ring turns.
#include "fixture.h"
#include "memio.h"
#include "model.h"
#include "rastlin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using rastlin::corner;
using picture = std::vector<std::string>; // top row first, '#' set

std::string bitmapof(picture p, bool topdown = false) {
    if (!topdown) {
        std::reverse(p.begin(), p.end());
    }
    return fixture::bmp(p, topdown);
}

bool pixel(const picture& p, std::uint64_t d, std::uint64_t h) {
    return p[p.size() - 1 - h][d] == '#';
}

std::vector<model::shape> traced(const std::string& file, rastlin::fault expect = rastlin::fault::none,
                                 const rastlin::sizes& size = {}) {
    fixture::bytesource in(file);
    model::shapelist got;
    EXPECT_EQ(rastlin::traceshapes(in, got, size), expect);
    return got.shapes;
}

// Even-odd at the centre of pixel (d, h): the rings' vertical edges crossed by a ray to the
// right.
bool filled(const std::vector<model::shape>& shapes, std::uint64_t d, std::uint64_t h) {
    bool in = false;
    for (const auto& s : shapes) {
        for (const auto& ring : s.rings) {
            for (std::size_t i = 0; i < ring.size(); ++i) {
                const corner& a = ring[i];
                const corner& b = ring[(i + 1) % ring.size()];
                if (a.x == b.x && a.x > d && std::min(a.y, b.y) <= h && h < std::max(a.y, b.y)) {
                    in = !in;
                }
            }
        }
    }
    return in;
}

// Checks the rings of `shapes` against picture `p`: fill, boundary, corners, directions.
void holds(const picture& p, const std::vector<model::shape>& shapes, const std::string& what) {
    const std::uint64_t rows = p.size(), width = p.empty() ? 0 : p[0].size();
    // Unit edges between a set and a clear pixel, directed with the set pixel on the right.
    std::multiset<std::tuple<std::uint64_t, std::uint64_t, int>> want, got; // x, y, direction
    const auto at = [&](std::uint64_t d, std::uint64_t h) {
        return d < width && h < rows && pixel(p, d, h);
    };
    for (std::uint64_t h = 0; h < rows; ++h) {
        for (std::uint64_t d = 0; d < width; ++d) {
            ASSERT_EQ(filled(shapes, d, h), at(d, h)) << what << ": pixel " << d << "," << h;
            if (!at(d, h)) {
                continue;
            }
            if (!at(d, h - 1)) {
                want.insert({d + 1, h, 2});
            }
            if (!at(d, h + 1)) {
                want.insert({d, h + 1, 0});
            }
            if (!at(d - 1, h)) {
                want.insert({d, h, 1});
            }
            if (!at(d + 1, h)) {
                want.insert({d + 1, h + 1, 3});
            }
        }
    }
    for (const auto& s : shapes) {
        ASSERT_FALSE(s.rings.empty());
        for (std::size_t r = 0; r < s.rings.size(); ++r) {
            const auto& ring = s.rings[r];
            ASSERT_GE(ring.size(), 4u) << what;
            std::int64_t area = 0;
            int last = -1;
            for (std::size_t i = 0; i <= ring.size(); ++i) {
                const corner& a = ring[i % ring.size()];
                const corner& b = ring[(i + 1) % ring.size()];
                ASSERT_TRUE((a.x == b.x) != (a.y == b.y)) << what << ": not along an edge";
                const int dir = a.y == b.y ? (b.x > a.x ? 0 : 2) : (b.y > a.y ? 1 : 3);
                ASSERT_NE(dir, last) << what << ": a corner where the ring goes straight on";
                last = dir;
                if (i == ring.size()) {
                    break;
                }
                area += static_cast<std::int64_t>(a.x * b.y) - static_cast<std::int64_t>(b.x * a.y);
                for (std::uint64_t x = a.x, y = a.y; x != b.x || y != b.y;) {
                    got.insert({x, y, dir});
                    x += dir == 0 ? 1 : dir == 2 ? -1 : 0;
                    y += dir == 1 ? 1 : dir == 3 ? -1 : 0;
                }
            }
            // The outline clockwise, the cutouts counter-clockwise.
            EXPECT_EQ(area < 0, r == 0) << what << ": ring " << r << " runs the wrong way";
            const auto low = std::min_element(ring.begin(), ring.end(), [](auto& a, auto& b) {
                return a.y != b.y ? a.y < b.y : a.x < b.x;
            });
            EXPECT_EQ(low, ring.begin()) << what << ": ring " << r << " starts elsewhere";
        }
    }
    EXPECT_TRUE(want == got) << what << ": the rings' edges are not the bitmap's boundary";
}

struct drawn {
    const char* what;
    picture p;
    std::vector<model::shape> expect; // when written out
};

const drawn pictures[] = {
    {"one pixel", {"#"}, {{{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}}}}},
    {"a hole", {"###", "#.#", "###"},
     {{{{{0, 0}, {0, 3}, {3, 3}, {3, 0}}, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}}}}},
    {"corner contact",
     {".#", "#."},
     {{{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}}}, {{{{1, 1}, {1, 2}, {2, 2}, {2, 1}}}}}},
    {"corner contact the other way",
     {"#.", ".#"},
     {{{{{1, 0}, {1, 1}, {2, 1}, {2, 0}}}}, {{{{0, 1}, {0, 2}, {1, 2}, {1, 1}}}}}},
    {"a U merging at the top", {"###", "#.#", "#.#"}, {}},
    {"an upturned U, merging late", {"#.#", "#.#", "###"}, {}},
    {"an island in a hole in a hole",
     {"#########", "#.......#", "#.#####.#", "#.#...#.#", "#.#.#.#.#", "#.#...#.#", "#.#####.#",
      "#.......#", "#########"},
     {}},
    {"holes meeting at a corner", {"####", "##.#", "#.##", "####"}, {}},
    {"islands meeting at a corner in a hole", {"#####", "#...#", "#.#.#", "#..##", "#####"}, {}},
    {"three arms merging in one row", {"#######", "#.#.#.#", "#.#.#.#"}, {}},
    {"a comb merging at the bottom", {"#.#.#.#", "#.#.#.#", "#######"}, {}},
    {"stairs", {"#...", "##..", ".##.", "..##"}, {}},
    {"a checkerboard", {"#.#.", ".#.#", "#.#.", ".#.#"}, {}},
    {"a spiral", {"######", "#....#", "#.##.#", "#.#..#", "#.####", "#....."}, {}},
    {"a frame open to the last row", {"#####", "#...#", "#.#.#", "#...#", "#####"}, {}},
    {"empty", {"....", "...."}, {}},
};

TEST(Shapes, PicturesGiveTheirRings) {
    for (const drawn& d : pictures) {
        for (const bool topdown : {false, true}) {
            const std::string what = std::string(d.what) + (topdown ? ", top-down" : "");
            const auto shapes = traced(bitmapof(d.p, topdown));
            holds(d.p, shapes, what);
            if (!d.expect.empty() && !topdown) {
                EXPECT_TRUE(shapes == d.expect) << what;
            }
            const auto want = model::predict(bitmapof(d.p, topdown), 1, 0, 0, 0);
            EXPECT_TRUE(shapes == want.shapes) << what << ": not as the model finds them";
        }
    }
}

TEST(Shapes, CountsOfRegionsAndHoles) {
    const auto count = [](const picture& p) {
        std::pair<std::size_t, std::size_t> n{};
        for (const auto& s : traced(bitmapof(p))) {
            ++n.first;
            n.second += s.rings.size() - 1;
        }
        return n;
    };
    using n = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(count(pictures[6].p), (n{3, 2})); // the island is a region of its own
    EXPECT_EQ(count(pictures[7].p), (n{1, 1})); // clear pixels touching at a corner: one hole
    EXPECT_EQ(count(pictures[8].p), (n{2, 1}));
    EXPECT_EQ(count(pictures[9].p), (n{1, 0}));
    EXPECT_EQ(count(pictures[12].p), (n{8, 0}));
    EXPECT_EQ(count(pictures[13].p), (n{1, 0}));
}

// Random pictures of several densities, wide enough that rows come in pieces.
TEST(Shapes, RandomBitmapsFillExactly) {
    std::mt19937_64 rng(28);
    for (const unsigned in : {2u, 3u, 5u, 40u}) {
        for (const auto& [w, h] : {std::pair{7, 5}, {64, 9}, {130, 17}, {300, 40}}) {
            picture p(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
            for (auto& row : p) {
                for (char& c : row) {
                    c = rng() % in == 0 ? '.' : '#';
                }
            }
            for (const bool topdown : {false, true}) {
                const std::string what = std::to_string(w) + " x " + std::to_string(h) + " at 1 in " +
                                         std::to_string(in) + (topdown ? ", top-down" : "");
                holds(p, traced(bitmapof(p, topdown), rastlin::fault::none, {4096, 8}), what);
            }
        }
    }
}

// A shape is handed out as soon as the row after its top: a source that stops after a row
// shows it, and the shapes still open are never handed out.
TEST(Shapes, AFailedReadLeavesTheShapesClosedBefore) {
    const picture p{"#..#", "#..#", "..#.", "#...", "#..#"}; // bottom: left bar, right dot
    const std::string file = bitmapof(p);
    const std::size_t row = 4; // bytes a row
    const std::size_t start = file.size() - 5 * row;
    // Rows read whole: 0 -> nothing; 1 -> the bottom-right dot; 2 -> also the left bar.
    const std::size_t expect[] = {0, 0, 1, 2, 3, 4};
    for (std::size_t whole = 0; whole <= 4; ++whole) {
        const auto shapes = traced(file.substr(0, start + whole * row + 1), rastlin::fault::readerror);
        EXPECT_EQ(shapes.size(), expect[whole]) << whole << " rows read whole";
        const auto want = model::predict(file.substr(0, start + whole * row + 1), 1, 0, 0, 0);
        EXPECT_TRUE(shapes == want.shapes) << whole << " rows read whole";
    }
    EXPECT_EQ(traced(file).size(), 5u);
}

// The open outlines have a budget: past it nomemory, with the shapes closed before handed
// out; a frame open to the last row holds every corner of the noise inside it.
TEST(Shapes, OutlinesPastTheirBudgetFailWithNoMemory) {
    std::mt19937_64 rng(5);
    const std::size_t n = 600;
    picture p(n, std::string(n, '.'));
    for (std::size_t h = 0; h < n; ++h) {
        for (std::size_t d = 0; d < n; ++d) {
            const bool frame = h == 0 || d == 0 || h == n - 1 || d == n - 1;
            p[h][d] = frame || rng() % 2 ? '#' : '.';
        }
    }
    const std::string file = bitmapof(p);
    rastlin::sizes small;
    small.outlines = 160 << 10; // the first arrays of corners and of regions
    const auto cut = traced(file, rastlin::fault::nomemory, small);
    const auto whole = traced(file);
    ASSERT_LT(cut.size(), whole.size());
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
    small.outlines = 64 << 20;
    EXPECT_TRUE(traced(file, rastlin::fault::none, small) == whole);
}

// A frame round noise that touches it: one shape of thousands of corners, open to the last
// row, among many small ones.
std::string framednoise(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    picture p(n, std::string(n, '.'));
    for (std::size_t h = 0; h < n; ++h) {
        for (std::size_t d = 0; d < n; ++d) {
            const bool frame = h == 0 || d == 0 || h == n - 1 || d == n - 1;
            p[h][d] = frame || rng() % 2 ? '#' : '.';
        }
    }
    return bitmapof(p);
}

// Where the items of a lines design begin, the trailer, and its end.
std::vector<std::size_t> itemstarts(const std::string& design) {
    std::vector<std::size_t> at;
    for (std::size_t i = design.find("\nQXPOLY"); i != std::string::npos;
         i = design.find("\nQXPOLY", i + 1)) {
        at.push_back(i + 1);
    }
    at.push_back(design.rfind("\n*END*"));
    at.push_back(design.size());
    return at;
}

// Takes what it is given up to `room` bytes in all and nothing of the write that would
// pass it, as a pipe whose reader quits between two writes; cannot cut.
struct closingpipe final : rastlin::sink {
    std::string text;
    std::size_t room;
    explicit closingpipe(std::size_t r) : room(r) {}
    std::size_t write(const rastlin::piece* v, std::size_t count) override {
        std::size_t n = 0;
        for (std::size_t i = 0; i < count; ++i) {
            n += v[i].n;
        }
        if (text.size() + n > room) {
            return 0;
        }
        for (std::size_t i = 0; i < count; ++i) {
            text.append(v[i].p, v[i].n);
        }
        return n;
    }
    cut cutback(std::uint64_t) override { return cut::kept; }
    bool cancut() const override { return false; }
};

// What a shapes design's output holds after each fault: a failed write leaves a prefix of
// the design, into a pipe whole items only, the frame's thousands of corners included; the
// outlines' budget leaves the beginning and the whole shapes before. The same with bands
// traced on threads of their own.
TEST(Shapes, FailuresLeaveWholeItems) {
    const std::string file = framednoise(300, 9);
    const rastlin::settings set{6, 1, 100, 200};
    const rastlin::drawing mask[] = {{21, 10}};
    const rastlin::design d{rastlin::design::form::lines, mask, {}, true, rastlin::design::art::shapes};
    for (const rastlin::sizes& small :
         {rastlin::sizes{4096, 8}, rastlin::sizes{4096, 8, SIZE_MAX, 8, 2}}) {
        SCOPED_TRACE(small.bandrows);
        std::string whole;
        {
            fixture::bytesource in(file);
            fixture::bytesink out;
            ASSERT_EQ(rastlin::convert(in, out, set, d, small), rastlin::fault::none);
            whole = out.text;
        }
        const auto starts = itemstarts(whole);
        // The frame is the last region closed, and longer than a text buffer.
        ASSERT_GT(starts.back() - starts[starts.size() - 3], 2u * 8192);
        for (std::size_t room = 0; room < whole.size(); room += whole.size() / 37) {
            SCOPED_TRACE(room);
            fixture::bytesource in(file);
            fixture::bytesink out;
            out.room = room;
            EXPECT_EQ(rastlin::convert(in, out, set, d, small), rastlin::fault::writeerror);
            EXPECT_TRUE(whole.starts_with(out.text));
            fixture::bytesource again(file);
            closingpipe pipe(room);
            EXPECT_EQ(rastlin::convert(again, pipe, set, d, small), rastlin::fault::writeerror);
            EXPECT_TRUE(whole.starts_with(pipe.text));
            EXPECT_TRUE(pipe.text.size() < starts[0] ||
                        std::binary_search(starts.begin(), starts.end(), pipe.text.size()))
                << "a pipe holds part of an item: " << pipe.text.size() << " bytes of " << whole.size()
                << ", items at " << *std::lower_bound(starts.begin(), starts.end(), pipe.text.size())
                << " and before";
        }
        rastlin::sizes budget = small;
        budget.outlines = 160 << 10;
        fixture::bytesource in(file);
        fixture::bytesink out;
        EXPECT_EQ(rastlin::convert(in, out, set, d, budget), rastlin::fault::nomemory);
        EXPECT_TRUE(whole.starts_with(out.text));
        EXPECT_TRUE(std::binary_search(starts.begin(), starts.end(), out.text.size()));
        EXPECT_GT(out.text.size(), starts[0]);
    }
}

// Into a pipe an item is formatted whole, into room had for it from its corners' count and
// the digits the bitmap's size allows. A staircase from the first corner to the far corner
// of the bitmap, at the largest scales, has corners whose X and Y both take every digit
// and a sign: into a pipe, through text buffers far smaller than the item, in both forms,
// its design is the file's, and nothing is written past the room (which ASan sees).
TEST(Shapes, ItemsFarFromTheirFirstCornerFitTheirRoom) {
    const std::uint64_t n = 1100;
    const std::uint64_t stride = (n + 31) / 32 * 4;
    std::string pixels(stride * n, '\0');
    for (std::uint64_t y = 0; y < n; ++y) {
        for (const std::uint64_t x : {y, y + 1}) {
            if (x < n) {
                pixels[y * stride + x / 8] = static_cast<char>(pixels[y * stride + x / 8] | 0x80 >> (x % 8));
            }
        }
    }
    const std::string file = fixture::bmp(static_cast<std::int32_t>(n), static_cast<std::int32_t>(n), pixels);
    const rastlin::drawing wider[] = {{21, 32767}};
    for (const std::int16_t scale : {-32767, 32767, -32768}) {
        for (const auto form : {rastlin::design::form::lines, rastlin::design::form::part}) {
            SCOPED_TRACE(std::to_string(scale) + (form == rastlin::design::form::part ? ", part" : ""));
            const rastlin::settings set{scale, 1, -32768, 32767};
            const rastlin::design d{form, wider, "S", false, rastlin::design::art::shapes};
            std::string designs[2];
            for (const bool cuttable : {true, false}) {
                fixture::bytesource in(file);
                fixture::bytesink out;
                out.cuttable = cuttable;
                ASSERT_EQ(rastlin::convert(in, out, set, d, rastlin::sizes{4096, 8}), rastlin::fault::none);
                designs[cuttable] = out.text;
            }
            EXPECT_EQ(designs[0], designs[1]);
            EXPECT_GT(designs[1].size(), 4u * 4096);
        }
    }
}

// The rows read ahead on a thread of their own, handed over a row at a time, while the
// tracing side and the reading side each wait for the other in turn: rows of noise, whose
// runs are slow to trace, between stretches of clear rows, which are slow to read past
// and quick to trace; and the same where bands may begin, so that the reading is held to
// a few runs ahead. Every conversion gives the same design, and none stalls: a stall ends
// the suite here rather than at its time limit.
TEST(Shapes, RowsReadAheadHandOverWithoutStalling) {
    std::mt19937_64 rng(5);
    picture p(1200, std::string(64, '.'));
    for (std::size_t h = 0; h < p.size(); ++h) {
        for (char& c : p[h]) {
            c = (h / 100) % 2 == 0 && rng() % 2 ? '#' : '.';
        }
    }
    const std::string file = bitmapof(p);
    const auto finished = std::make_shared<std::atomic<bool>>(false);
    struct ended {
        std::shared_ptr<std::atomic<bool>> flag;
        ~ended() { *flag = true; }
    } guard{finished};
    std::thread([finished] {
        for (int i = 0; i < 1200 && !*finished; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!*finished) {
            std::fputs("Shapes.RowsReadAheadHandOverWithoutStalling: a conversion stalled\n", stderr);
            std::abort();
        }
    }).detach();
    const rastlin::settings set{6, 1, 0, 0};
    const rastlin::design d{rastlin::design::form::lines, {}, {}, true, rastlin::design::art::shapes};
    for (const rastlin::sizes& size :
         {rastlin::sizes{4096, 8, SIZE_MAX, 0}, rastlin::sizes{4096, 8, SIZE_MAX, 8, 2}}) {
        SCOPED_TRACE(size.bandrows);
        std::string first;
        for (int k = 0; k < 40; ++k) {
            fixture::bytesource in(file);
            fixture::bytesink out;
            ASSERT_EQ(rastlin::convert(in, out, set, d, size), rastlin::fault::none);
            if (k == 0) {
                first = out.text;
            }
            ASSERT_TRUE(out.text == first) << "conversion " << k;
        }
    }
}

// Faults before the rows are the trace's.
TEST(Shapes, FaultsBeforeTheRowsAreTheTraces) {
    std::string file = bitmapof({"##", "##"});
    std::string notmono = file;
    fixture::set(notmono, rastlin::hf::biBitCount, 4);
    EXPECT_TRUE(traced(notmono, rastlin::fault::notmono).empty());
    EXPECT_TRUE(traced(file.substr(0, 14), rastlin::fault::notwindows).empty());
}

} // namespace
