// Loads the converter's output into pcb-rnd, an independent PADS ASCII reader, saves the
// board in pcb-rnd's own text format and checks that every item arrived as a line with
// the expected end points and thickness.
#include "fixture.h"
#include "padsparse.h"
#include "cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct line {
    double x1, y1, x2, y2, thickness; // mils
    long loc;                         // line of the design file it came from
};

// "20.0mil", "1.731in", "11.049393mm", "0.0" (nanometres) to mils.
double mils(const std::string& v) {
    std::size_t end = 0;
    const double x = std::stod(v, &end);
    const std::string unit = v.substr(end);
    if (unit == "mil") {
        return x;
    }
    if (unit == "in") {
        return x * 1000;
    }
    if (unit == "mm") {
        return x / 0.0254;
    }
    if (unit == "um") {
        return x / 25.4;
    }
    if (unit.empty() || unit == "nm") {
        return x / 25400;
    }
    ADD_FAILURE() << "unknown unit in " << v;
    return NAN;
}

std::vector<line> boardlines(const std::string& board) {
    const std::regex coords(
        R"(x1=([^;]+); y1=([^;]+); x2=([^;]+); y2=([^;]+); thickness=([^;]+);)");
    const std::regex loc(R"(io_pads_loc_line=(\d+))");
    std::vector<line> lines;
    std::istringstream in(board);
    std::string text;
    // The board's own font follows the layers, drawn with lines of its own.
    while (std::getline(in, text) && text.find("ha:font {") == std::string::npos) {
        std::smatch m;
        if (std::regex_search(text, m, coords)) {
            lines.push_back({mils(m[1]), mils(m[2]), mils(m[3]), mils(m[4]), mils(m[5]), -1});
        } else if (std::regex_search(text, m, loc) && !lines.empty()) {
            lines.back().loc = std::stol(m[1]);
        }
    }
    return lines;
}

const char* const nopcbrnd =
    "pcb-rnd is not installed: apt-get install -y --no-install-recommends pcb-rnd";

bool havepcbrnd() {
    return std::system("command -v pcb-rnd >/dev/null 2>&1") == 0;
}

// Converts `bitmap`, loads the design into pcb-rnd and compares what it holds.
void roundtrip(const std::string& bitmap, int scale, int x0, int y0) {
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", bitmap);
    const std::string in = (dir / "in.bmp").string(), out = (dir / "design.asc").string();
    const std::string s = std::to_string(scale), xs = std::to_string(x0), ys = std::to_string(y0);
    const char* argv[] = {"rastlin", in.c_str(), out.c_str(), s.c_str(),
                          "1",       xs.c_str(), ys.c_str()};
    std::ostringstream console;
    ASSERT_EQ(rastlin::cli::run(7, argv, console), 0);
    const auto items = padsparse::parse(fixture::readfile(out)).items;
    ASSERT_FALSE(items.empty());

    const std::string cmd = "cd '" + dir.dir.string() +
                            "' && printf 'SaveTo(LayoutAs, \"board.lht\", \"lihata board v6\")\\n"
                            "Quit()\\n' | pcb-rnd --gui batch design.asc >pcb-rnd.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << fixture::readfile(dir / "pcb-rnd.log");
    const auto lines = boardlines(fixture::readfile(dir / "board.lht"));
    ASSERT_EQ(lines.size(), items.size()) << fixture::readfile(dir / "pcb-rnd.log");

    // pcb-rnd mirrors Y about an origin of its own and may shift X: both offsets come from
    // the first item and must hold for every other.
    std::vector<const line*> byitem(items.size(), nullptr);
    for (const auto& l : lines) {
        // An item's second corner is its fourth line; the prologue has eight.
        ASSERT_EQ((l.loc - 12) % 4, 0) << l.loc;
        const auto k = static_cast<std::size_t>((l.loc - 12) / 4);
        ASSERT_LT(k, items.size());
        ASSERT_EQ(byitem[k], nullptr) << "two lines for item " << k;
        byitem[k] = &l;
    }
    const double ox = byitem[0]->x1 - items[0].xloc, oy = byitem[0]->y1 + items[0].yloc;
    constexpr double eps = 1e-3;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const auto& it = items[k];
        const line& l = *byitem[k];
        EXPECT_NEAR(l.x1, it.xloc + ox, eps) << "item " << k;
        EXPECT_NEAR(l.x2, it.xloc + it.endx + ox, eps) << "item " << k;
        EXPECT_NEAR(l.y1, oy - it.yloc, eps) << "item " << k;
        EXPECT_NEAR(l.y2, oy - it.yloc, eps) << "item " << k;
        EXPECT_NEAR(l.thickness, scale, eps) << "item " << k;
    }
}

// What pcb-rnd reads from a design: its drawn lines (a subcircuit's own marks of origin
// and axes left out), the subcircuits' count, and its log.
struct reading {
    std::vector<line> lines;
    int subcircuits = 0;
    std::string log;
};

reading pcbrnd(const fs::path& design) {
    const fs::path dir = design.parent_path();
    const std::string cmd = "cd '" + dir.string() +
                            "' && printf 'SaveTo(LayoutAs, \"read.lht\", \"lihata board v6\")\\n"
                            "Quit()\\n' | pcb-rnd --gui batch '" +
                            design.filename().string() + "' >read.log 2>&1";
    reading r;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    r.log = fixture::readfile(dir / "read.log");
    const std::string board = fixture::readfile(dir / "read.lht");
    for (std::size_t at = 0; (at = board.find("ha:subc.", at)) != std::string::npos; ++at) {
        ++r.subcircuits;
    }
    // The marks are the lines followed by a subc-role attribute.
    std::string plain;
    std::istringstream in(board);
    std::vector<std::string> kept;
    for (std::string text; std::getline(in, text);) {
        if (text.find("subc-role=") != std::string::npos) {
            for (auto i = kept.rbegin(); i != kept.rend(); ++i) {
                if (i->find("x1=") != std::string::npos) {
                    i->clear();
                    break;
                }
            }
        }
        kept.push_back(text);
    }
    for (const auto& k : kept) {
        plain += k + '\n';
    }
    r.lines = boardlines(plain);
    return r;
}

// Sorted end points and thickness, Y moved by `dy`.
std::vector<std::array<double, 5>> geometry(const std::vector<line>& lines, double dy) {
    std::vector<std::array<double, 5>> g;
    for (const auto& l : lines) {
        g.push_back({std::round(l.y1 + dy), std::round(l.x1), std::round(l.x2),
                     std::round(l.y2 + dy), std::round(l.thickness)});
    }
    std::sort(g.begin(), g.end());
    return g;
}

TEST(PcbRnd, APartDrawsWhatTheLinesDraw) {
    if (!havepcbrnd()) {
        GTEST_SKIP() << nopcbrnd;
    }
    std::mt19937_64 rng(11);
    std::vector<std::string> noise(25, std::string(60, '.'));
    for (auto& r : noise) {
        for (auto& p : r) {
            p = rng() % 3 == 0 ? '#' : '.';
        }
    }
    const std::pair<const char*, std::string> images[] = {
        {"the bundled example", fixture::readfile(RASTLIN_EXAMPLE)},
        {"noise", fixture::bmp(noise, true)},
    };
    for (const auto& [what, bitmap] : images) {
        SCOPED_TRACE(what);
        fixture::scratch dir;
        fixture::writefile(dir / "in.bmp", bitmap);
        const std::string in = (dir / "in.bmp").string();
        fs::create_directory(dir / "lines");
        fs::create_directory(dir / "part");
        const std::string lines = (dir / "lines" / "d.asc").string(),
                          part = (dir / "part" / "d.asc").string();
        std::ostringstream console;
        const char* a[] = {"rastlin", "--level", "21:14", in.c_str(), lines.c_str(),
                           "10",      "1",       "1000",  "-500"};
        ASSERT_EQ(rastlin::cli::run(9, a, console), 0);
        const char* b[] = {"rastlin",   "--part", "--level", "21:14", in.c_str(),
                           part.c_str(), "10",     "1",       "1000",  "-500"};
        ASSERT_EQ(rastlin::cli::run(10, b, console), 0);

        const reading loose = pcbrnd(lines), placed = pcbrnd(part);
        EXPECT_EQ(placed.subcircuits, 1) << placed.log;
        EXPECT_EQ(placed.log.find("E:"), std::string::npos) << placed.log;
        EXPECT_EQ(loose.subcircuits, 0);
        ASSERT_EQ(placed.lines.size(), loose.lines.size()) << placed.log;
        ASSERT_FALSE(placed.lines.empty());
        // X exactly; Y as the part has it, where pcb-rnd moves loose lines by one shift
        // of its own (the Y of the lowest line in each).
        double ylow = -INFINITY, yplaced = -INFINITY;
        for (const auto& l : loose.lines) {
            ylow = std::max(ylow, l.y1);
        }
        for (const auto& l : placed.lines) {
            yplaced = std::max(yplaced, l.y1);
        }
        EXPECT_NEAR(yplaced, 500, 1e-3); // the bottom row at the part's place, Y mirrored
        EXPECT_EQ(geometry(placed.lines, 0), geometry(loose.lines, yplaced - ylow));

        // A second part of the same type, as a designer copies the part's line, reads too:
        // its line ends where readers of this version look for the next word.
        std::string text = fixture::readfile(part);
        const std::string line = "D D 1000 -500 0 U N 0\n";
        const std::size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos);
        text.insert(at + line.size(), "D2 D 3000 -500 90 U M 0\n");
        fixture::writefile(part, text);
        EXPECT_EQ(pcbrnd(part).subcircuits, 2);
    }
}

TEST(PcbRnd, ReadsTheBundledExample) {
    if (!havepcbrnd()) {
        GTEST_SKIP() << nopcbrnd;
    }
    roundtrip(fixture::readfile(RASTLIN_EXAMPLE), 10, 0, 0);
}

TEST(PcbRnd, ReadsGeneratedImages) {
    if (!havepcbrnd()) {
        GTEST_SKIP() << nopcbrnd;
    }
    std::mt19937_64 rng(7);
    const struct {
        int scale, x0, y0;
        bool topdown;
    } cases[] = {{1, 0, 0, false}, {8, 500, -300, true}, {25, -1000, 2000, false}};
    for (const auto& c : cases) {
        std::vector<std::string> rows(1 + rng() % 30);
        const std::size_t width = 1 + rng() % 90;
        for (auto& r : rows) {
            r.resize(width);
            for (auto& p : r) {
                p = rng() % 3 == 0 ? '#' : '.';
            }
        }
        SCOPED_TRACE("scale " + std::to_string(c.scale));
        roundtrip(fixture::bmp(rows, c.topdown), c.scale, c.x0, c.y0);
    }
}

} // namespace
