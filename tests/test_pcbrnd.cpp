// Loads the converter's output into pcb-rnd, an independent PADS ASCII reader, saves the
// board in pcb-rnd's own text format and checks that every item arrived as a line with
// the expected end points and thickness.
#include "fixture.h"
#include "model.h"
#include "padsparse.h"
#include "cli.h"

#include <gtest/gtest.h>

#if __has_include(<stb/stb_image.h>)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define HAVE_STB 1
#endif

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
// and axes left out) with the layer each is on, the subcircuits' count, and its log.
struct reading {
    std::vector<line> lines;
    std::vector<std::string> layers; // of each line
    int subcircuits = 0;
    std::string log;
};

// The layers the test's layer data names, which pcb-rnd keeps by these names.
const char* const layernames[] = {"top",        "bottom",  "topmask",
                                  "bottommask", "topsilk", "bottomsilk"};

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
    // The marks are the lines followed by a subc-role attribute; a line's layer is the
    // last of the named layers opened before it.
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
    std::string layer = "none";
    for (const auto& k : kept) {
        plain += k + '\n';
        for (const char* n : layernames) {
            if (k.find(std::string("ha:") + n + " {") != std::string::npos) {
                layer = n;
            }
        }
        if (k.find("x1=") != std::string::npos && k.find("ha:font") == std::string::npos) {
            r.layers.push_back(layer);
        }
    }
    r.lines = boardlines(plain);
    r.layers.resize(r.lines.size()); // the font's lines, after the board's, are none
    return r;
}

// Layer data as a design that uses PADS's default levels has it: levels 1 and 2 routing,
// each with its solder mask (21, 28) and silkscreen (26, 29). RASTLIN writes none, so that
// an import cannot redefine a design's layers; pcb-rnd makes no layers without it.
const std::string layerdata = "*MISC*      MISCELLANEOUS PARAMETERS\n\nLAYER MILS\n{\n"
                              "LAYER 1\n{\nLAYER_NAME top\nLAYER_TYPE ROUTING\n"
                              "ASSOCIATED_SILK_SCREEN topsilk\nASSOCIATED_SOLDER_MASK topmask\n}\n"
                              "LAYER 2\n{\nLAYER_NAME bottom\nLAYER_TYPE ROUTING\n"
                              "ASSOCIATED_SILK_SCREEN bottomsilk\n"
                              "ASSOCIATED_SOLDER_MASK bottommask\n}\n"
                              "LAYER 21\n{\nLAYER_NAME topmask\nLAYER_TYPE SOLDER_MASK\n}\n"
                              "LAYER 26\n{\nLAYER_NAME topsilk\nLAYER_TYPE SILK_SCREEN\n}\n"
                              "LAYER 28\n{\nLAYER_NAME bottommask\nLAYER_TYPE SOLDER_MASK\n}\n"
                              "LAYER 29\n{\nLAYER_NAME bottomsilk\nLAYER_TYPE SILK_SCREEN\n}\n"
                              "}\n\n";

std::string withlayers(std::string design) {
    const std::size_t end = design.rfind("*END*");
    EXPECT_NE(end, std::string::npos);
    return design.insert(end, layerdata);
}

// The layer pcb-rnd puts a loose line of `level` on, given the layer data above.
std::string layerof(std::int64_t level) {
    switch (level) {
    case 1:
        return "top";
    case 2:
        return "bottom";
    case 21:
        return "topmask";
    case 28:
        return "bottommask";
    case 26:
        return "topsilk";
    case 29:
        return "bottomsilk";
    default:
        return "none";
    }
}

// What pcb-rnd says beyond the font a design without one lacks.
std::string complaints(const std::string& log) {
    std::istringstream in(log);
    std::string out;
    for (std::string text; std::getline(in, text);) {
        if ((text.starts_with("E:") || text.starts_with("W:")) &&
            text.find("has no font information") == std::string::npos) {
            out += text + '\n';
        }
    }
    return out;
}

// Sorted end points and thickness, Y moved by `dy`; each line's ends in order.
std::vector<std::array<double, 5>> geometry(const std::vector<line>& lines, double dy) {
    std::vector<std::array<double, 5>> g;
    for (const auto& l : lines) {
        std::array<double, 2> a{std::round(l.x1), std::round(l.y1 + dy)},
            b{std::round(l.x2), std::round(l.y2 + dy)};
        if (b < a) {
            std::swap(a, b);
        }
        g.push_back({a[1], a[0], b[0], b[1], std::round(l.thickness)});
    }
    std::sort(g.begin(), g.end());
    return g;
}

// Lines turned by `ori` degrees counter-clockwise on the board (Y up; pcb-rnd's Y is down)
// about (ox, oy) in pcb-rnd's coordinates, then mirrored left to right if asked.
std::vector<line> placed(std::vector<line> lines, double ox, double oy, int ori, bool mirror) {
    for (auto& l : lines) {
        for (auto [x, y] : {std::pair{&l.x1, &l.y1}, std::pair{&l.x2, &l.y2}}) {
            double dx = *x - ox, dy = *y - oy;
            for (int k = 0; k < ori / 90; ++k) {
                std::tie(dx, dy) = std::pair{dy, -dx};
            }
            *x = ox + (mirror ? -dx : dx);
            *y = oy + dy;
        }
    }
    return lines;
}

TEST(PcbRnd, EveryPartReadsAsOneSubcircuitOfTheLinesGeometry) {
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
    const std::string example = fixture::readfile(RASTLIN_EXAMPLE),
                      dense = fixture::bmp(noise, true);
    // One level and several, copper and not.
    const struct {
        const char* what;
        const std::string& bitmap;
        std::string level;
        std::vector<std::string> more;
    } cases[] = {
        {"the example on silkscreen", example, "26", {}},
        {"the example on copper", example, "1", {}},
        {"the example on copper with its mask and silkscreen",
         example,
         "1",
         {"--level", "21:14", "--level", "26"}},
        {"noise on the bottom's four levels",
         dense,
         "2",
         {"--level", "28:14", "--level", "29", "--level", "1:6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::scratch dir;
        fixture::writefile(dir / "in.bmp", c.bitmap);
        const std::string in = (dir / "in.bmp").string();
        fs::create_directory(dir / "lines");
        fs::create_directory(dir / "part");
        const std::string lines = (dir / "lines" / "d.asc").string(),
                          part = (dir / "part" / "d.asc").string();
        const auto convert = [&](std::vector<std::string> args, const std::string& out) {
            args.insert(args.begin(), "rastlin");
            for (const std::string& a :
                 {in, out, std::string("10"), c.level, std::string("1000"), std::string("-500")}) {
                args.push_back(a);
            }
            std::vector<const char*> argv;
            for (const auto& a : args) {
                argv.push_back(a.c_str());
            }
            std::ostringstream console;
            ASSERT_EQ(rastlin::cli::run(static_cast<int>(argv.size()), argv.data(), console), 0);
        };
        std::vector<std::string> partargs = c.more;
        partargs.insert(partargs.begin(), "--part");
        convert(c.more.empty() ? std::vector<std::string>{"--"} : c.more, lines);
        convert(partargs, part);
        const auto items = padsparse::parse(fixture::readfile(lines)).items;
        fixture::writefile(lines, withlayers(fixture::readfile(lines)));
        const std::string parttext = fixture::readfile(part);
        fixture::writefile(part, withlayers(parttext));

        // The loose lines: copper on the copper layers, the rest on mask and silkscreen.
        const reading loose = pcbrnd(lines);
        EXPECT_EQ(complaints(loose.log), "");
        EXPECT_EQ(loose.subcircuits, 0);
        ASSERT_EQ(loose.lines.size(), items.size());
        for (std::size_t i = 0; i < loose.lines.size(); ++i) {
            const auto k = static_cast<std::size_t>((loose.lines[i].loc - 12) / 4);
            ASSERT_LT(k, items.size());
            EXPECT_EQ(items[k].copper, items[k].level == 1 || items[k].level == 2) << k;
            EXPECT_EQ(loose.layers[i], layerof(items[k].level)) << "item " << k;
        }

        // The part: one subcircuit of the same lines, its bottom row at the part's place,
        // where pcb-rnd moves loose lines by one shift of its own (the Y of the lowest).
        const reading one = pcbrnd(part);
        EXPECT_EQ(complaints(one.log), "");
        EXPECT_EQ(one.subcircuits, 1);
        ASSERT_EQ(one.lines.size(), loose.lines.size());
        double ylow = -INFINITY, yplaced = -INFINITY;
        for (const auto& l : loose.lines) {
            ylow = std::max(ylow, l.y1);
        }
        for (const auto& l : one.lines) {
            yplaced = std::max(yplaced, l.y1);
        }
        EXPECT_NEAR(yplaced, 500, 1e-3); // Y mirrored
        EXPECT_EQ(geometry(one.lines, 0), geometry(loose.lines, yplaced - ylow));

        // Turned and mirrored by editing the part's line, as a designer would: the same
        // subcircuit, turned about its origin.
        const std::string line = "D D 1000 -500 0 U N 0 -1 0 -1 0\n";
        const std::size_t at = parttext.find(line);
        ASSERT_NE(at, std::string::npos);
        for (const auto& [ori, mirror] :
             {std::pair{90, false}, {180, false}, {270, true}, {0, true}}) {
            SCOPED_TRACE("ORI " + std::to_string(ori) + (mirror ? ", mirrored" : ""));
            std::string edited = parttext;
            edited.replace(at, line.size(),
                           "D D 1000 -500 " + std::to_string(ori) + " U " + (mirror ? "M" : "N") +
                               " 0 -1 0 -1 0\n");
            fixture::writefile(part, withlayers(edited));
            const reading turned = pcbrnd(part);
            EXPECT_EQ(complaints(turned.log), "");
            EXPECT_EQ(turned.subcircuits, 1);
            EXPECT_EQ(geometry(turned.lines, 0),
                      geometry(placed(one.lines, 1000, 500, ori, mirror), 0));
        }

        // A second part of the same type, as a designer copies the part's line, reads too.
        std::string two = parttext;
        two.insert(at + line.size(), "D2 D 3000 -500 90 U M 0 -1 0 -1 0\n");
        fixture::writefile(part, withlayers(two));
        const reading both = pcbrnd(part);
        EXPECT_EQ(both.subcircuits, 2);
        EXPECT_EQ(complaints(both.log), "");
    }
}

// A picture ('#' set, top row first) from a PNG: set where it is opaque and dark.
std::vector<std::string> pngpicture(const std::string& path) {
    std::vector<std::string> rows;
#ifdef HAVE_STB
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!px) {
        return rows;
    }
    for (int y = 0; y < h; ++y) {
        std::string r(static_cast<std::size_t>(w), '.');
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = px + 4 * (static_cast<std::size_t>(y) * w + x);
            const int lum = (p[0] * 3 + p[1] * 6 + p[2]) / 10;
            r[static_cast<std::size_t>(x)] = p[3] >= 128 && lum < 160 ? '#' : '.';
        }
        rows.push_back(r);
    }
    stbi_image_free(px);
#else
    (void)path;
#endif
    return rows;
}

// The bitmap's boundary, the edges between a set and a clear pixel, merged where collinear
// but for where four of them meet (two pixels touching at a corner), as segments on the
// board in mils: {y1, x1, x2, y2} with the ends in order, for pixels of `scale` mils whose
// squares are centred where the strokes put their centres.
std::vector<std::array<double, 4>> boundary(const std::vector<std::string>& top, int scale, int x0,
                                            int y0) {
    const long rows = static_cast<long>(top.size()), width = rows ? static_cast<long>(top[0].size()) : 0;
    const auto set = [&](long d, long h) {
        return d >= 0 && h >= 0 && d < width && h < rows &&
               top[static_cast<std::size_t>(rows - 1 - h)][static_cast<std::size_t>(d)] == '#';
    };
    const double half = std::floor(scale / 2.0);
    const auto X = [&](long x) { return x0 + static_cast<double>(scale) * x - half; };
    const auto Y = [&](long y) { return y0 + static_cast<double>(scale) * y - half; };
    std::vector<std::array<double, 4>> g;
    // Along each row edge y, then each column edge x.
    for (int across = 0; across < 2; ++across) {
        const long lines = across == 0 ? rows : width, length = across == 0 ? width : rows;
        for (long a = 0; a <= lines; ++a) {
            // Unit k of line a is a boundary edge; four edges meet at point k of it.
            const auto edge = [&](long k) {
                return across == 0 ? set(k, a - 1) != set(k, a) : set(a - 1, k) != set(a, k);
            };
            const auto four = [&](long k) {
                return across == 0 ? set(k - 1, a - 1) != set(k, a - 1) && set(k - 1, a) != set(k, a)
                                   : set(a - 1, k - 1) != set(a - 1, k) && set(a, k - 1) != set(a, k);
            };
            for (long k = 0; k < length;) {
                if (!edge(k)) {
                    ++k;
                    continue;
                }
                long e = k + 1;
                while (e < length && edge(e) && !four(e)) {
                    ++e;
                }
                if (across == 0) {
                    g.push_back({Y(a), X(k), X(e), Y(a)});
                } else {
                    g.push_back({Y(k), X(a), X(a), Y(e)});
                }
                k = e;
            }
        }
    }
    return g;
}

// pcb-rnd's lines as segments like boundary()'s, Y mirrored back about `oy` and X moved by
// `dx`, and the pens.
std::vector<std::array<double, 4>> segments(const std::vector<line>& lines, double oy, double dx,
                                            std::vector<double>* pens) {
    std::vector<std::array<double, 4>> g;
    for (const auto& l : lines) {
        const double ya = std::round(oy - l.y1), yb = std::round(oy - l.y2);
        const double xa = std::round(l.x1 + dx), xb = std::round(l.x2 + dx);
        g.push_back({std::min(ya, yb), std::min(xa, xb), std::max(xa, xb), std::max(ya, yb)});
        pens->push_back(std::round(l.thickness));
    }
    return g;
}

// Every shapes design pcb-rnd reads without an error, lines and part form, one and several
// levels, and the outlines it reads (as lines: it draws no fill) are the bitmap's boundary,
// once for each drawing, with the pen each drawing's width less the scale, on images that
// nobody here drew.
TEST(PcbRnd, ShapesOutlinesAreTheBitmapsBoundary) {
    if (!havepcbrnd()) {
        GTEST_SKIP() << nopcbrnd;
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> images;
    {
        // The bundled example, read back from its bitmap.
        const std::string f = fixture::readfile(RASTLIN_EXAMPLE);
        const auto want = model::predict(f, 1, 0, 0, 0);
        std::vector<std::string> top(want.rows, std::string(want.pixels, '.'));
        for (const auto& u : want.runs) {
            for (std::uint64_t d = u.column; d < u.column + u.length; ++d) {
                top[want.rows - 1 - u.row][d] = '#';
            }
        }
        images.push_back({"the bundled example", top});
    }
    for (const char* icon : {"/usr/share/icons/Adwaita/256x256/places/user-trash.png",
                             "/usr/share/icons/Adwaita/96x96/status/airplane-mode-symbolic.symbolic.png",
                             "/usr/share/icons/Adwaita/48x48/places/folder.png"}) {
        auto p = pngpicture(icon);
        if (!p.empty()) {
            images.push_back({icon, p});
        }
    }
#ifdef HAVE_STB
    EXPECT_GE(images.size(), 2u) << "no Adwaita icons: apt-get install -y adwaita-icon-theme";
#endif
    struct form {
        const char* what;
        std::vector<std::string> options;
        std::vector<double> pens; // of each drawing, in order
    };
    const form forms[] = {
        {"lines", {"--shapes"}, {0}},
        {"lines, three levels", {"--shapes", "--level", "21:14", "--level", "26"}, {0, 4, 0}},
        {"part", {"--shapes", "--part"}, {0}},
        {"part, three levels", {"--shapes", "--part=LOGO", "--level", "21:14", "--level", "2:30"},
         {0, 4, 20}},
    };
    for (const auto& [what, top] : images) {
        SCOPED_TRACE(what);
        const std::string bitmap = fixture::bmp({top.rbegin(), top.rend()});
        for (const form& f : forms) {
            SCOPED_TRACE(f.what);
            fixture::scratch dir;
            fixture::writefile(dir / "in.bmp", bitmap);
            const std::string in = (dir / "in.bmp").string(), out = (dir / "d.asc").string();
            std::vector<const char*> argv{"rastlin"};
            for (const auto& o : f.options) {
                argv.push_back(o.c_str());
            }
            for (const char* a : {in.c_str(), out.c_str(), "10", "1", "1000", "-500"}) {
                argv.push_back(a);
            }
            std::ostringstream console;
            ASSERT_EQ(rastlin::cli::run(static_cast<int>(argv.size()), argv.data(), console), 0);
            fixture::writefile(out, withlayers(fixture::readfile(out)));
            const reading r = pcbrnd(out);
            std::istringstream log(r.log);
            for (std::string l; std::getline(log, l);) {
                EXPECT_TRUE(l.find("has no font information") != std::string::npos) << l;
            }
            // pcb-rnd mirrors Y about an origin of its own and may move X: the lowest and
            // leftmost ends meet.
            const auto want = boundary(top, 10, 1000, -500);
            ASSERT_EQ(r.lines.size(), want.size() * f.pens.size());
            double ymax = -INFINITY, xmin = INFINITY, wymin = INFINITY, wxmin = INFINITY;
            for (const auto& l : r.lines) {
                ymax = std::max({ymax, l.y1, l.y2});
                xmin = std::min({xmin, l.x1, l.x2});
            }
            for (const auto& w : want) {
                wymin = std::min(wymin, w[0]);
                wxmin = std::min(wxmin, w[1]);
            }
            std::vector<double> pens;
            auto got = segments(r.lines, ymax + wymin, wxmin - xmin, &pens);
            auto expect = want;
            std::vector<double> expectpens;
            for (std::size_t k = 1; k < f.pens.size(); ++k) {
                expect.insert(expect.end(), want.begin(), want.end());
            }
            for (const double p : f.pens) {
                expectpens.insert(expectpens.end(), want.size(), p);
            }
            std::sort(pens.begin(), pens.end());
            std::sort(expectpens.begin(), expectpens.end());
            EXPECT_EQ(pens, expectpens);
            std::sort(got.begin(), got.end());
            std::sort(expect.begin(), expect.end());
            EXPECT_TRUE(got == expect) << "the outlines are not the bitmap's boundary";
        }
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
