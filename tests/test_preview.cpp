#include "failure.h"
#include "fixture.h"
#include "padsparse.h"
#include "preview.h"
#include "cli.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>

namespace {

struct stroke {
    std::int64_t x1, y1, x2, y2, width;
    bool operator==(const stroke&) const = default;
};

std::vector<stroke> strokes(const std::string& svg) {
    const std::regex line(
        R"re(<line x1="(-?\d+)" y1="(-?\d+)" x2="(-?\d+)" y2="(-?\d+)" stroke-width="(\d+)"/>)re");
    std::vector<stroke> s;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), line); it != std::sregex_iterator();
         ++it) {
        const auto& m = *it;
        s.push_back({std::stoll(m[1]), std::stoll(m[2]), std::stoll(m[3]), std::stoll(m[4]),
                     std::stoll(m[5])});
    }
    return s;
}

// Runs rastlin-preview in process on `design`; returns status, error text and the SVG.
struct previewed {
    int status;
    std::string err, svg;
};

previewed runpreview(const std::string& design) {
    fixture::scratch dir;
    fixture::writefile(dir / "d.asc", design);
    const std::string in = (dir / "d.asc").string(), out = (dir / "p.svg").string();
    const char* argv[] = {"rastlin-preview", in.c_str(), out.c_str()};
    std::ostringstream err;
    const int st = rastlin::preview(3, argv, err);
    std::string e = err.str();
    // Name the file as the tests do, without the scratch folder.
    for (std::size_t at; (at = e.find(in)) != std::string::npos;) {
        e.replace(at, in.size(), "d.asc");
    }
    return {st, e, std::filesystem::exists(out) ? fixture::readfile(out) : ""};
}

TEST(Preview, OneStrokePerItem) {
    std::mt19937_64 rng(5);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<std::string> rows(1 + rng() % 20, std::string(1 + rng() % 70, '.'));
        for (auto& r : rows) {
            for (auto& p : r) {
                p = rng() % 2 ? '#' : '.';
            }
        }
        fixture::scratch dir;
        fixture::writefile(dir / "in.bmp", fixture::bmp(rows));
        const std::string in = (dir / "in.bmp").string(), out = (dir / "out.asc").string();
        const int scale = 1 + trial, x0 = trial * 37 - 300, y0 = 200 - trial * 53;
        const std::string s = std::to_string(scale), xs = std::to_string(x0),
                          ys = std::to_string(y0);
        const char* argv[] = {"rastlin", in.c_str(), out.c_str(), s.c_str(),
                              "26",      xs.c_str(), ys.c_str()};
        std::ostringstream console;
        ASSERT_EQ(rastlin::run(7, argv, console), 0);
        const std::string design = fixture::readfile(out);

        std::vector<stroke> expected;
        for (const auto& it : padsparse::parse(design).items) {
            expected.push_back({it.xloc, -it.yloc, it.xloc + it.endx, -it.yloc, it.width});
        }
        const previewed p = runpreview(design);
        ASSERT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(strokes(p.svg), expected);
        EXPECT_NE(p.svg.find("stroke-linecap=\"round\""), std::string::npos);
        EXPECT_EQ(p.svg.substr(p.svg.size() - 7), "</svg>\n");
    }
}

TEST(Preview, PolylinesAndEmptyDesigns) {
    const std::string head = "!PADS-POWERPCB-V2.1-MILS! DESIGN DATABASE ASCII FILE 1.0\n*LINES*\n";
    const previewed empty = runpreview(head + "*END*\n");
    ASSERT_EQ(empty.status, 0) << empty.err;
    EXPECT_TRUE(strokes(empty.svg).empty());
    EXPECT_NE(empty.svg.find("<rect"), std::string::npos);

    const previewed poly = runpreview(head + "A LINES 10 20 1\nCLOSED 3 5 1\n0 0\n10 0\n10 10\n"
                                             "*END*\n");
    ASSERT_EQ(poly.status, 0) << poly.err;
    EXPECT_NE(poly.svg.find("<polygon points=\"10,-20 20,-20 20,-30\" stroke-width=\"5\"/>"),
              std::string::npos)
        << poly.svg;
}

TEST(Preview, RefusesWhatItCannotRead) {
    const std::string head = "!PADS-POWERPCB-V2.1-MILS! DESIGN DATABASE ASCII FILE 1.0\n*LINES*\n";
    const std::string item = "Q LINES 0 0 1\nOPEN 2 10 1\n0 0\n5 0\n";
    const struct {
        std::string design, error;
    } cases[] = {
        {"", "d.asc:0: not a PADS ASCII file"},
        {"hello\n", "d.asc:1: not a PADS ASCII file"},
        {head + item, "d.asc:6: no *END* line: the design is incomplete"},
        {head + "Q LINES 0 0 1\nOPEN 2 10 1\n0 0\n",
         "d.asc:5: file ends where a corner was expected"},
        {head + "Q LINES 0 x 1\n*END*\n", "d.asc:3: bad YLOC 'x'"},
        {head + "Q LINES 0 0\n*END*\n", "d.asc:3: expected an item: NAME TYPE XLOC YLOC PIECES"},
        {head + "Q LINES 0 0 1\nARC 2 10 1\n", "d.asc:4: unsupported piece type 'ARC'"},
        {head + "Q LINES 0 0 1\nOPEN 1 10 1\n", "d.asc:4: a piece needs at least two corners"},
        {head + "Q LINES 0 0 1\nOPEN 2 10 1\n0 0 90 180\n", "d.asc:5: expected a corner: X Y"},
        {head + "Q LINES 0 0 1 2\n", "d.asc:3: texts in line items are not supported"},
        {head + "*PART*\n", "d.asc:3: unsupported section *PART*"},
        {"!PADS-POWERPCB-V2.1-MILS!\nQ LINES 0 0 0\n", "d.asc:2: item outside the LINES section"},
        {head + "Q LINES 99999999999999999999 0 1\n", "d.asc:3: bad XLOC '99999999999999999999'"},
        {head + "Q LINES 2000000000000000000 0 1\n",
         "d.asc:3: XLOC out of range '2000000000000000000'"},
    };
    for (const auto& c : cases) {
        const previewed p = runpreview(c.design);
        EXPECT_EQ(p.status, 1) << c.error;
        EXPECT_EQ(p.err, "rastlin-preview: " + c.error + "\n");
    }
}

TEST(Preview, UsageAndFiles) {
    std::ostringstream err;
    const char* none[] = {"rastlin-preview"};
    EXPECT_EQ(rastlin::preview(1, none, err), 2);
    EXPECT_EQ(err.str(), "Usage: rastlin-preview DESIGN.asc PREVIEW.svg\n");

    fixture::scratch dir;
    const std::string missing = (dir / "none.asc").string(), out = (dir / "p.svg").string();
    const char* argv[] = {"rastlin-preview", missing.c_str(), out.c_str()};
    std::ostringstream err2;
    EXPECT_EQ(rastlin::preview(3, argv, err2), 1);
    EXPECT_EQ(err2.str(), "rastlin-preview: " + missing + ": cannot open for reading\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Preview, BundledPreviewIsCurrent) {
    // The README shows examples/logo.svg: it must be what the programs make today.
    fixture::scratch dir;
    const std::string out = (dir / "logo.asc").string();
    const char* argv[] = {"rastlin", RASTLIN_EXAMPLE, out.c_str(), "10", "26", "0", "0"};
    std::ostringstream console;
    ASSERT_EQ(rastlin::run(7, argv, console), 0);
    EXPECT_EQ(runpreview(fixture::readfile(out)).svg,
              fixture::readfile(std::filesystem::path(RASTLIN_EXAMPLE).replace_extension(".svg")));
}

} // namespace
