// The design's two forms and its drawings through the library's face: the exact text of a
// part and of several levels, the part's name, and what each failure leaves.
#include "designtext.h"
#include "fixture.h"
#include "memio.h"
#include "padsparse.h"
#include "rastlin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rastlin;

namespace {

// What one conversion gives: the fault it returned and the text the sink held at that moment, so a
// failure can be judged by what it left behind as well as by its code.
struct outcome {
    fault f;
    std::string text;
};

// `out` is taken by value: the caller's sink stays as it was, and a test can pass one set up in
// advance, such as one that can't be rewritten. The text is read back whatever the fault.
outcome converted(const std::string& bitmap, const settings& s, const design& d,
                  fixture::bytesink out = {}) {
    fixture::bytesource in(bitmap);
    // Limits far below a design's size, so the tests that go through here also cross buffer
    // boundaries; the bitmap comes in 8 bytes at a time.
    const fault f = convert(in, out, s, d, {.text = 4096, .read = 8});
    return {f, out.text};
}

// The worked example's row, pixels 0, 1 and 15 of 16 set, as row 0 (the bottom row, first
// in the file), and above it a row with pixel 3 alone.
const std::string example = fixture::bmp({"##.............#", "...#............"});
// In order: width 10, which is also the step from pixel to pixel, level 26, and the origin 100,
// 50. Pixel 15 of row 0 therefore lies at x = 100 + 15 * 10 = 250.
const settings exset{10, 26, 100, 50};

using fixture::decalheader;
using fixture::parttail;

// Passing a default `design{}` must change nothing against leaving it out. Each conversion has its
// own source and sink, so neither sees what the other read or wrote.
TEST(Design, OneDrawingInTheLinesFormIsTheSixArgumentDesign) {
    fixture::bytesource a(example), b(example);
    fixture::bytesink plain, described;
    ASSERT_EQ(convert(a, plain, exset), fault::none);
    ASSERT_EQ(convert(b, described, exset, design{}), fault::none);
    EXPECT_EQ(described.text, plain.text);
}

// The settings' own width and level make the first drawing and `more` follows in its order; the
// item number runs on through all drawings of a run before the next run starts.
TEST(Design, EveryDrawingAnItemOfTheSameRunNumberedOn) {
    const drawing more[] = {{21, 14}, {1, 10}};
    const outcome r = converted(example, exset, {design::form::lines, more, {}});
    ASSERT_EQ(r.f, fault::none);
    const auto items = padsparse::parse(r.text).items;
    // Runs in order: (0, 2) and (15, 1) on row 0, (3, 1) on row 1; three drawings each.
    const std::int64_t levels[] = {26, 21, 1}, widths[] = {10, 14, 10};
    // A run of n pixels ends at (n - 1) * 10 + 1, so two pixels give 11 and one gives 1; row 1
    // lies one step up, at y = 60.
    const std::int64_t xs[] = {100, 250, 130}, ys[] = {50, 50, 60}, ends[] = {11, 1, 1};
    ASSERT_EQ(items.size(), 9u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // i / 3 picks the run and i % 3 the drawing: item 4 is run 1 with drawing 1, at 250, 50
        // with width 14 on level 21.
        EXPECT_EQ(items[i], (padsparse::item{i, xs[i / 3], ys[i / 3], widths[i % 3],
                                             levels[i % 3], ends[i / 3]}))
            << i;
    }
}

// Pieces are placed relative to the part, so pixel 15 starts at 150 and not at 250; the origin
// 100, 50 appears only in the part's tail. Three runs by two drawings make the count 6.
TEST(Design, OnePartExactly) {
    const drawing more[] = {{21, 14}};
    const outcome r = converted(example, exset, {design::form::part, more, "logo"});
    ASSERT_EQ(r.f, fault::none);
    EXPECT_EQ(r.text, fixture::partprologue + decalheader("LOGO", "6") +
                          "OPEN   2   10  26\n0 0\n11 0\n"
                          "OPEN   2   14  21\n0 0\n11 0\n"
                          "OPEN   2   10  26\n150 0\n151 0\n"
                          "OPEN   2   14  21\n150 0\n151 0\n"
                          "OPEN   2   10  26\n30 10\n31 10\n"
                          "OPEN   2   14  21\n30 10\n31 10\n" +
                          fixture::decalend + parttail("LOGO", 100, 50) + fixture::trailer);
}

TEST(Design, CopperLevelsAsCopperWhenAsked) {
    // Levels 1 to 20 are copper; 0, 21 and beyond, and negative ones, are not.
    const drawing more[] = {{20, 6}, {21, 14}, {0, 3}, {-1, 2}};
    // Level 1, the lowest copper level, comes from the settings and 20, the highest, from `more`,
    // so the flag has to reach both kinds of drawing.
    const settings cu{10, 1, 100, 50};
    const std::string row = fixture::bmp({"#"});
    const std::pair<long long, long long> drawn[] = {{1, 10}, {20, 6}, {21, 14}, {0, 3}, {-1, 2}};
    for (const bool copper : {false, true}) {
        SCOPED_TRACE(copper ? "as copper" : "as 2D lines");
        const outcome lines = converted(row, cu, {design::form::lines, more, {}, copper});
        const outcome part = converted(row, cu, {design::form::part, more, "cu", copper});
        ASSERT_EQ(lines.f, fault::none);
        ASSERT_EQ(part.f, fault::none);
        std::string items, pieces;
        std::uint64_t k = 0;
        for (const auto& [level, width] : drawn) {
            const bool c = copper && level >= 1 && level <= 20;
            items += padsparse::text({k++, 100, 50, width, level, 1, c});
            pieces += fixture::piecetext(width, level, 0, 0, 1, c);
        }
        EXPECT_EQ(lines.text, fixture::prologue + items + fixture::trailer);
        EXPECT_EQ(part.text, fixture::partprologue + decalheader("CU", "5") + pieces +
                                 fixture::decalend + parttail("CU", 100, 50) + fixture::trailer);
    }
    // The six arguments' design stays 2D lines on a copper level.
    fixture::bytesource in(row);
    // This call has no design and so no copper flag to give; the item expected on level 1 leaves
    // its copper member at the default.
    fixture::bytesink plain;
    ASSERT_EQ(convert(in, plain, cu), fault::none);
    EXPECT_EQ(plain.text,
              fixture::prologue + padsparse::text({0, 100, 50, 10, 1, 1}) + fixture::trailer);
}

// An empty bitmap is no failure: the decal is still written, with the count 0 and no pieces, and
// the negative origin goes into the tail unchanged.
TEST(Design, APartWithNothingSetHasNoPieces) {
    const outcome r = converted(fixture::bmp({"....", "...."}), {5, 1, -7, -9},
                                {design::form::part, {}, "blank"});
    ASSERT_EQ(r.f, fault::none);
    EXPECT_EQ(r.text, fixture::partprologue + decalheader("BLANK", "0") + fixture::decalend +
                          parttail("BLANK", -7, -9) + fixture::trailer);
}

// Letters become capitals, anything but letters, digits and underscores becomes an underscore, the
// result is cut to 16 characters, and an empty name gets a default. A letter such as ö gives one
// underscore, however many bytes it takes.
TEST(Design, PartNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"logo", "LOGO"},
        {"My Logo-v2", "MY_LOGO_V2"},
        {"ABC_123", "ABC_123"},
        {"a.really.long.name.indeed", "A_REALLY_LONG_NA"},
        {"0123456789abcdefXYZ", "0123456789ABCDEF"},
        {"Größe", "GR__E"},
        {"", "RASTLIN"},
    };
    for (const auto& [given, want] : cases) {
        EXPECT_EQ(partname(given), want) << given;
    }
}

// The count is filled in last, so these failures leave it blank. The header is already out when
// short rows are found, while a file that is no bitmap leaves the output empty.
TEST(Design, WhatEachFailureLeavesInThePartForm) {
    const design part{design::form::part, {}, "p"};
    const std::string beginning = fixture::partprologue + decalheader("P", "");
    const std::string piece0 = "OPEN   2   10  26\n0 0\n11 0\nOPEN   2   10  26\n150 0\n151 0\n";
    std::string narrow = example;
    fixture::set(narrow, fixture::hf::biWidth, 40); // 5 bytes a row, rows of 4
    struct tc {
        const char* what;
        std::string bitmap;
        fault f;
        std::string text;
    };
    // A row counts only when all its 4 bytes arrive: with the last 2 missing, row 0's pieces stand
    // but row 1 gives none. 62 bytes are the two headers, 14 and 40, and a palette of 8.
    const tc cases[] = {
        {"not a bitmap", "hello", fault::notwindows, ""},
        {"rows too short", narrow, fault::shortrows, beginning},
        {"cut inside the second row", example.substr(0, example.size() - 2), fault::readerror,
         beginning + piece0},
        {"cut before the rows", example.substr(0, 62), fault::readerror, beginning},
    };
    for (const tc& c : cases) {
        const outcome r = converted(c.bitmap, exset, part);
        EXPECT_EQ(r.f, c.f) << c.what;
        EXPECT_EQ(r.text, c.text) << c.what;
    }
}

TEST(Design, ACountThatCannotBeFilledInIsAWriteError) {
    fixture::bytesink pipe;
    pipe.rewritable = false;
    const design part{design::form::part, {}, "p"};
    const outcome r = converted(example, exset, part, pipe);
    EXPECT_EQ(r.f, fault::writeerror);
    // The decal whole but for its count, and nothing after it: no part, no trailer, so
    // that no reader takes it for a whole design.
    const outcome whole = converted(example, exset, part);
    ASSERT_EQ(whole.f, fault::none);
    // The expected text is the whole design up to the decal's end, with the 21 characters of the
    // count's field turned back to blanks.
    const std::size_t at = fixture::countat("P");
    const std::size_t end = whole.text.find(fixture::decalend) + fixture::decalend.size();
    EXPECT_EQ(r.text, whole.text.substr(0, at) + std::string(21, ' ') +
                          whole.text.substr(at + 21, end - at - 21));
}

TEST(Design, PartsAndDrawingsThroughSmallBuffers) {
    // Many runs and drawings: the items cross every hand-over between buffers, and the
    // count is filled in where the header went, wherever the writes stood.
    std::vector<std::string> rows(60, std::string(300, '.'));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        // Each row starts at 0, 1 or 2 and sets every third pixel, so no two touch: 100 runs of
        // one pixel in each of the 60 rows.
        for (std::size_t x = y % 3; x < 300; x += 3) {
            rows[y][x] = '#';
        }
    }
    const std::string bitmap = fixture::bmp(rows);
    const drawing more[] = {{21, 14}, {26, 5}};
    for (const auto shape : {design::form::lines, design::form::part}) {
        const design d{shape, more, "dense"};
        fixture::bytesource a(bitmap), b(bitmap);
        fixture::bytesink small, large;
        ASSERT_EQ(convert(a, small, exset, d, {.text = 4096, .read = 8}), fault::none);
        ASSERT_EQ(convert(b, large, exset, d), fault::none);
        // Compared as a plain truth value, since EXPECT_EQ would print both long texts on a
        // failure.
        EXPECT_TRUE(small.text == large.text);
        // Over 24 times the small text buffer, so many hand-overs did take place.
        EXPECT_GT(small.text.size(), 100000u);
    }
    fixture::bytesource in(bitmap);
    fixture::bytesink out;
    ASSERT_EQ(convert(in, out, exset, {design::form::part, more, "dense"}), fault::none);
    // 60 rows of 100 runs in three drawings, the settings' own and two more, make 18000 pieces.
    EXPECT_NE(out.text.find(decalheader("DENSE", std::to_string(3 * 60 * 100))), std::string::npos);
}

} // namespace
