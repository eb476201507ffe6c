// The whole library against the model (model.h): a table of bitmaps, each converted and
// traced in memory with several settings and at several buffer and read-block sizes, into
// a sink that cuts back and one that keeps what it was given, as a pipe does. The sizes
// are chosen so that the text crosses hand-overs to the writer thread, wide rows come in
// pieces whose edges fall anywhere in a run, and the tracer's skip over four clear or set
// words runs inside a piece as well as never.
#include "fixture.h"
#include "memio.h"
#include "messages.h"
#include "model.h"
#include "rastlin.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using rastlin::hf;

const rastlin::sizes sizes[] = {
    {},            // the program's own: one piece a row up to 2 million pixels
    {4096, 8},     // the smallest: every row of more than 64 pixels in one-word pieces
    {4096, 64},    // eight-word pieces: the skip-ahead runs inside a piece
    {8192, 200},   // 25-word pieces, so piece edges fall off any power of two
    {12288, 4096}, // rows of more than 32,768 pixels in pieces
    {65536, 1 << 16},
};

const rastlin::settings settings[] = {
    {1, 0, 0, 0},
    {10, 26, 100, 50},
    {-7, 32767, -32768, 12345},
    {32767, -1, 32767, 32767},
};

struct bitmap {
    std::string what;
    std::string file;
    bool big = false; // converted with the first settings only
};

// A row's pixels drawn at one of several densities, padding bits random too (the program
// ignores them).
enum class density { noise, sparse, dense, singles, holes, runs, words };

std::string randompixels(std::mt19937_64& rng, std::uint64_t width, std::uint64_t rows,
                         density k) {
    const std::uint64_t stride = (width + 31) / 32 * 4;
    std::string data(stride * rows, '\0');
    const auto chance = [&](unsigned in) { return rng() % in == 0; };
    bool on = false;
    for (std::uint64_t y = 0; y < rows; ++y) {
        for (std::uint64_t x = 0; x < stride * 8; ++x) {
            bool set = false;
            switch (k) {
            case density::noise: set = chance(2); break;
            case density::sparse: set = chance(50); break;
            case density::dense: set = !chance(50); break;
            case density::singles: set = chance(700); break;
            case density::holes: set = !chance(700); break;
            case density::runs:
                if (chance(120)) {
                    on = !on;
                }
                set = on;
                break;
            case density::words:
                // Stretches of whole clear or set words, with an odd pixel now and then.
                if (x % 64 == 0 && chance(4)) {
                    on = !on;
                }
                set = on != chance(300);
                break;
            }
            if (set) {
                char& b = data[y * stride + x / 8];
                b = static_cast<char>(b | 0x80 >> (x % 8));
            }
        }
    }
    return data;
}

std::string randombmp(std::mt19937_64& rng, std::int32_t width, std::int32_t height,
                      density k) {
    const std::uint64_t rows = height < 0 ? 0 - static_cast<std::uint64_t>(height)
                                          : static_cast<std::uint64_t>(height);
    return fixture::bmp(width, height,
                        randompixels(rng, static_cast<std::uint64_t>(width), rows, k));
}

std::string with(std::string f, hf field, std::uint32_t v) {
    fixture::set(f, field, v);
    return f;
}

std::vector<bitmap> bitmaps() {
    std::mt19937_64 rng(20);
    std::vector<bitmap> t;
    const std::string worked = fixture::bmp({"##.............#"});
    const std::string three = fixture::bmp({"#..#.##.#", ".##..#..#", "#########"});
    t.push_back({"worked example", worked});
    t.push_back({"three rows", three});
    t.push_back({"three rows top-down", fixture::bmp({"#..#.##.#", ".##..#..#", "#########"}, true)});
    t.push_back({"no rows", fixture::bmp(16, 0, "")});
    t.push_back({"no columns", fixture::bmp(0, 5, std::string(20, '\xff'))});
    t.push_back({"rows of no bytes, billions of them", with(fixture::bmp(0, 0, ""), hf::biHeight, 0x7fffffff)});
    t.push_back({"2^31 rows top-down, a few bytes", with(three, hf::biHeight, 0x80000000u)});
    t.push_back({"unpadded rows of 2 bytes", with(fixture::bmp(9, 3, "\xff\x80\x55\x00\xaa\x80"), hf::bfSize, 62 + 6)});

    // Damaged headers.
    t.push_back({"empty file", ""});
    for (const std::size_t n : {1, 2, 13, 14, 15, 17, 18, 26, 27, 28, 29, 53}) {
        t.push_back({"headers cut at " + std::to_string(n), three.substr(0, n)});
    }
    t.push_back({"not BM", with(three, hf::bfType, 'B' | 'A' << 8)});
    t.push_back({"OS/2 info header", with(three, hf::biSize, 12)});
    t.push_back({"info header of 124 bytes", with(three, hf::biSize, 124)});
    t.push_back({"two planes", with(three, hf::biPlanes, 2)});
    t.push_back({"no planes", with(three, hf::biPlanes, 0)});
    t.push_back({"4 bits", with(three, hf::biBitCount, 4)});
    t.push_back({"24 bits", with(three, hf::biBitCount, 24)});
    t.push_back({"declared size too small: short rows", with(three, hf::bfSize, 62 + 5)});
    t.push_back({"declared size too large: read error", with(three, hf::bfSize, 62 + 12 + 4)});
    t.push_back({"declared size below the headers", with(three, hf::bfSize, 20)});
    t.push_back({"declared rows longer than stored", with(three, hf::bfSize, 62 + 3 * 6)});
    t.push_back({"width 2^32 - 1, one row, cut",
                 with(with(randombmp(rng, 4096, 1, density::noise), hf::biWidth, 0xffffffff),
                      hf::bfSize, 0xffffffff)});

    // Colour tables: the count taken as it is, 4 bytes a colour, modulo 65536 when read past,
    // in 32 bits when deducted from the declared size.
    const std::string pixels = randompixels(rng, 40, 6, density::noise);
    for (const std::uint32_t colours : {1u, 3u, 256u, 16383u, 16384u, 16385u}) {
        t.push_back({std::to_string(colours) + " colours", fixture::bmp(40, 6, pixels, colours)});
    }
    const std::string tiny = fixture::bmp(40, 6, pixels);
    t.push_back({"2^30 colours, none stored", with(tiny, hf::biClrUsed, 1u << 30)});
    t.push_back({"2^32 - 1 colours", with(tiny, hf::biClrUsed, 0xffffffff)});
    t.push_back({"16384 colours, none stored", with(tiny, hf::biClrUsed, 16384)});

    // Random bitmaps of every density, narrow and wide, bottom-up and top-down.
    const density kinds[] = {density::noise,   density::sparse, density::dense, density::singles,
                             density::holes,   density::runs,   density::words};
    const char* names[] = {"noise", "sparse", "dense", "single pixels", "single holes", "runs",
                           "whole words"};
    const std::pair<std::int32_t, std::int32_t> shapes[] = {
        {1, 7}, {63, 5}, {64, 4}, {65, -4}, {200, 9}, {1000, 6}, {3001, -3}, {40000, 2}};
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
        for (const auto& [w, h] : shapes) {
            t.push_back({std::string(names[k]) + " " + std::to_string(w) + " x " + std::to_string(h),
                         randombmp(rng, w, h, kinds[k])});
        }
    }
    // Enough text to cross the program's own hand-overs, and rows wider than its read block.
    t.push_back({"noise 1024 x 64", randombmp(rng, 1024, 64, density::noise), true});
    t.push_back({"runs 2,200,001 x 2", randombmp(rng, 2200001, -2, density::runs), true});
    t.push_back({"single pixels 2,200,001 x 2", randombmp(rng, 2200001, 2, density::singles), true});

    // Files cut short: in the colour table, at a row's start, inside a row, one byte short.
    const std::string some = randombmp(rng, 300, 5, density::noise);
    const std::string wide = randombmp(rng, 3000, -3, density::runs);
    for (const std::string* f : {&some, &wide}) {
        const std::size_t stride = ((f == &some ? 300 : 3000) + 31) / 32 * 4;
        for (const std::size_t n : {55ul, 61ul, 62ul, 63ul, 62 + stride - 1, 62 + stride,
                                    62 + stride + 9, 62 + stride + 200, 62 + 2 * stride + 333,
                                    f->size() - 1}) {
            if (n < f->size()) {
                t.push_back({(f == &some ? "300 x 5 cut at " : "3000 x 3 top-down cut at ") +
                                 std::to_string(n),
                             f->substr(0, n)});
            }
        }
    }
    return t;
}

std::string sizename(const rastlin::sizes& s) {
    return "text " + std::to_string(s.text) + ", read " + std::to_string(s.read) +
           (s.bandthreads == 0 ? ""
                               : ", bands of " + std::to_string(s.bandrows) + " rows on " +
                                     std::to_string(s.bandthreads) + " threads");
}

TEST(Model, ConversionsAndTracesMatchTheModel) {
    int failures = 0;
    for (const bitmap& b : bitmaps()) {
        for (const rastlin::settings& set : settings) {
            const model::outcome want =
                model::predict(b.file, set.width, set.level, set.startXloc, set.startYloc);
            for (const rastlin::sizes& size : sizes) {
                for (const bool cuttable : {true, false}) {
                    fixture::bytesource in(b.file);
                    fixture::bytesink out;
                    out.cuttable = cuttable;
                    model::result got = model::said(rastlin::convert(in, out, set, size));
                    got.output = out.text;
                    if (!model::matches(want, got, !cuttable)) {
                        ADD_FAILURE() << b.what << ", " << sizename(size)
                                      << (cuttable ? "" : ", into a pipe") << ":\n"
                                      << model::differences(want, got);
                        ASSERT_LT(++failures, 10);
                    }
                }
                if (&set == &settings[0]) {
                    fixture::bytesource in(b.file);
                    model::runlist runs;
                    const model::result got = model::said(rastlin::trace(in, runs, size));
                    if (!model::tracematches(want, got, runs.runs)) {
                        ADD_FAILURE() << b.what << ", " << sizename(size) << ": trace gives "
                                      << runs.runs.size() << " runs and status " << got.status
                                      << ", the model " << want.runs.size() << " and "
                                      << want.status;
                        ASSERT_LT(++failures, 10);
                    }
                }
            }
            if (b.big) {
                break;
            }
        }
    }
}

TEST(Model, ShapeTracesMatchTheModel) {
    int failures = 0;
    for (const bitmap& b : bitmaps()) {
        const model::outcome want = model::predict(b.file, 1, 0, 0, 0);
        for (const rastlin::sizes& size : sizes) {
            fixture::bytesource in(b.file);
            model::shapelist got;
            const model::result r = model::said(rastlin::traceshapes(in, got, size));
            if (r.status != want.status || r.message != want.message || got.shapes != want.shapes) {
                const auto [x, y] = std::mismatch(want.shapes.begin(), want.shapes.end(),
                                                  got.shapes.begin(), got.shapes.end());
                ADD_FAILURE() << b.what << ", " << sizename(size) << ": " << got.shapes.size()
                              << " shapes and status " << r.status << ", the model "
                              << want.shapes.size() << " and " << want.status
                              << "; first different shape " << x - want.shapes.begin()
                              << ":\n  expected" << (x != want.shapes.end() ? model::text(*x) : " none")
                              << "\n  got     " << (y != got.shapes.end() ? model::text(*y) : " none");
                ASSERT_LT(++failures, 10);
            }
        }
    }
}

// A rectangle's body is kept for the next of its size, and the first of every size is made:
// at a scale of -1 (65535) a pixel is a rectangle of -1 by -1 mils.
TEST(Model, ShapesAtTheSmallestScalesMatchTheModel) {
    const rastlin::design d{rastlin::design::form::lines, {}, {}, false, rastlin::design::art::shapes};
    const model::description shapes{false, {}, "", false, true};
    int failures = 0;
    for (const bitmap& b : bitmaps()) {
        if (b.big) {
            continue;
        }
        for (const std::int16_t width : {-1, 1, -2, 2}) {
            const rastlin::settings set{width, 3, -40, 7};
            const model::outcome want = model::predict(b.file, set.width, set.level,
                                                       set.startXloc, set.startYloc, shapes);
            fixture::bytesource in(b.file);
            fixture::bytesink out;
            model::result got = model::said(rastlin::convert(in, out, set, d));
            got.output = out.text;
            if (!model::matches(want, got, false)) {
                ADD_FAILURE() << b.what << ", scale " << width << ":\n"
                              << model::differences(want, got);
                ASSERT_LT(++failures, 10);
            }
        }
    }
}

namespace {

const rastlin::drawing more[] = {{21, 14}, {-3, 32767}};
const rastlin::drawing narrow[] = {{21, 14}, {26, 9}}; // under the scale of 10
// Copper's edges: 0 and 21 are not copper, 1 and 20 are.
const rastlin::drawing edges[] = {{1, 14}, {21, 16}, {20, 3}, {0, 5}};

// A design as the library takes it and as the model describes it.
struct form {
    const char* what;
    rastlin::design d;
    model::description m;
};

// Both forms, several drawings, copper as copper, shapes, and drawings under the scale.
std::vector<form> forms() {
    constexpr auto shapes = rastlin::design::art::shapes;
    const std::vector<std::pair<std::int64_t, std::int64_t>> edgepairs = {
        {1, 14}, {21, 16}, {20, 3}, {0, 5}};
    return {
        {"three drawings",
         {rastlin::design::form::lines, more, {}},
         {false, {{21, 14}, {-3, 32767}}, ""}},
        {"a part", {rastlin::design::form::part, {}, "logo v2"}, {true, {}, "logo v2"}},
        {"a part of three drawings",
         {rastlin::design::form::part, more, "Ωmega"},
         {true, {{21, 14}, {-3, 32767}}, "Ωmega"}},
        {"copper as copper",
         {rastlin::design::form::lines, edges, {}, true},
         {false, edgepairs, "", true}},
        {"a part with copper as copper",
         {rastlin::design::form::part, edges, "cu", true},
         {true, edgepairs, "cu", true}},
        {"shapes", {rastlin::design::form::lines, {}, {}, false, shapes}, {false, {}, "", false, true}},
        {"shapes in three drawings", {rastlin::design::form::lines, more, {}, false, shapes},
         {false, {{21, 14}, {-3, 32767}}, "", false, true}},
        {"a part of shapes in three drawings", {rastlin::design::form::part, more, "S", false, shapes},
         {true, {{21, 14}, {-3, 32767}}, "S", false, true}},
        {"strokes narrower than the scale", {rastlin::design::form::lines, narrow, {}},
         {false, {{21, 14}, {26, 9}}, ""}},
        {"shapes narrower than the scale", {rastlin::design::form::lines, narrow, {}, false, shapes},
         {false, {{21, 14}, {26, 9}}, "", false, true}},
    };
}

// One conversion held to the model, into a file and into a pipe: the differences, each a
// failure added.
int differences(const bitmap& b, const form& f, const rastlin::settings& set,
                const rastlin::sizes& size, const model::outcome& want) {
    int n = 0;
    for (const bool cuttable : {true, false}) {
        fixture::bytesource in(b.file);
        fixture::bytesink out;
        out.cuttable = cuttable;
        model::result got = model::said(rastlin::convert(in, out, set, f.d, size));
        got.output = out.text;
        if (!model::matches(want, got, !cuttable)) {
            ADD_FAILURE() << b.what << ", " << f.what << ", " << sizename(size)
                          << (cuttable ? "" : ", into a pipe") << ":\n"
                          << model::differences(want, got);
            ++n;
        }
    }
    return n;
}

} // namespace

TEST(Model, BothFormsAndSeveralDrawingsMatchTheModel) {
    int failures = 0;
    for (const bitmap& b : bitmaps()) {
        if (b.big) {
            continue;
        }
        for (const form& f : forms()) {
            for (const rastlin::settings& set : {settings[1], settings[2]}) {
                const model::outcome want = model::predict(b.file, set.width, set.level,
                                                           set.startXloc, set.startYloc, f.m);
                for (const rastlin::sizes& size : {sizes[0], sizes[1], sizes[3]}) {
                    failures += differences(b, f, set, size, want);
                    ASSERT_LT(failures, 10);
                }
            }
        }
    }
}

} // namespace

namespace {

// Taller bitmaps for bands: regions inside a band, crossing one edge or several, a frame open
// to the last row, holes with islands, and files cut inside a band.
std::vector<bitmap> tallbitmaps() {
    std::mt19937_64 rng(31);
    std::vector<bitmap> t;
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{37, 150}, {130, -97}, {300, 64}};
    const density kinds[] = {density::noise, density::sparse, density::dense, density::holes,
                             density::runs};
    const char* names[] = {"noise", "sparse", "dense", "single holes", "runs"};
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
        for (const auto& [w, h] : sizes) {
            t.push_back(
                {std::string(names[k]) + " " + std::to_string(w) + " x " + std::to_string(h),
                 randombmp(rng, w, h, kinds[k])});
        }
    }
    // Noise in a frame, and rings round rings: shapes in holes in shapes, across bands.
    const std::uint64_t n = 90;
    const std::uint64_t stride = (n + 31) / 32 * 4;
    std::string framed = randompixels(rng, n, n, density::noise);
    std::string rings(stride * n, '\0');
    for (std::uint64_t y = 0; y < n; ++y) {
        for (std::uint64_t x = 0; x < n; ++x) {
            const std::uint64_t d = std::min({x, y, n - 1 - x, n - 1 - y});
            const auto bit = static_cast<char>(0x80 >> (x % 8));
            if (d == 0) {
                framed[y * stride + x / 8] = static_cast<char>(framed[y * stride + x / 8] | bit);
            }
            if (d % 4 < 2) {
                rings[y * stride + x / 8] = static_cast<char>(rings[y * stride + x / 8] | bit);
            }
        }
    }
    t.push_back({"noise in a frame", fixture::bmp(n, n, framed)});
    t.push_back(
        {"rings round rings, top-down", fixture::bmp(n, -static_cast<std::int32_t>(n), rings)});
    // Noise first, so that bands begin, then one region of thousands of holes across them
    // all: a shape of many parts' text.
    const std::uint64_t fw = 300, fh = 160, fstride = (fw + 31) / 32 * 4;
    std::string field = randompixels(rng, fw, fh, density::noise);
    for (std::uint64_t y = 40; y < fh; ++y) {
        for (std::uint64_t x = 0; x < fw; ++x) {
            const bool clear = (x % 3 == 1 && y % 3 == 1) || rng() % 20 == 0;
            const auto bit = static_cast<char>(0x80 >> (x % 8));
            char& c = field[y * fstride + x / 8];
            c = static_cast<char>(clear ? c & ~bit : c | bit);
        }
    }
    t.push_back({"noise, then a field of holes", fixture::bmp(fw, fh, field)});
    const std::string cut = randombmp(rng, 200, 120, density::noise);
    for (const std::size_t row : {1u, 7u, 50u, 119u}) {
        t.push_back({"noise 200 x 120 cut in row " + std::to_string(row),
                     cut.substr(0, 62 + row * 28 + 5)});
    }
    return t;
}

} // namespace

// Bands traced on threads of their own give the design one pass gives, in every form, at
// band edges anywhere, into a file and into a pipe, and after a short file.
TEST(Model, BandsMatchTheModel) {
    // Bands of 2 rows have no inside but at the bitmap's own edges.
    const rastlin::sizes banded[] = {
        {4096, 8, SIZE_MAX, 2, 2},
        {4096, 200, SIZE_MAX, 3, 3},
        {8192, 1 << 18, SIZE_MAX, 7, 2},
        {65536, 64, SIZE_MAX, 16, 4},
        // Small buffers, so that a large shape is formatted in many parts on the threads.
        {4096, 64, SIZE_MAX, 16, 3},
    };
    const rastlin::settings set = settings[1];
    int failures = 0;
    for (const bitmap& b : tallbitmaps()) {
        for (const form& f : forms()) {
            if (!f.m.shapes) {
                continue;
            }
            const model::outcome want = model::predict(b.file, set.width, set.level,
                                                       set.startXloc, set.startYloc, f.m);
            for (const rastlin::sizes& size : banded) {
                failures += differences(b, f, set, size, want);
                ASSERT_LT(failures, 10);
            }
        }
    }
}
