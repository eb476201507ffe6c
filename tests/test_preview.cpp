#include "cli.h"
#include "designtext.h"
#include "failure.h"
#include "fixture.h"
#include "levels.h"
#include "padsparse.h"
#include "preview.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {
std::string failingclose; // the file whose close fails, if any
} // namespace

// Closing the file named in `failingclose` fails, as it may on a network file system or
// where a quota is found exceeded at write-back: this program's own fclose, which every
// call in the process reaches before the C library's, closes the stream as ever and then
// says it failed.
extern "C" int fclose(std::FILE* f) {
    static const auto real = reinterpret_cast<int (*)(std::FILE*)>(::dlsym(RTLD_NEXT, "fclose"));
    struct stat mine, named;
    const bool fails = !failingclose.empty() && ::fstat(::fileno(f), &mine) == 0 &&
                       ::stat(failingclose.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
                       mine.st_ino == named.st_ino;
    const int status = real(f);
    if (fails) {
        errno = EIO;
        return EOF;
    }
    return status;
}

namespace {

// One stroked run of straight segments, as drawn: width, whether it closes on its first
// corner, its corners in SVG coordinates (Y down), and the colour of its level's group
// (empty for the picture's own colour, the first level's).
struct run {
    std::int64_t width;
    bool closed;
    std::vector<std::pair<std::int64_t, std::int64_t>> corners;
    std::string colour = "";
    bool operator==(const run&) const = default;
};

std::ostream& operator<<(std::ostream& o, const run& r) {
    o << "{w" << r.width << (r.closed ? " closed" : "");
    for (const auto& [x, y] : r.corners) {
        o << ' ' << x << ',' << y;
    }
    return o << (r.colour.empty() ? "" : " " + r.colour) << '}';
}

// A line of the legend: the colour and opacity of its swatch (empty for a line without),
// its words, and the top of its swatch.
struct legendline {
    std::string colour, opacity, words;
    std::int64_t top = 0;
    bool operator==(const legendline&) const = default;
};

std::ostream& operator<<(std::ostream& o, const legendline& l) {
    return o << '{' << l.colour << ' ' << l.opacity << " '" << l.words << "'}";
}

struct drawing {
    std::string box;       // the viewBox
    std::string colour;    // the picture's own: that of runs whose colour is empty
    std::vector<run> runs; // parts' decals drawn out where the parts are
    std::map<std::string, std::string> opacity; // of each level's group, by colour
    std::vector<legendline> legend;
    std::size_t uses = 0; // parts drawn
};

std::int64_t readnumber(const std::string& s, std::size_t& at) {
    std::size_t used = 0;
    const std::int64_t v = std::stoll(s.substr(at, 24), &used);
    at += used;
    return v;
}

// Whether `svg` has `lit` at `at`, and if so steps past it.
bool eat(const std::string& svg, std::size_t& at, const std::string& lit) {
    if (svg.compare(at, lit.size(), lit) != 0) {
        return false;
    }
    at += lit.size();
    return true;
}

// A quoted attribute's text up to its closing quote, and past the quote.
std::string quotedtext(const std::string& svg, std::size_t& at) {
    const std::size_t q = svg.find('"', at);
    const std::string v = svg.substr(at, q - at);
    at = q == std::string::npos ? svg.size() : q + 1;
    return v;
}

// <path> elements of the commands M, h, v, L and Z, into `runs` in `colour`.
void readpaths(const std::string& svg, std::size_t& at, const std::string& colour,
               std::vector<run>& runs) {
    while (eat(svg, at, "<path stroke-width=\"")) {
        const std::int64_t w = readnumber(svg, at);
        EXPECT_TRUE(eat(svg, at, "\" d=\"")) << at;
        bool moved = false;
        while (at < svg.size() && svg[at] != '"') {
            const char c = svg[at++];
            if (c == 'M') {
                const std::int64_t x = readnumber(svg, at);
                runs.push_back({w, false, {{x, readnumber(svg, at)}}, colour});
                moved = true;
                continue;
            }
            if (!moved || runs.back().closed) {
                ADD_FAILURE() << "'" << c << "' without a move at " << at;
                at = svg.size();
                return;
            }
            auto& r = runs.back();
            auto [x, y] = r.corners.back();
            if (c == 'h') {
                x += readnumber(svg, at);
            } else if (c == 'v') {
                y += readnumber(svg, at);
            } else if (c == 'L') {
                x = readnumber(svg, at);
                y = readnumber(svg, at);
            } else if (c == 'Z') {
                r.closed = true;
                continue;
            } else {
                ADD_FAILURE() << "unexpected '" << c << "' at " << at;
                at = svg.size();
                return;
            }
            r.corners.emplace_back(x, y);
        }
        EXPECT_TRUE(eat(svg, at, "\"/>\n")) << at;
    }
}

// Paths, and paths in groups of a level's colour, into `runs`, up to anything else.
void readlevels(const std::string& svg, std::size_t& at, drawing& d, std::vector<run>& runs) {
    for (;;) {
        readpaths(svg, at, "", runs);
        if (!eat(svg, at, "<g stroke=\"")) {
            return;
        }
        const std::string colour = quotedtext(svg, at);
        EXPECT_TRUE(eat(svg, at, " opacity=\"")) << at;
        const std::string opacity = quotedtext(svg, at);
        EXPECT_TRUE(eat(svg, at, ">\n")) << at;
        EXPECT_TRUE(d.opacity.emplace(colour, opacity).first->second == opacity) << colour;
        const std::size_t from = at;
        readpaths(svg, at, colour, runs);
        EXPECT_GT(at, from) << "an empty group";
        EXPECT_TRUE(eat(svg, at, "</g>\n")) << at;
    }
}

// A decal's corner as a part places it, in SVG's coordinates: turned by `angle` degrees as
// SVG turns (clockwise on the screen), then X negated if mirrored, then moved.
std::pair<std::int64_t, std::int64_t> placed(std::pair<std::int64_t, std::int64_t> c,
                                             std::int64_t angle, bool mirrored, std::int64_t dx,
                                             std::int64_t dy) {
    auto [x, y] = c;
    for (std::int64_t a = ((angle % 360) + 360) % 360; a > 0; a -= 90) {
        EXPECT_EQ(a % 90, 0) << "a turn the tests cannot follow: " << angle;
        std::tie(x, y) = std::pair{-y, x}; // 90 degrees in SVG: +X to +Y
    }
    return {(mirrored ? -x : x) + dx, y + dy};
}

// Reads the SVG the preview writes, strictly: the header; paths, groups of a level's colour,
// decals' definitions and the parts that use them; the legend, if any; the end. Fails the
// test on anything else.
drawing readsvg(const std::string& svg) {
    drawing d;
    const std::size_t vb = svg.find("viewBox=\"");
    const std::string open = "stroke-linejoin=\"round\">\n";
    const std::size_t body = svg.find(open);
    const std::size_t stroke = svg.find("<g fill=\"none\" stroke=\"");
    if (vb == std::string::npos || body == std::string::npos || stroke > body) {
        ADD_FAILURE() << "no header: " << svg.substr(0, 300);
        return d;
    }
    d.box = svg.substr(vb + 9, svg.find('"', vb + 9) - vb - 9);
    std::size_t at = stroke + 23;
    d.colour = quotedtext(svg, at);
    at = body + open.size();
    std::map<std::int64_t, std::vector<run>> decals;
    for (;;) {
        readlevels(svg, at, d, d.runs);
        if (eat(svg, at, "<defs>\n<g id=\"d")) {
            const std::int64_t k = readnumber(svg, at);
            EXPECT_TRUE(eat(svg, at, "\">\n")) << at;
            EXPECT_FALSE(decals.contains(k)) << "decal " << k << " drawn twice";
            readlevels(svg, at, d, decals[k]);
            EXPECT_FALSE(decals[k].empty()) << "decal " << k << " drawn empty";
            EXPECT_TRUE(eat(svg, at, "</g>\n</defs>\n")) << at;
            continue;
        }
        if (!eat(svg, at, "<g xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n")) {
            break;
        }
        while (eat(svg, at, "<use xlink:href=\"#d")) {
            const std::int64_t k = readnumber(svg, at);
            EXPECT_TRUE(eat(svg, at, "\" transform=\"translate(")) << at;
            const std::int64_t dx = readnumber(svg, at);
            EXPECT_TRUE(eat(svg, at, " ")) << at;
            const std::int64_t dy = readnumber(svg, at);
            EXPECT_TRUE(eat(svg, at, ")")) << at;
            const bool mirrored = eat(svg, at, " scale(-1 1)");
            std::int64_t angle = 0;
            if (eat(svg, at, " rotate(")) {
                angle = readnumber(svg, at);
                EXPECT_NE(angle, 0);
                EXPECT_TRUE(eat(svg, at, ")")) << at;
            }
            EXPECT_TRUE(eat(svg, at, "\"/>\n")) << at;
            EXPECT_TRUE(decals.contains(k)) << "decal " << k << " used before it is drawn";
            for (run r : decals[k]) {
                for (auto& c : r.corners) {
                    c = placed(c, angle, mirrored, dx, dy);
                }
                d.runs.push_back(std::move(r));
            }
            ++d.uses;
        }
        EXPECT_TRUE(eat(svg, at, "</g>\n")) << at;
    }
    EXPECT_TRUE(eat(svg, at, "</g>\n")) << at;
    if (eat(svg, at, "<g font-family=\"sans-serif\" font-size=\"")) {
        const std::int64_t size = readnumber(svg, at);
        EXPECT_GT(size, 0);
        EXPECT_TRUE(eat(svg, at, std::string("\" fill=\"") + rastlin::levels::words.hex + "\">\n"))
            << at;
        for (;;) {
            legendline l;
            if (eat(svg, at, "<rect x=\"")) {
                (void)readnumber(svg, at);
                EXPECT_TRUE(eat(svg, at, "\" y=\"")) << at;
                l.top = readnumber(svg, at);
                EXPECT_TRUE(eat(svg, at, "\" width=\"")) << at;
                EXPECT_GT(readnumber(svg, at), 0);
                EXPECT_TRUE(eat(svg, at, "\" height=\"")) << at;
                EXPECT_GT(readnumber(svg, at), 0);
                EXPECT_TRUE(eat(svg, at, "\" fill=\"")) << at;
                l.colour = quotedtext(svg, at);
                if (eat(svg, at, " opacity=\"")) {
                    l.opacity = quotedtext(svg, at);
                }
                EXPECT_TRUE(eat(svg, at, "/>\n")) << at;
            }
            if (!eat(svg, at, "<text x=\"")) {
                EXPECT_TRUE(l.colour.empty()) << "a swatch without words";
                break;
            }
            (void)readnumber(svg, at);
            EXPECT_TRUE(eat(svg, at, "\" y=\"")) << at;
            const std::int64_t baseline = readnumber(svg, at);
            l.top = l.colour.empty() ? baseline - size : l.top;
            EXPECT_TRUE(eat(svg, at, "\">")) << at;
            const std::size_t end = svg.find("</text>\n", at);
            l.words = svg.substr(at, end - at);
            at = end == std::string::npos ? svg.size() : end + 8;
            d.legend.push_back(l);
        }
        EXPECT_TRUE(eat(svg, at, "</g>\n")) << at;
        EXPECT_GE(d.legend.size(), 2u);
    }
    EXPECT_EQ(svg.substr(at), "</svg>\n");
    return d;
}

// Runs rastlin-preview in process; returns status, error text and the SVG.
// A pipe whose reading end is drained on a thread of its own until its writing end closes.
struct pipedrain {
    int fds[2] = {-1, -1};
    std::string got;
    std::thread reader;
    pipedrain() {
        if (::pipe(fds) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        reader = std::thread([this] {
            char b[4096];
            for (ssize_t n; (n = ::read(fds[0], b, sizeof b)) > 0;) {
                got.append(b, static_cast<std::size_t>(n));
            }
        });
    }
    std::string name() const { return "/dev/fd/" + std::to_string(fds[1]); }
    // Closes the writing end and returns all that came through.
    std::string finish() {
        ::close(fds[1]);
        reader.join();
        ::close(fds[0]);
        return got;
    }
};

struct previewed {
    int status;
    std::string err, svg;
};

previewed previewfiles(const std::string& in, const std::string& out) {
    const char* argv[] = {"rastlin-preview", in.c_str(), out.c_str()};
    std::ostringstream err;
    const int st = rastlin::preview(3, argv, err);
    return {st, err.str(), fs::is_regular_file(out) ? fixture::readfile(out) : ""};
}

previewed runpreview(const std::string& design) {
    fixture::scratch dir;
    fixture::writefile(dir / "d.asc", design);
    const std::string in = (dir / "d.asc").string();
    previewed p = previewfiles(in, (dir / "p.svg").string());
    // Name the file as the tests do, without the scratch folder.
    for (std::size_t at; (at = p.err.find(in)) != std::string::npos;) {
        p.err.replace(at, in.size(), "d.asc");
    }
    return p;
}

// The viewBox's four numbers.
std::array<std::int64_t, 4> boxof(const drawing& d) {
    std::istringstream box(d.box);
    std::array<std::int64_t, 4> b{};
    EXPECT_TRUE(box >> b[0] >> b[1] >> b[2] >> b[3]) << d.box;
    return b;
}

// Every stroke inside the view, and the legend too, below all of them.
void expectinview(const drawing& d) {
    const auto [bx, by, bw, bh] = boxof(d);
    std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
    for (const run& r : d.runs) {
        const std::int64_t half = (r.width + 1) / 2;
        for (const auto& [x, y] : r.corners) {
            EXPECT_TRUE(x - half > bx && x + half < bx + bw && y - half > by && y + half < by + bh)
                << x << ',' << y << " outside " << d.box;
            bottom = std::max(bottom, y + half);
        }
    }
    for (const legendline& l : d.legend) {
        EXPECT_GT(l.top, bottom) << l << " over the drawing";
        EXPECT_LT(l.top, by + bh) << l << " outside " << d.box;
    }
}

// The runs of a design (and the level of each) as the preview draws them: each level's in
// the colour its line of the legend shows, the levels one after the other in the order they
// first appear, the first in the picture's own colour, each the colour the levels' table
// gives it. The first levels::shared levels have a colour and a line of their own, the
// others share the last. A design of one level has no legend.
std::vector<run> bycolour(const drawing& d, std::vector<run> runs,
                          const std::vector<std::int64_t>& levels) {
    std::vector<std::int64_t> order;
    for (const std::int64_t l : levels) {
        if (std::find(order.begin(), order.end(), l) == order.end()) {
            order.push_back(l);
        }
    }
    if (order.size() < 2) {
        EXPECT_TRUE(d.legend.empty());
        return runs;
    }
    const std::size_t own = rastlin::levels::shared, lines = std::min(order.size(), own + 1);
    bool defaults = false;
    for (std::size_t i = 0; i < std::min(order.size(), own); ++i) {
        defaults = defaults || rastlin::levels::of(order[i]).name;
    }
    rastlin::levels::palette table;
    EXPECT_EQ(d.legend.size(), lines + defaults);
    if (d.legend.size() != lines + defaults) {
        return {};
    }
    for (std::size_t i = 0; i < lines; ++i) {
        const legendline& l = d.legend[i];
        if (i < own) {
            const std::string named = "level " + std::to_string(order[i]);
            EXPECT_TRUE(l.words == named || l.words.starts_with(named + " (") ||
                        l.words == named + ", copper")
                << l;
            EXPECT_EQ(l.colour, rastlin::levels::colours[colourof(table, order[i])].hex) << l;
        } else {
            EXPECT_EQ(l.words, "other levels");
            EXPECT_EQ(l.colour, rastlin::levels::colours[rastlin::levels::shared].hex);
        }
        if (i == 0) {
            EXPECT_EQ(l.colour, d.colour);
            EXPECT_EQ(l.opacity, "");
        } else {
            EXPECT_TRUE(d.opacity.contains(l.colour)) << l;
            EXPECT_EQ(l.opacity, d.opacity.contains(l.colour) ? d.opacity.at(l.colour) : "");
            EXPECT_NE(l.colour, d.colour);
        }
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(l.colour, d.legend[j].colour) << i << " and " << j;
        }
    }
    if (defaults) {
        EXPECT_EQ(d.legend.back().colour, "");
    }
    std::vector<std::pair<std::size_t, run>> drawn;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto at = static_cast<std::size_t>(std::find(order.begin(), order.end(), levels[i]) -
                                                 order.begin());
        const std::size_t line = std::min(at, own);
        runs[i].colour = line == 0 ? "" : d.legend[line].colour;
        drawn.emplace_back(line, runs[i]);
    }
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<run> out;
    for (auto& [line, r] : drawn) {
        out.push_back(std::move(r));
    }
    return out;
}

const std::string head = "!PADS-POWERPCB-V2.1-MILS! DESIGN DATABASE ASCII FILE 1.0\n*LINES*\n";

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
        ASSERT_EQ(rastlin::cli::run(7, argv, console), 0);
        const std::string design = fixture::readfile(out);

        std::vector<run> expected;
        for (const auto& it : padsparse::parse(design).items) {
            expected.push_back(
                {it.width, false, {{it.xloc, -it.yloc}, {it.xloc + it.endx, -it.yloc}}});
        }
        const previewed p = runpreview(design);
        ASSERT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(readsvg(p.svg).runs, expected);
        EXPECT_NE(p.svg.find("stroke-linecap=\"round\""), std::string::npos);
        EXPECT_NE(p.svg.find("stroke-linejoin=\"round\""), std::string::npos);
    }
}

TEST(Preview, PolylinesAndEmptyDesigns) {
    const previewed empty = runpreview(head + "*END*\n");
    ASSERT_EQ(empty.status, 0) << empty.err;
    EXPECT_TRUE(readsvg(empty.svg).runs.empty());
    EXPECT_NE(empty.svg.find("<rect"), std::string::npos);

    const previewed poly = runpreview(head + "A LINES 10 20 1\nCLOSED 3 5 1\n0 0\n10 0\n10 10\n"
                                             "*END*\n");
    ASSERT_EQ(poly.status, 0) << poly.err;
    EXPECT_NE(poly.svg.find("<path stroke-width=\"5\" d=\"M10-20h10v-10Z\"/>"), std::string::npos)
        << poly.svg;
}

// Random designs of every kind of piece, in the layouts a design may have (tabs, CR LF,
// remarks, blank lines, words far apart), some large enough to cross the reader's blocks:
// the drawing holds every piece as it is, each stroke inside the view.
TEST(Preview, EveryPieceDrawnAsItIs) {
    std::mt19937_64 rng(11);
    const char* gaps[] = {" ", "   ", "\t", " \t ", "\v", "\f", "          "};
    const auto gap = [&] { return std::string(gaps[rng() % 7]); };
    for (int trial = 0; trial < 12; ++trial) {
        const bool big = trial % 4 == 3;
        std::string design = head;
        std::vector<run> expected;
        std::vector<std::int64_t> levels; // of each run
        // Few levels, one, or more than have colours of their own.
        const std::uint64_t levelrange = trial % 3 == 0 ? 1 : trial % 3 == 1 ? 3 : 30;
        const int items = big ? 30000 : 1 + static_cast<int>(rng() % 40);
        std::int64_t lastw = 0, lasty = 0;
        for (int i = 0; i < items; ++i) {
            const std::int64_t xloc = static_cast<std::int64_t>(rng() % 2001) - 1000;
            const std::int64_t yloc = static_cast<std::int64_t>(rng() % 2001) - 1000;
            const int pieces = static_cast<int>(rng() % 3);
            const std::string eol = rng() % 3 ? "\n" : "\r\n";
            design += gap() + "N" + std::to_string(i) + gap() + "LINES" + gap() +
                      std::to_string(xloc) + gap() + std::to_string(yloc) + gap() +
                      std::to_string(pieces) + (rng() % 2 ? gap() + "0" : "") + eol;
            if (rng() % 5 == 0) {
                design += "*REMARK* a remark " + std::to_string(i) + "\n\n  \n";
            }
            for (int p = 0; p < pieces; ++p) {
                const bool closed = rng() % 4 == 0;
                // Widths and rows are often those of the piece before, so that paths run on.
                const std::int64_t w =
                    rng() % 3 ? lastw : static_cast<std::int64_t>(rng() % 41) - 20;
                const std::int64_t y0 =
                    rng() % 2 ? lasty - yloc : static_cast<std::int64_t>(rng() % 61) - 30;
                const int corners = 2 + static_cast<int>(rng() % 5);
                const std::int64_t level = static_cast<std::int64_t>(rng() % levelrange);
                design += std::string(closed ? "CLOSED" : "OPEN") + gap() +
                          std::to_string(corners) + gap() + std::to_string(w) + gap() +
                          std::to_string(level) + eol;
                levels.push_back(level);
                run r{std::abs(w), closed, {}};
                std::int64_t x = static_cast<std::int64_t>(rng() % 61) - 30, y = y0;
                for (int c = 0; c < corners; ++c) {
                    if (c > 0) {
                        // Along X, along Y, anywhere, or nowhere.
                        const int how = static_cast<int>(rng() % 4);
                        if (how != 1) {
                            x += how == 3 ? 0 : static_cast<std::int64_t>(rng() % 61) - 30;
                        }
                        if (how == 1 || how == 2) {
                            y += static_cast<std::int64_t>(rng() % 61) - 30;
                        }
                    }
                    design += gap() + std::to_string(x) + gap() + std::to_string(y) + eol;
                    r.corners.emplace_back(xloc + x, -(yloc + y));
                }
                lastw = w;
                lasty = yloc + y0;
                expected.push_back(r);
            }
        }
        design += "*END*\n" + std::string(rng() % 2 ? "anything after the end\n" : "");
        if (big) {
            ASSERT_GT(design.size(), std::size_t{3} << 20);
        }
        const previewed p = runpreview(design);
        ASSERT_EQ(p.status, 0) << p.err;
        const drawing d = readsvg(p.svg);
        ASSERT_EQ(d.runs, bycolour(d, expected, levels)) << trial;
        expectinview(d);
    }
}

TEST(Preview, RefusesWhatItCannotRead) {
    const std::string item = "Q LINES 0 0 1\nOPEN 2 10 1\n0 0\n5 0\n";
    const std::string far(300000, ' '); // longer than a block of the reader
    const std::string longword(5000, 'x');
    const struct {
        std::string design, error;
    } cases[] = {
        {"", "d.asc:0: not a PADS ASCII file"},
        {"hello\n", "d.asc:1: not a PADS ASCII file"},
        {"\n\n  \n", "d.asc:3: not a PADS ASCII file"},
        {head + item, "d.asc:6: no *END* line: the design is incomplete"},
        {head + item + "  ", "d.asc:7: no *END* line: the design is incomplete"},
        {head + "Q LINES 0 0 1\nOPEN 2 10 1\n0 0\n",
         "d.asc:5: file ends where a corner was expected"},
        {head + "Q LINES 0 0 2\nOPEN 2 10 1\n0 0\n1 1",
         "d.asc:6: file ends where a piece was expected"},
        {head + "Q LINES 0 x 1\n*END*\n", "d.asc:3: bad YLOC 'x'"},
        {head + "Q LINES 0 - 1\n*END*\n", "d.asc:3: bad YLOC '-'"},
        {head + "Q LINES 0 +1 1\n*END*\n", "d.asc:3: bad YLOC '+1'"},
        {head + "Q LINES 0 1-1 1\n*END*\n", "d.asc:3: bad YLOC '1-1'"},
        {head + "Q LINES 0 0\n*END*\n", "d.asc:3: expected an item: NAME TYPE XLOC YLOC PIECES"},
        {head + "Q LINES 0 0 1 0 0\n*END*\n",
         "d.asc:3: expected an item: NAME TYPE XLOC YLOC PIECES"},
        {head + "Q LINES 0 0 -1\n*END*\n", "d.asc:3: bad piece count '-1'"},
        {head + "Q LINES 0 0 1\nARC 2 10 1\n", "d.asc:4: unsupported piece type 'ARC'"},
        {head + "Q LINES 0 0 1\nOPEN 1 10 1\n", "d.asc:4: a piece needs at least two corners"},
        {head + "Q LINES 0 0 1\nOPEN 2 10\n",
         "d.asc:4: expected a piece: TYPE CORNERS WIDTH LEVEL"},
        {head + "Q LINES 0 0 1\nOPEN 2 10 1\n0 0 90 180\n", "d.asc:5: expected a corner: X Y"},
        {head + "Q LINES 0 0 1 2\n", "d.asc:3: texts in line items are not supported"},
        {head + "*VIA*\n", "d.asc:3: unsupported section *VIA*"},
        {"!PADS-POWERPCB-V2.1-MILS!\nQ LINES 0 0 0\n", "d.asc:2: item outside the LINES section"},
        {head + "Q LINES 99999999999999999999 0 1\n", "d.asc:3: bad XLOC '99999999999999999999'"},
        {head + "Q LINES 2000000000000000000 0 1\n",
         "d.asc:3: XLOC out of range '2000000000000000000'"},
        {head + "Q LINES 1152921504606846977 0 1\n",
         "d.asc:3: XLOC out of range '1152921504606846977'"},
        {head + "Q LINES -1152921504606846977 0 1\n",
         "d.asc:3: XLOC out of range '-1152921504606846977'"},
        {head + "Q LINES 0 0 1\nOPEN 2 10 1\n0" + far + "z\n", "d.asc:5: bad Y 'z'"},
        {head + "Q LINES 0 0 1\nOPEN 2 10 1\n" + far + longword + far + "0\n",
         "d.asc:5: bad X '" + longword.substr(0, 1024) + "...'"},
        {head + "Q LINES 0 0 1\nOPEN 2 10 1\n0 0\n1" + far + "0 0\n",
         "d.asc:6: expected a corner: X Y"},
        // The first word that says something tells a design.
        {"*REMARK* x\n\n hello\n", "d.asc:3: not a PADS ASCII file"},
        {"*REMARKS\n!PADS-POWERPCB-V2.1-MILS!\n", "d.asc:1: not a PADS ASCII file"},
        {" \t!PADS\n", "d.asc:1: not a PADS ASCII file"},
        {"*REM", "d.asc:1: not a PADS ASCII file"},
        {"\n\n" + std::string(40, ' '), "d.asc:3: not a PADS ASCII file"},
        {"*REMARK* x\r\n   ", "d.asc:2: not a PADS ASCII file"},
        {std::string(3, '\0') + "\n", "d.asc:1: not a PADS ASCII file"},
        {"\r\n" + far + "BM" + std::string(5000, '\xff'), "d.asc:2: not a PADS ASCII file"},
        // An item whose pieces run out: the end, a section or the next item come instead.
        {head + "Q LINES 0 0 2\nOPEN 2 10 1\n0 0\n1 1\n*END*\n",
         "d.asc:7: item Q is short of its pieces"},
        {head + "Q LINES 0 0 1\n*END*     OF ASCII OUTPUT FILE\n",
         "d.asc:4: item Q is short of its pieces"},
        {head + "Q LINES 0 0 1\n*PART*\n", "d.asc:4: item Q is short of its pieces"},
        {head + "QXPOLY00000007 LINES 0 0 1\n\n*REMARK* x\nQXPOLY00000008 LINES 0 0 1\n",
         "d.asc:6: item QXPOLY00000007 is short of its pieces"},
        {head + "Q LINES 0 0 1 0\nR LINES 0 0 1 0\n", "d.asc:4: item Q is short of its pieces"},
        {head + longword + " LINES 0 0 1\nR LINES 0 0 1\n",
         "d.asc:4: item " + longword.substr(0, 1024) + "... is short of its pieces"},
        // A piece of a kind not read, with its corner count where an item has its type.
        {head + "Q LINES 0 0 1\nCIRCLE 2 10 1 0\n", "d.asc:4: unsupported piece type 'CIRCLE'"},
        {head + "Q LINES 0 0 1\nARC -2 10 1 0\n", "d.asc:4: unsupported piece type 'ARC'"},
        // Filled shapes: a cutout follows its copper shape, on its level.
        {head + "Q COPPER 0 0 1\nCOPCUT 5 0 1\n",
         "d.asc:4: a cutout (COPCUT) with no copper shape (COPCLS) before it"},
        {head + "Q COPPER 0 0 2\nOPEN 2 10 1\n0 0\n1 0\nCOPCUT 5 0 1\n",
         "d.asc:7: a cutout (COPCUT) with no copper shape (COPCLS) before it"},
        {head + "Q COPPER 0 0 2\nCOPCLS 5 0 1\n0 0\n0 9\n9 9\n9 0\n0 0\nCOPCUT 5 0 2\n",
         "d.asc:10: a cutout (COPCUT) on another level than its copper shape"},
        {head + "Q COPPER 0 0 1\nCOPCLS 5 0 1\n0 0\n0 9\n9 9\n9 0\n0 0\n"
                "R COPPER 0 0 1\nCOPCUT 5 0 1\n",
         "d.asc:11: a cutout (COPCUT) with no copper shape (COPCLS) before it"},
        {head + "Q COPPER 0 0 1\nCOPCLS 2 0 1\n", "d.asc:4: a copper shape needs at least three corners"},
    };
    for (const auto& c : cases) {
        const previewed p = runpreview(c.design);
        EXPECT_EQ(p.status, 1) << c.error;
        EXPECT_EQ(p.err, "rastlin-preview: " + c.error + "\n");
        EXPECT_EQ(p.svg, "") << c.error;
    }
}

// A shapes design, lines and part: each shape one path, filled even-odd in its level's
// colour, its cutouts in it, outlined with its pen.
TEST(Preview, ShapesFilledWithTheirHoles) {
    const std::string bitmap = fixture::bmp({"###", "#.#", "###"});
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", bitmap);
    const std::string in = (dir / "in.bmp").string();
    for (const bool part : {false, true}) {
        SCOPED_TRACE(part ? "part" : "lines");
        const std::string out = (dir / (part ? "p.asc" : "l.asc")).string();
        std::vector<const char*> argv{"rastlin", "--shapes", "--level", "21:14"};
        if (part) {
            argv.push_back("--part");
        }
        for (const char* a : {in.c_str(), out.c_str(), "10", "1", "0", "0"}) {
            argv.push_back(a);
        }
        std::ostringstream console;
        ASSERT_EQ(rastlin::cli::run(static_cast<int>(argv.size()), argv.data(), console), 0);
        const previewed p = runpreview(fixture::readfile(out));
        ASSERT_EQ(p.status, 0) << p.err;
        // The outline clockwise from its lowest corner, the hole counter-clockwise, Y
        // negated; on level 21 the pen grows the shape by 2 mils all round.
        const std::string shape = "fill-rule=\"evenodd\" stroke-width=\"0\" "
                                  "d=\"M-5 5v-30h30v30h-30ZM5-5h10v-10h-10v10Z\"/>";
        const std::string mask = "fill-rule=\"evenodd\" stroke-width=\"4\" "
                                 "d=\"M-5 5v-30h30v30h-30ZM5-5h10v-10h-10v10Z\"/>";
        EXPECT_NE(p.svg.find(shape), std::string::npos) << p.svg;
        EXPECT_NE(p.svg.find(mask), std::string::npos) << p.svg;
    }
}

TEST(Preview, ReadsWhatItMayRead) {
    const std::string far(300000, ' ');
    const std::string name(600000, 'Q');
    const struct {
        const char* what;
        std::string design;
        std::vector<run> runs;
    } cases[] = {
        {"far apart",
         head + "Q LINES 1 2 1" + far + "0\nOPEN 2 3 0\n0" + far + "0\n5 0\n*END*",
         {{3, false, {{1, -2}, {6, -2}}}}},
        {"long name",
         head + name + " LINES 1 2 1\nOPEN 2 3 0\n0 0\n5 0\n*END*\n",
         {{3, false, {{1, -2}, {6, -2}}}}},
        {"leading zeros",
         head + "Q LINES 0000000000000000000000000001 2 1\nOPEN 2 -3 0\n-0 0\n5 0\n*END*\n",
         {{3, false, {{1, -2}, {6, -2}}}}},
        {"at the range",
         head + "Q LINES 1152921504606846976 -1152921504606846976 1\n"
                "OPEN 2 1 0\n1152921504606846976 -1152921504606846976\n0 0\n*END*\n",
         {{1,
           false,
           {{2305843009213693952, 2305843009213693952},
            {1152921504606846976, 1152921504606846976}}}}},
        {"no pieces",
         head + "Q LINES 1 2 0\nR LINES 0 0 1 0\nCLOSED 2 4 0\n0 0\n0 9\n*END*\n",
         {{4, true, {{0, 0}, {0, -9}}}}},
    };
    for (const auto& c : cases) {
        const previewed p = runpreview(c.design);
        ASSERT_EQ(p.status, 0) << c.what << ": " << p.err;
        EXPECT_EQ(readsvg(p.svg).runs, c.runs) << c.what;
    }
}

// The SVG drawn with reading blocks of `block` bytes, or "!" and the refusal.
std::string drawwith(const std::string& design, std::size_t block) {
    const fixture::file in{fixture::memfile(design)};
    const fixture::file out{std::tmpfile()};
    try {
        rastlin::padsreader r(in.get(), "d.asc", block);
        r.start();
        const auto head = rastlin::drawsvg(r, out.get(), "p.svg");
        EXPECT_TRUE(head);
        return head ? *head + fixture::slurp(out.get()) : "";
    } catch (const rastlin::failure& f) {
        return std::string("!") + f.message;
    }
}

// However little is read at a time, down to a byte, lines that cross the blocks and lines
// longer than a block read as they do in one block.
TEST(Preview, SmallBlocksReadTheSame) {
    const std::string far(40, ' ');
    const std::string designs[] = {
        head + "Q LINES 1 2 2\nOPEN 3 3 0\n0 0\n5 0\n5 5\nCLOSED 2 -4 1\n-1 -1\n1 1\n*END*\n",
        head + "Q\tLINES" + far + "1 2 1 0\r\nOPEN 2 3 0\r\n0" + far + "0\r\n5 0\r\n*END*",
        head + "*REMARK*" + far + "\n\n\v\f\n" + std::string(300, 'N') +
            " LINES 0 0 1\nOPEN 2 1 1\n" + std::string(30, '0') + "7 -0\n-1 1\n*END*\n",
        head + "Q LINES 0 0 1\nOPEN 2 10 1\n0" + far + "zz\n",
        head + "Q LINES 0 0 1\nOPEN 2 10 1\n" + std::string(2000, 'x') + " 0\n",
        head + "Q LINES 0 0 1\nOPEN 2 10 1\n0 0\n1 1",
        "\n\n" + far,
        "",
        [] {
            std::string d = head;
            for (int i = 0; i < 3000; ++i) {
                d += "Q LINES " + std::to_string(i) + " " + std::to_string(i % 17) +
                     " 1\nOPEN 2 10 1\n0 0\n" + std::to_string(i % 5) + " 0\n";
            }
            return d + "Q LINES 0 0 1\nOPEN 2 10 1\n0 0\n1 y\n";
        }(),
        // A part of RASTLIN's, in two levels, whole and cut short.
        [] {
            std::string d;
            for (int i = 0; i < 3000; ++i) {
                d += fixture::piecetext(i % 2 ? 14 : 10, i % 2 ? 21 : 1, i / 2 % 40 * 10,
                                        i / 80 * 10, i / 2 % 40 * 10 + 1 + i % 7 * 10);
            }
            return fixture::prologue + fixture::decalheader("LOGO", "3000") + d +
                   fixture::parttail("LOGO", 1000, 500) + fixture::trailer;
        }(),
        fixture::prologue + fixture::decalheader("LOGO", "3") +
            fixture::piecetext(10, 1, 0, 0, 11) + fixture::piecetext(14, 21, 0, 0, 11) +
            fixture::parttail("LOGO", 1000, 500) + fixture::trailer,
    };
    for (const std::string& d : designs) {
        const std::string whole = drawwith(d, std::size_t{1} << 18);
        for (std::size_t block : {1, 2, 3, 7, 8, 9, 16, 64, 1 << 18}) {
            EXPECT_EQ(drawwith(d, block), whole) << block << ": " << d.substr(0, 80);
        }
    }
}

// The design around one item of RASTLIN's own layout, changed by replacing `from` in it
// with `to`: items of that layout before and after it, of one drawing or of two (each run
// drawn again on level 21, 14 mils wide).
std::string aroundone(const std::string& from, const std::string& to, int drawings = 1) {
    std::string d = head;
    for (std::uint64_t i = 0; i < 12; ++i) {
        const auto x = static_cast<std::int64_t>(i) / drawings;
        const bool again = i % static_cast<std::uint64_t>(drawings) != 0;
        std::string t =
            padsparse::text({i, 10 * x * drawings, 20 + static_cast<std::int64_t>(i) / 4 * 10,
                             again ? 14 : 10, again ? 21 : 26, 1 + x % 3 * 10});
        if (i == 6 && !from.empty()) {
            t.replace(t.find(from), from.size(), to);
        }
        d += t;
    }
    return d + "\n*END*     OF ASCII OUTPUT FILE\n\n";
}

// RASTLIN's own items are read in one go, anything else line by line, and a block of a few
// bytes never holds a whole item, so it reads every item line by line. Whatever an item
// has that RASTLIN does not write (other blanks, line ends, words, numbers, lines between)
// reads as it does line by line: the same drawing, or the same refusal on the same line.
TEST(Preview, OwnItemsReadAsAnyOther) {
    const std::string n19 = "1234567890123456789", n40(40, '7');
    const struct {
        std::string from, to;
    } changes[] = {
        {"", ""},
        {"          LINES", "\tLINES"},
        {"          LINES", std::string(70, ' ') + "LINES"},
        {"LINES", "BOARD"},
        {"LINES", "LI\x01NES"},
        {"QXPOLY", "Q\x01XPOLY"},
        {"QXPOLY", " QXPOLY"},
        {"QXPOLY", "*QXPOLY"},
        {"   1\n", "   1\r\n"},
        {"   1\n", "   1 \n"},
        {"   1\n", "   1 0\n"},
        {"   1\n", "   1 3\n"},
        {"   1\n", "   2\n"},
        {"   1\n", "   0\n"},
        {"   1\n", "   01\n"},
        {"   1\n", "   1"},
        {"   1\n", "   1\n\n*REMARK* -9223372036854775808\n" + std::string(80, ' ') + "\n"},
        {"OPEN", "CLOSED"},
        {"OPEN", "OPENX"},
        {"OPEN", "  OPEN"},
        {"OPEN   2", "OPEN   3"},
        {"OPEN   2", "OPEN   1"},
        {"OPEN   2", "OPEN   02"},
        {"OPEN   2", "OPEN\v2"},
        {"  26", "  27"},
        {"  26", "  26 1"},
        {"  26", "  -26"},
        {"0      0\n", "  0      0\n"},
        {"0      0\n", "0      0"},
        {"0      0\n", "0      3\n"},
        {"0      0\n", "0 0 0\n"},
        {"0      0\n", ""},
        {"    60", "    0020"},
        {"    60", "    -0"},
        {"    60", "    123456789012345678"},
        {"    60", "    -123456789012345678"},
        {"    60", "    " + n19},
        {"    60", "    -9223372036854775808"},
        {"    60", "    9223372036854775808"},
        {"    60", "    1152921504606846976"},
        {"    60", "    1152921504606846977"},
        {"    60", "    " + n40},
        {"    60", "    0000000000000000000000000001"},
        {"    60", "    +5"},
        {"    60", "    5x"},
        {"    60", "    5-"},
        {"    30", "    30\f"},
        {"     0\n", "     -0\n"},
        {"     0\n", "     5\n"},
        {"     0\n", "     0\f\n"},
        {"     0\n", "     0 0\n"},
        {"     0\n", "     " + n19 + "\n"},
        {"     0\n", "\n"},
    };
    for (const int drawings : {1, 2}) {
        for (const auto& c : changes) {
            const std::string d = aroundone(c.from, c.to, drawings);
            const std::string byline = drawwith(d, 1);
            for (std::size_t block : {7, 64, 300, 600, 1 << 18}) {
                EXPECT_EQ(drawwith(d, block), byline)
                    << block << ": '" << c.to << "', drawings " << drawings;
            }
        }
        // And changes of single bytes anywhere in the items.
        std::mt19937_64 rng(3);
        const std::string bytes = " \t\r\n\v0123456789-x*";
        const std::string plain = aroundone("", "", drawings);
        for (int trial = 0; trial < 300; ++trial) {
            std::string d = plain;
            for (int k = 0; k < 3; ++k) {
                d[head.size() + rng() % (d.size() - head.size() - 40)] =
                    bytes[rng() % bytes.size()];
            }
            EXPECT_EQ(drawwith(d, 1 << 18), drawwith(d, 1)) << d;
        }
    }
}

// A part of RASTLIN's own layout around one piece of its decal, changed by replacing `from`
// in it with `to`: the runs drawn twice, on level 1 10 mils wide and on level 21 14 wide.
std::string aroundpiece(const std::string& from, const std::string& to) {
    std::string pieces;
    for (std::int64_t i = 0; i < 12; ++i) {
        const std::int64_t x = i / 2 * 20, y = i / 6 * 10;
        std::string t =
            fixture::piecetext(i % 2 ? 14 : 10, i % 2 ? 21 : 1, x, y + 20, x + 1 + i / 2 % 3 * 10);
        if (i == 6 && !from.empty()) {
            const std::size_t at = t.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            t.replace(at, from.size(), to);
        }
        pieces += t;
    }
    return fixture::prologue + fixture::decalheader("ART", "12") + pieces +
           fixture::parttail("ART", 100, -50) + fixture::trailer;
}

// The same for the pieces of a decal: whatever RASTLIN does not write reads as it does line
// by line.
TEST(Preview, OwnDecalPiecesReadAsAnyOther) {
    ASSERT_NE(aroundpiece("", "").find(
                  "OPEN   2   10  1\n60 30\n61 30\nOPEN   2   14  21\n60 30\n61 30\nOPEN "),
              std::string::npos);
    const std::string n19 = "1234567890123456789";
    const struct {
        std::string from, to;
    } changes[] = {
        {"", ""},
        {"OPEN   2", "OPEN   3"},
        {"OPEN   2", "OPEN   1"},
        {"OPEN   2", "OPEN\t2"},
        {"OPEN   2", "OPEN   02"},
        {"OPEN", "CLOSED"},
        {"OPEN", " OPEN"},
        {"OPEN", "OPENX"},
        {"OPEN", "QXPOLY LINES 0 0 1\nOPEN"},
        {"  1\n", "  1 \n"},
        {"  1\n", "  1 0\n"},
        {"  1\n", "  1 0 0\n"},
        {"  1\n", "  1\r\n"},
        {"  1\n", "  01\n"},
        {"  1\n", "\n"},
        {"  1\n", "  1\n\n*REMARK* 9\n"},
        {"10  1", "-10  1"},
        {"10  1", n19 + "  1"},
        {"60 30\n", "0060 30\n"},
        {"60 30\n", "-0 30\n"},
        {"60 30\n", n19 + " 30\n"},
        {"60 30\n", "9223372036854775808 30\n"},
        {"60 30\n", "1152921504606846977 30\n"},
        {"60 30\n", "5x 30\n"},
        {"60 30\n", "60 30 \n"},
        {"60 30\n", "60\t30\n"},
        {"60 30\n", "60  30\n"},
        {"60 30\n", "60 31\n"},
        {"60 30\n", "60 30 0\n"},
        {"60 30\n", "60\n"},
        {"60 30\n", "60 30"},
        {"61 30\n", "61 31\n"},
        {"61 30\n", "61 -30\n"},
        {"61 30\n", "61 30\f\n"},
        {"61 30\n", "61 " + n19 + "\n"},
        {"61 30\n", "61 30\n*PARTTYPE*\n"},
    };
    for (const auto& c : changes) {
        const std::string d = aroundpiece(c.from, c.to);
        const std::string byline = drawwith(d, 1);
        for (std::size_t block : {7, 64, 300, 600, 1 << 18}) {
            EXPECT_EQ(drawwith(d, block), byline) << block << ": '" << c.to << "'";
        }
    }
    std::mt19937_64 rng(7);
    const std::string bytes = " \t\r\n\v0123456789-x*";
    const std::string plain = aroundpiece("", "");
    const std::size_t from = plain.find("OPEN"), to = plain.find("*PARTTYPE*");
    for (int trial = 0; trial < 300; ++trial) {
        std::string d = plain;
        for (int k = 0; k < 3; ++k) {
            d[from + rng() % (to - from)] = bytes[rng() % bytes.size()];
        }
        EXPECT_EQ(drawwith(d, 1 << 18), drawwith(d, 1)) << d;
    }
}

// Numbers of any length and either sign, at the 64-bit edges and past them: read past in
// remarks like any other word, and refused where numbers are read, as out of range if
// they are numbers of 64 bits and as no number at all if not.
TEST(Preview, NumbersOfAnyLength) {
    const struct {
        std::string digits;
        bool fits; // in 64 bits
    } numbers[] = {
        {"-9223372036854775808", true},  {"9223372036854775807", true},
        {"9223372036854775808", false},  {"-9223372036854775809", false},
        {"18446744073709551616", false}, {"12345678901234567890", false},
        {std::string(40, '9'), false},   {"-" + std::string(40, '1'), false},
        {"1152921504606846977", true},   {std::string(21, '0') + "1152921504606846977", true},
    };

    std::string remarks;
    for (const auto& n : numbers) {
        remarks += "*REMARK* " + n.digits + " " + n.digits + n.digits + "\t" + n.digits + "x\n";
    }
    const std::string item = "Q LINES 1 2 1\nOPEN 2 3 0\n0 0\n5 0\n";
    const std::string plain = drawwith(head + item + "*END*\n", 1 << 18);
    ASSERT_EQ(plain.front(), '<');
    EXPECT_EQ(drawwith(remarks + head + remarks + item + "*END*\n" + remarks, 1 << 18), plain);

    // Where each number is read, in lines of one space between words and in RASTLIN's own.
    const struct {
        const char* what;
        std::string plain, own;
        int line;
    } fields[] = {
        {"XLOC", "Q LINES # 0 1\nOPEN 2 1 1\n0 0\n1 0\n",
         "QXPOLY00000000          LINES    #    0   1\nOPEN   2   10  26\n0      0\n1     0\n", 3},
        {"YLOC", "Q LINES 0 # 1\nOPEN 2 1 1\n0 0\n1 0\n",
         "QXPOLY00000000          LINES    0    #   1\nOPEN   2   10  26\n0      0\n1     0\n", 3},
        {"piece count", "Q LINES 0 0 #\nOPEN 2 1 1\n0 0\n1 0\n",
         "QXPOLY00000000          LINES    0    0   #\nOPEN   2   10  26\n0      0\n1     0\n", 3},
        {"text count", "Q LINES 0 0 1 #\nOPEN 2 1 1\n0 0\n1 0\n",
         "QXPOLY00000000          LINES    0    0   1 #\nOPEN   2   10  26\n0      0\n1     0\n",
         3},
        {"corner count", "Q LINES 0 0 1\nOPEN # 1 1\n0 0\n1 0\n",
         "QXPOLY00000000          LINES    0    0   1\nOPEN   #   10  26\n0      0\n1     0\n", 4},
        {"width", "Q LINES 0 0 1\nOPEN 2 # 1\n0 0\n1 0\n",
         "QXPOLY00000000          LINES    0    0   1\nOPEN   2   #  26\n0      0\n1     0\n", 4},
        {"level", "Q LINES 0 0 1\nOPEN 2 1 #\n0 0\n1 0\n",
         "QXPOLY00000000          LINES    0    0   1\nOPEN   2   10  #\n0      0\n1     0\n", 4},
        {"X", "Q LINES 0 0 1\nOPEN 2 1 1\n# 0\n1 0\n",
         "QXPOLY00000000          LINES    0    0   1\nOPEN   2   10  26\n#      0\n1     0\n", 5},
        {"Y", "Q LINES 0 0 1\nOPEN 2 1 1\n0 0\n1 #\n",
         "QXPOLY00000000          LINES    0    0   1\nOPEN   2   10  26\n0      0\n1     #\n", 6},
    };
    for (const auto& f : fields) {
        for (const auto& n : numbers) {
            const std::string error =
                "!d.asc:" + std::to_string(f.line) + ": " +
                (n.fits ? std::string(f.what) + " out of range '" + n.digits + "'"
                        : "bad " + std::string(f.what) + " '" + n.digits + "'");
            for (std::string design : {f.plain, f.own}) {
                design.replace(design.find('#'), 1, n.digits);
                design = head + design + "*END*\n";
                EXPECT_EQ(drawwith(design, 1 << 18), error) << design;
                EXPECT_EQ(drawwith(design, 5), error) << design;
            }
        }
    }
}

TEST(Preview, UsageAndFiles) {
    std::ostringstream err;
    const char* none[] = {"rastlin-preview"};
    EXPECT_EQ(rastlin::preview(1, none, err), 2);
    EXPECT_EQ(err.str(), "Usage: rastlin-preview DESIGN.asc PREVIEW.svg\n");

    fixture::scratch dir;
    const std::string missing = (dir / "none.asc").string(), out = (dir / "p.svg").string();
    const previewed p = previewfiles(missing, out);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, "rastlin-preview: " + missing + ": cannot open for reading\n");
    EXPECT_FALSE(fs::exists(out));

    fixture::writefile(dir / "d.asc", head + "*END*\n");
    const std::string nowhere = (dir / "no" / "p.svg").string();
    const previewed nofolder = previewfiles((dir / "d.asc").string(), nowhere);
    EXPECT_EQ(nofolder.status, 1);
    EXPECT_EQ(nofolder.err, "rastlin-preview: " + nowhere + ": cannot create\n");
}

const std::string logodesign = head + "A LINES 10 20 1\nOPEN 2 5 1\n0 0\n10 0\n*END*\n";

// A design of `n` items of RASTLIN's layout, on `levels` levels by turns, or its part.
std::string bigdesign(int n, int levels, bool part) {
    std::string d;
    for (int i = 0; i < n; ++i) {
        const std::int64_t x = i / levels % 300 * 10, y = i / levels / 300 * 10;
        const std::int64_t w = 10 + i % levels * 4, l = i % levels == 0 ? 1 : 20 + i % levels;
        const std::int64_t end = i / levels % 7 * 10 + 1;
        d += part ? fixture::piecetext(w, l, x, y, x + end)
                  : padsparse::text({static_cast<std::uint64_t>(i), x, y, w, l, end});
    }
    return part ? fixture::partprologue + fixture::decalheader("BIG", std::to_string(n)) + d +
                      fixture::decalend + fixture::parttail("BIG", 1000, -500) + fixture::trailer
                : fixture::prologue + d + fixture::trailer;
}

TEST(Preview, OutputThatIsTheDesignIsRefused) {
    fixture::scratch dir;
    fixture::writefile(dir / "d.asc", logodesign);
    fs::create_hard_link(dir / "d.asc", dir / "hard.asc");
    fs::create_symlink(dir / "d.asc", dir / "soft.asc");
    const fs::path here = fs::current_path();
    fs::current_path(dir.dir);
    const int fd = ::open("d.asc", O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::string devfd = "/dev/fd/" + std::to_string(fd);
    const std::string full = (dir / "d.asc").string();
    const struct {
        std::string in, out;
    } cases[] = {
        {"d.asc", "d.asc"},    {"d.asc", "./d.asc"},  {"./d.asc", full},
        {"d.asc", "hard.asc"}, {"hard.asc", "d.asc"}, {"d.asc", "soft.asc"},
        {"soft.asc", "d.asc"}, {devfd, "d.asc"},      {"d.asc", devfd},
    };
    for (const auto& c : cases) {
        const previewed p = previewfiles(c.in, c.out);
        EXPECT_EQ(p.status, 1) << c.in << " " << c.out;
        EXPECT_EQ(p.err, "rastlin-preview: " + c.out +
                             ": is the design itself; give the preview another name\n");
        EXPECT_EQ(fixture::readfile("d.asc"), logodesign) << c.in << " " << c.out;
    }
    ::close(fd);
    fs::current_path(here);
}

TEST(Preview, NamesTheWrongWayRoundLeaveTheDesign) {
    fixture::scratch dir;
    fixture::writefile(dir / "d.asc", logodesign);
    const std::string d = (dir / "d.asc").string(), s = (dir / "p.svg").string();
    const previewed made = previewfiles(d, s);
    ASSERT_EQ(made.status, 0) << made.err;
    const previewed p = previewfiles(s, d);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, "rastlin-preview: " + s + ":1: not a PADS ASCII file\n");
    EXPECT_EQ(fixture::readfile(d), logodesign);
}

// A design that fails part-way leaves an empty file, whatever the file held before, and
// sends nothing to a pipe: loose lines, several levels (whose strokes wait in temporary
// files), a part.
TEST(Preview, FailurePartWayLeavesNothingThatLooksWhole) {
    std::string design = head;
    for (int i = 0; i < 40000; ++i) {
        design += "Q LINES " + std::to_string(i) + " 0 1\nOPEN 2 10 1\n0 0\n5 0\n";
    }
    const std::string levels = bigdesign(40000, 3, false), part = bigdesign(40000, 2, true);
    const std::string bad = "Q LINES 0 0 1\nOPEN 2 10 1\n0 zero\n";
    const std::string designs[] = {
        design + bad,
        levels.substr(0, levels.size() - fixture::trailer.size()) + bad,
        [&] {
            // The last corner of the decal's last piece.
            const std::string pieces = part.substr(0, part.find(fixture::decalend));
            return pieces.substr(0, pieces.rfind('\n', pieces.size() - 2) + 1) + "0 zero\n";
        }(),
    };
    for (const std::string& d : designs) {
        const auto line = std::count(d.begin(), d.end(), '\n');
        fixture::scratch dir;
        fixture::writefile(dir / "d.asc", d);
        fixture::writefile(dir / "p.svg", "an older preview");
        const std::string in = (dir / "d.asc").string(), out = (dir / "p.svg").string();
        const std::string error =
            "rastlin-preview: " + in + ":" + std::to_string(line) + ": bad Y 'zero'\n";
        const previewed p = previewfiles(in, out);
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.err, error);
        EXPECT_TRUE(fs::exists(out));
        EXPECT_EQ(fs::file_size(out), 0u);

        pipedrain drain;
        const previewed piped = previewfiles(in, drain.name());
        EXPECT_EQ(piped.status, 1);
        EXPECT_EQ(piped.err, error);
        EXPECT_EQ(drain.finish(), "");
    }
}

// Where no temporary file can be had (here: no file descriptor left for one), a design of
// several levels into a file, and any design into a pipe, is refused with the output empty.
TEST(Preview, NoTemporaryFileLeavesNothing) {
#if RASTLIN_SANITIZED
    // Their runtime tests memory through a pipe of its own, which the few descriptors left
    // here do not allow: it would report a fault that is none.
    GTEST_SKIP() << "not under the sanitizers, which need descriptors this test takes away";
#endif
    fixture::scratch dir;
    fixture::writefile(dir / "one.asc", logodesign);
    fixture::writefile(dir / "two.asc", bigdesign(10, 2, false));
    const struct {
        const char* design;
        bool piped;
        int status;
    } cases[] = {{"one.asc", false, 0}, {"two.asc", false, 1}, {"one.asc", true, 1}};
    for (const auto& c : cases) {
        const std::string in = (dir / c.design).string(), out = (dir / "p.svg").string(),
                          said = (dir / "said").string();
        fixture::writefile(out, "an older preview");
        int feed[2];
        ASSERT_EQ(::pipe(feed), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(feed[0]);
            const std::string to = c.piped ? "/dev/fd/" + std::to_string(feed[1]) : out;
            // Room for the design and the picture, and none for more: two descriptors free
            // below the limit.
            int limit = 0;
            for (int free = 0; free < 2; ++limit) {
                free += ::fcntl(limit, F_GETFD) == -1;
            }
            const rlimit few{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            std::ostringstream err;
            const char* argv[] = {"rastlin-preview", in.c_str(), to.c_str()};
            int status = 99;
            if (::setrlimit(RLIMIT_NOFILE, &few) == 0) {
                status = rastlin::preview(3, argv, err);
            }
            const int keep = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            (void)::write(keep, err.str().data(), err.str().size());
            ::_exit(status);
        }
        ::close(feed[1]);
        std::string got;
        char b[4096];
        for (ssize_t n; (n = ::read(feed[0], b, sizeof b)) > 0;) {
            got.append(b, static_cast<std::size_t>(n));
        }
        ::close(feed[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.design << c.piped;
        if (c.status == 0) {
            continue;
        }
        const std::string to = c.piped ? "/dev/fd/" : out;
        const std::string err = fixture::readfile(said);
        EXPECT_TRUE(err.starts_with("rastlin-preview: " + to)) << err;
        EXPECT_TRUE(err.ends_with(": cannot make a temporary file for the preview\n")) << err;
        EXPECT_EQ(got, "");
        EXPECT_EQ(fixture::readfile(out), c.piped ? "an older preview" : "");
    }
}

// An input that is no design leaves the output as it was, whatever it is: a bitmap, a design
// or a picture given as the output by mistake is never touched.
TEST(Preview, NoDesignLeavesAnyOutputWhole) {
    fixture::scratch dir;
    const std::string bitmap = fixture::bmp({"#.#", ".#."}), svg = runpreview(logodesign).svg;
    const struct {
        const char* name;
        std::string bytes;
    } inputs[] = {{"in.bmp", bitmap}, {"in.svg", svg}, {"in.txt", "hello\n"}, {"in.asc", ""}},
      outputs[] = {{"out.bmp", bitmap}, {"out.asc", logodesign}, {"out.svg", svg}};
    for (const auto& i : inputs) {
        for (const auto& o : outputs) {
            fixture::writefile(dir / i.name, i.bytes);
            fixture::writefile(dir / o.name, o.bytes);
            const std::string in = (dir / i.name).string();
            const previewed p = previewfiles(in, (dir / o.name).string());
            EXPECT_EQ(p.status, 1) << i.name << " " << o.name;
            EXPECT_EQ(p.err, "rastlin-preview: " + in + (i.bytes.empty() ? ":0" : ":1") +
                                 ": not a PADS ASCII file\n");
            EXPECT_EQ(fixture::readfile(dir / i.name), i.bytes) << i.name << " " << o.name;
            EXPECT_EQ(fixture::readfile(dir / o.name), o.bytes) << i.name << " " << o.name;
        }
    }
}

// A close that fails after every write went through leaves no picture that looks whole:
// the file is emptied, whatever it held before, and the status says the write failed, as
// it does for an output that takes no write at all.
TEST(Preview, OutputThatFailsToCloseIsEmptied) {
    fixture::scratch dir;
    fixture::writefile(dir / "d.asc", logodesign);
    const std::string in = (dir / "d.asc").string(), out = (dir / "p.svg").string();
    for (const bool before : {false, true}) {
        if (before) {
            fixture::writefile(out, "an older preview");
        }
        failingclose = out;
        const previewed p = previewfiles(in, out);
        failingclose.clear();
        EXPECT_EQ(p.status, 1) << before;
        EXPECT_EQ(p.err, "rastlin-preview: " + out + ": write error\n");
        EXPECT_TRUE(fs::exists(out));
        EXPECT_EQ(fs::file_size(out), 0u) << before;
    }
    const previewed full = previewfiles(in, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "rastlin-preview: /dev/full: write error\n");
}

// A file that is no design, given by mistake (the names the wrong way round, a picture, a
// device), is refused from the first kilobyte of its first line that says something: a
// large file is not read to its end, nor one that never ends.
TEST(Preview, NoDesignRefusedFromItsFirstKilobyte) {
    const struct {
        std::string start;
        int line;
    } files[] = {
        {"", 1},
        {fixture::bmp({"#.#", ".#."}), 1},
        {"\n\n \t\n\xff\xd8\xff\xe0", 4},
        {"*REMARK* x\n!PADS", 2},
    };
    for (const auto& f : files) {
        // 50 MB of no newline, as a hole that takes no room.
        const fixture::file in{std::tmpfile()};
        std::fwrite(f.start.data(), 1, f.start.size(), in.get());
        ASSERT_EQ(std::fflush(in.get()), 0);
        ASSERT_EQ(::ftruncate(::fileno(in.get()), 50 << 20), 0);
        std::rewind(in.get());
        rastlin::padsreader r(in.get(), "d.asc");
        try {
            r.start();
            ADD_FAILURE() << "taken for a design: " << f.start;
        } catch (const rastlin::failure& e) {
            EXPECT_EQ(e.message, "d.asc:" + std::to_string(f.line) + ": not a PADS ASCII file");
        }
        EXPECT_LE(std::ftell(in.get()), static_cast<long>(f.start.size()) + 1024) << f.start;
    }

    // From a pipe kept open after 2 KiB, as from /dev/zero: a reader that waited for more
    // would wait for ever, so the pipe is closed after five minutes, which fails the test.
    int feed[2];
    ASSERT_EQ(::pipe(feed), 0);
    const std::string zeros(2048, '\0');
    ASSERT_EQ(::write(feed[1], zeros.data(), zeros.size()), 2048);
    std::mutex m;
    std::condition_variable cv;
    bool done = false, waited = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> hold(m);
        if (!cv.wait_for(hold, std::chrono::minutes(5), [&] { return done; })) {
            waited = true;
            ::close(feed[1]);
        }
    });
    fixture::scratch dir;
    const std::string name = "/dev/fd/" + std::to_string(feed[0]), out = (dir / "p.svg").string();
    const previewed p = previewfiles(name, out);
    {
        const std::lock_guard<std::mutex> hold(m);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
    EXPECT_FALSE(waited) << "the reader waited for more than the first kilobyte";
    if (!waited) {
        ::close(feed[1]);
    }
    ::close(feed[0]);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, "rastlin-preview: " + name + ":1: not a PADS ASCII file\n");
    EXPECT_FALSE(fs::exists(out));
}

// Into a pipe, the same bytes as into a file, through a temporary file of its own: for
// loose lines, for several levels (whose strokes wait in temporary files of their own too)
// and for a part.
TEST(Preview, PipeGetsTheSameBytes) {
    for (const auto& [levels, part] : {std::pair{1, false}, {3, false}, {2, true}}) {
        const std::string design = levels > 1 || part ? bigdesign(90000, levels, part) : [] {
            std::string d = head;
            for (int i = 0; i < 30000; ++i) {
                d += "Q LINES " + std::to_string(i % 300) + " " + std::to_string(i / 300) +
                     " 1\nOPEN 2 10 1\n0 0\n" + std::to_string(i % 7) + " 0\n";
            }
            return d + "*END*\n";
        }();
        fixture::scratch dir;
        fixture::writefile(dir / "d.asc", design);
        const std::string in = (dir / "d.asc").string();
        const previewed file = previewfiles(in, (dir / "p.svg").string());
        ASSERT_EQ(file.status, 0) << file.err;
        EXPECT_EQ(file.svg.find("</svg>"), file.svg.size() - 7);
        EXPECT_EQ(file.svg.find(part ? "<defs>" : "<path"), rastlin::svgheadersize);

        pipedrain drain;
        // The design from a pipe too, which rules out reading it twice.
        int feed[2];
        ASSERT_EQ(::pipe(feed), 0);
        std::thread writer([&] {
            for (std::size_t at = 0; at < design.size();) {
                const ssize_t n = ::write(feed[1], design.data() + at, design.size() - at);
                if (n <= 0) {
                    break;
                }
                at += static_cast<std::size_t>(n);
            }
            ::close(feed[1]);
        });
        const previewed piped = previewfiles("/dev/fd/" + std::to_string(feed[0]), drain.name());
        const std::string got = drain.finish();
        writer.join();
        ::close(feed[0]);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(got, file.svg);
        EXPECT_EQ(readsvg(file.svg).legend.size(), levels > 1 ? levels + 1u : 0u);
    }
}

// Peak memory of one preview run in a child process, in KiB.
long peakkib(const std::string& in, const std::string& out) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::ostringstream err;
        const char* argv[] = {"rastlin-preview", in.c_str(), out.c_str()};
        ::_exit(rastlin::preview(3, argv, err));
    }
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << in;
    return ru.ru_maxrss;
}

// Memory does not grow with the design: many items, items of the shortest lines (the most
// words a block can hold), one piece of many corners, one very long line, each drawn in
// what the test process itself takes and a few MiB more.
TEST(Preview, MemoryDoesNotGrowWithTheDesign) {
#if RASTLIN_SANITIZED || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own memory hides the program's";
#endif
    fixture::scratch dir;
    const std::string small = (dir / "small.asc").string();
    fixture::writefile(small, logodesign);
    const long base = peakkib(small, (dir / "small.svg").string());
    const struct {
        const char* what;
        void (*write)(std::FILE*);
    } cases[] = {
        {"many items",
         [](std::FILE* f) {
             for (int i = 0; i < 600000; ++i) {
                 std::fprintf(f,
                              "QXPOLY%08d          LINES    %d    %d   1\nOPEN   2   10  26\n"
                              "0      0\n%d     0\n\n",
                              i, i % 4000 * 10, i / 4000 * 10, i % 5);
             }
         }},
        {"shortest lines",
         [](std::FILE* f) {
             for (int i = 0; i < 1500000; ++i) {
                 std::fprintf(f, "Q L 0 0 1\nOPEN 2 1 1\n%d 0\n1 %d\n", i % 10, i % 7);
             }
         }},
        {"many corners",
         [](std::FILE* f) {
             std::fprintf(f, "Q LINES 0 0 1\nCLOSED 4000000 10 1\n");
             for (int i = 0; i < 4000000; ++i) {
                 std::fprintf(f, "%d %d\n", i % 1000, i / 1000);
             }
         }},
        {"several levels",
         [](std::FILE* f) {
             for (int i = 0; i < 600000; ++i) {
                 std::fprintf(f,
                              "QXPOLY%08d          LINES    %d    %d   1\nOPEN   2   %d  %d\n"
                              "0      0\n%d     0\n",
                              i, i / 3 % 4000 * 10, i / 12000 * 10, 10 + i % 3, 1 + i % 3 * 10,
                              i % 5);
             }
         }},
        {"a part of many pieces",
         [](std::FILE* f) {
             std::fprintf(f, "*PARTDECAL*\nP I 0 0 1000000 0 0 0\n");
             for (int i = 0; i < 1000000; ++i) {
                 std::fprintf(f, "OPEN   2   %d  %d\n%d %d\n%d %d\n", 10 + i % 2, 1 + i % 2 * 20,
                              i / 2 % 4000 * 10, i / 8000 * 10, i / 2 % 4000 * 10 + 1 + i % 5,
                              i / 8000 * 10);
             }
             std::fprintf(f, "*PARTTYPE*\nP P I UND 0 0 0 0\n*PART*\n");
             for (int i = 0; i < 100000; ++i) {
                 std::fprintf(f, "P%d P %d %d %d U %c\n", i, i % 100 * 50000, i / 100 * 50000,
                              i % 4 * 90, i % 3 ? 'N' : 'M');
             }
         }},
        {"a long line",
         [](std::FILE* f) {
             std::fprintf(f, "Q LINES 0 0 1");
             for (int i = 0; i < 40000; ++i) {
                 std::fprintf(f, "%1000s", "");
             }
             std::fprintf(f, "\nOPEN 2 10 1\n0 0\n1 1\n");
         }},
    };
    for (const auto& c : cases) {
        const std::string in = (dir / "big.asc").string();
        {
            const fixture::file f{std::fopen(in.c_str(), "wb")};
            std::fputs(head.c_str(), f.get());
            c.write(f.get());
            std::fputs("*END*\n", f.get());
        }
        ASSERT_GT(fs::file_size(in), std::uintmax_t{30} << 20) << c.what;
        const long peak = peakkib(in, (dir / "big.svg").string());
        EXPECT_LT(peak - base, 8192) << c.what << ": " << peak << " KiB against " << base;
        fs::remove(in);
    }
}

TEST(Preview, BundledPreviewIsCurrent) {
    // The README shows examples/logo.svg: it must be what the programs make today.
    fixture::scratch dir;
    const std::string out = (dir / "logo.asc").string();
    const char* argv[] = {"rastlin", RASTLIN_EXAMPLE, out.c_str(), "10", "26", "0", "0"};
    std::ostringstream console;
    ASSERT_EQ(rastlin::cli::run(7, argv, console), 0);
    EXPECT_EQ(runpreview(fixture::readfile(out)).svg,
              fixture::readfile(fs::path(RASTLIN_EXAMPLE).replace_extension(".svg")));
}

// A piece of a decal, in the decal's own coordinates (Y up, as on the board).
struct decalpiece {
    bool closed;
    std::int64_t width, level;
    std::vector<std::pair<std::int64_t, std::int64_t>> corners;
};

// Where a part is placed, and how.
struct placing {
    std::int64_t x, y, ori;
    bool mirrored;
};

// A board's point of a decal as pcb-rnd places a part, turned counter-clockwise by ORI
// about the part's origin, then flipped left to right if mirrored: a part at (1000, 500)
// with ORI 90 turns the decal's (10, 0) to (1000, 510), and mirrored at ORI 0 to (990, 500).
std::pair<std::int64_t, std::int64_t> onboard(std::pair<std::int64_t, std::int64_t> c,
                                              const placing& at) {
    auto [x, y] = c;
    for (std::int64_t a = ((at.ori % 360) + 360) % 360; a > 0; a -= 90) {
        std::tie(x, y) = std::pair{-y, x};
    }
    return {(at.mirrored ? -x : x) + at.x, y + at.y};
}

// A design of one decal ART and one part placed for each of `at`, named A1, A2, ..., their
// lines with an ALT of 0 after MIRROR or not. (pcb-rnd reads ALT after MIRROR: without it,
// a part's line is read on into the next part's.)
std::string partdesign(const std::vector<decalpiece>& pieces, const std::vector<placing>& at,
                       bool alt = false) {
    std::string d = head +
                    "\n*PARTDECAL*  ITEMS\n\n*REMARK* NAME UNITS ORIX ORIY PIECES\n\nART I 0 0 " +
                    std::to_string(pieces.size()) + " 0 0 0\n";
    for (const decalpiece& p : pieces) {
        d += std::string(p.closed ? "CLOSED " : "OPEN ") + std::to_string(p.corners.size()) + " " +
             std::to_string(p.width) + " " + std::to_string(p.level) + "\n";
        for (const auto& [x, y] : p.corners) {
            d += std::to_string(x) + " " + std::to_string(y) + "\n";
        }
    }
    d += "\n*PARTTYPE*   ITEMS\n\nART ART I UND 0 0 0 0\n\n*PART*       ITEMS\n\n";
    for (std::size_t i = 0; i < at.size(); ++i) {
        d += "A" + std::to_string(i + 1) + " ART " + std::to_string(at[i].x) + " " +
             std::to_string(at[i].y) + " " + std::to_string(at[i].ori) + " U " +
             (at[i].mirrored ? "M" : "N") + (alt ? " 0\n" : "\n");
    }
    return d + "\n*END*     OF ASCII OUTPUT FILE\n";
}

// The same pieces as loose lines where the parts place them.
std::string linesdesign(const std::vector<decalpiece>& pieces, const std::vector<placing>& at) {
    std::string d = head;
    for (const placing& a : at) {
        for (const decalpiece& p : pieces) {
            d += std::string("Q LINES 0 0 1\n") + (p.closed ? "CLOSED " : "OPEN ") +
                 std::to_string(p.corners.size()) + " " + std::to_string(p.width) + " " +
                 std::to_string(p.level) + "\n";
            for (const auto& c : p.corners) {
                const auto [x, y] = onboard(c, a);
                d += std::to_string(x) + " " + std::to_string(y) + "\n";
            }
        }
    }
    return d + "*END*\n";
}

std::vector<run> sorted(std::vector<run> runs) {
    std::sort(runs.begin(), runs.end(), [](const run& a, const run& b) {
        return std::tie(a.colour, a.width, a.closed, a.corners) <
               std::tie(b.colour, b.width, b.closed, b.corners);
    });
    return runs;
}

// Two pictures alike: the same view, the same strokes in the same colours (in the same order
// or not), the same legend.
void expectalike(const drawing& a, const drawing& b, bool inorder) {
    EXPECT_EQ(a.box, b.box);
    EXPECT_EQ(a.colour, b.colour);
    EXPECT_EQ(a.opacity, b.opacity);
    EXPECT_EQ(a.legend, b.legend);
    if (inorder) {
        EXPECT_EQ(a.runs, b.runs);
    } else {
        EXPECT_EQ(sorted(a.runs), sorted(b.runs));
    }
}

// A part draws, stroke for stroke, what its decal's pieces draw as loose lines placed where
// the part puts them: turned by ORI 0, 90, 180 and 270, mirrored or not, one part or several
// of one decal; in one level or several, in the same colours with the same legend.
TEST(Preview, PartsDrawWhatTheirPiecesDrawAsLines) {
    const std::vector<decalpiece> art = {
        {false, 10, 1, {{10, 0}, {31, 0}}},
        {true, 6, 1, {{0, 5}, {20, 5}, {20, 25}, {0, 25}}},
        {false, 8, 1, {{-5, -5}, {15, 10}, {15, 30}}},
        {false, 10, 1, {{10, 10}, {31, 10}}},
        {false, 7, 1, {{-40, 3}, {-40, 60}}},
    };
    std::vector<decalpiece> levels = art;
    levels[1].level = 21;
    levels[3].level = 26;
    levels.push_back({false, 14, 21, {{10, 0}, {31, 0}}});
    for (const auto& pieces : {art, levels}) {
        for (const std::int64_t ori : {0, 90, 180, 270}) {
            for (const bool mirrored : {false, true}) {
                const std::vector<placing> one = {{1000, 500, ori, mirrored}};
                SCOPED_TRACE("ORI " + std::to_string(ori) + (mirrored ? " M" : " N") + ", " +
                             std::to_string(pieces.size()) + " pieces");
                const previewed part = runpreview(partdesign(pieces, one));
                const previewed lines = runpreview(linesdesign(pieces, one));
                ASSERT_EQ(part.status, 0) << part.err;
                ASSERT_EQ(lines.status, 0) << lines.err;
                const drawing d = readsvg(part.svg);
                EXPECT_EQ(d.uses, 1u);
                expectalike(d, readsvg(lines.svg), true);
                expectinview(d);
                EXPECT_EQ(d.legend.empty(), pieces.size() == art.size());
            }
        }
        const std::vector<placing> several = {{0, 0, 0, false},
                                              {-300, 200, 90, true},
                                              {5000, -7000, 270, false},
                                              {40, 40, 180, true}};
        const previewed part = runpreview(partdesign(pieces, several));
        ASSERT_EQ(part.status, 0) << part.err;
        const drawing d = readsvg(part.svg);
        EXPECT_EQ(d.uses, several.size());
        expectalike(d, readsvg(runpreview(linesdesign(pieces, several)).svg), false);
    }

    // As pcb-rnd placed the decal's piece (10, 0) to (31, 0) of a part at (1000, 500), Y
    // negated as the picture has it.
    const struct {
        std::int64_t ori;
        bool mirrored;
        std::vector<std::pair<std::int64_t, std::int64_t>> corners;
    } seen[] = {
        {90, false, {{1000, -510}, {1000, -531}}},
        {0, true, {{990, -500}, {969, -500}}},
        {90, true, {{1000, -510}, {1000, -531}}},
        {180, true, {{1010, -500}, {1031, -500}}},
    };
    for (const auto& c : seen) {
        const previewed part = runpreview(partdesign({art[0]}, {{1000, 500, c.ori, c.mirrored}}));
        EXPECT_EQ(readsvg(part.svg).runs, (std::vector<run>{{10, false, c.corners}}))
            << c.ori << (c.mirrored ? " M" : " N");
    }
}

// RASTLIN's own part, in one level or several, draws what its lines draw; turned and
// mirrored in the part line, what the lines draw placed the same way.
TEST(Preview, RastlinsPartDrawsItsLines) {
    std::mt19937_64 rng(23);
    for (int trial = 0; trial < 12; ++trial) {
        std::vector<std::string> rows(1 + rng() % 12, std::string(1 + rng() % 50, '.'));
        for (auto& r : rows) {
            for (auto& p : r) {
                p = rng() % 2 ? '#' : '.';
            }
        }
        fixture::scratch dir;
        fixture::writefile(dir / "in.bmp", fixture::bmp(rows));
        const std::string in = (dir / "in.bmp").string(), part = (dir / "part.asc").string(),
                          lines = (dir / "lines.asc").string();
        const std::string scale = std::to_string(1 + trial), x0 = std::to_string(trial * 37 - 300),
                          y0 = std::to_string(200 - trial * 53);
        std::vector<std::string> args = {"rastlin", "--part"};
        const int extra = trial % 3; // 0, 1 or 2 more levels
        for (int k = 0; k < extra; ++k) {
            args.insert(args.end(), {"--level", k == 0 ? "21:14" : "26"});
        }
        args.insert(args.end(), {in, part, scale, "1", x0, y0});
        std::vector<const char*> argv;
        for (const auto& a : args) {
            argv.push_back(a.c_str());
        }
        std::ostringstream console;
        ASSERT_EQ(rastlin::cli::run(static_cast<int>(argv.size()), argv.data(), console), 0);
        args.erase(args.begin() + 1);
        args[args.size() - 5] = lines;
        argv.clear();
        for (const auto& a : args) {
            argv.push_back(a.c_str());
        }
        ASSERT_EQ(rastlin::cli::run(static_cast<int>(argv.size()), argv.data(), console), 0);

        const std::string partdesign = fixture::readfile(part);
        const previewed drawnlines = runpreview(fixture::readfile(lines));
        ASSERT_EQ(drawnlines.status, 0) << drawnlines.err;
        const drawing asparts = readsvg(runpreview(partdesign).svg);
        expectalike(asparts, readsvg(drawnlines.svg), true);
        EXPECT_EQ(asparts.uses, 1u);
        EXPECT_EQ(asparts.legend.empty(), extra == 0);

        // Turned and mirrored: the part's line is its last before the trailer.
        const std::string placedat = " " + x0 + " " + y0 + " 0 U N 0 -1 0 -1 0\n";
        const std::size_t at = partdesign.rfind(placedat);
        ASSERT_NE(at, std::string::npos);
        const auto items = padsparse::parse(fixture::readfile(lines)).items;
        for (const std::int64_t ori : {90, 180, 270}) {
            const placing where{std::stoll(x0), std::stoll(y0), ori, trial % 2 == 1};
            std::string turned = partdesign;
            turned.replace(at, placedat.size(),
                           " " + x0 + " " + y0 + " " + std::to_string(ori) + " U " +
                               (where.mirrored ? "M" : "N") + " 0 -1 0 -1 0\n");
            std::string placedlines = head;
            for (const auto& it : items) {
                placedlines +=
                    (it.copper ? "Q COPPER 0 0 1\nCOPOPN 2 " : "Q LINES 0 0 1\nOPEN 2 ") +
                    std::to_string(it.width) + " " + std::to_string(it.level) + "\n";
                for (const std::int64_t x : {it.xloc, it.xloc + it.endx}) {
                    const auto [px, py] = onboard({x - where.x, it.yloc - where.y}, where);
                    placedlines += std::to_string(px) + " " + std::to_string(py) + "\n";
                }
            }
            SCOPED_TRACE("ORI " + std::to_string(ori));
            expectalike(readsvg(runpreview(turned).svg),
                        readsvg(runpreview(placedlines + "*END*\n").svg), true);
        }
    }
}

// Each level in a colour of its own, by what it is by PADS's default use (copper gold, solder
// mask violet, silkscreen white; a second copper level one of the others), on the board's
// colour, the first level as a design of one level is drawn; a legend below the drawing
// names them.
TEST(Preview, LevelsInColoursOfTheirOwnWithALegend) {
    fixture::scratch dir;
    const std::string out = (dir / "logo.asc").string();
    const char* argv[] = {"rastlin",       "--level",   "21:14", "--level", "26", "--level", "5:3",
                          RASTLIN_EXAMPLE, out.c_str(), "10",    "1",       "0",  "0"};
    std::ostringstream console;
    ASSERT_EQ(rastlin::cli::run(13, argv, console), 0);
    const std::string design = fixture::readfile(out);
    const previewed p = runpreview(design);
    ASSERT_EQ(p.status, 0) << p.err;
    const drawing d = readsvg(p.svg);
    // Levels 1 and 5 are copper, which an option makes copper.
    const std::vector<std::string> words = {
        "level 1 (top copper), copper", "level 21 (top solder mask)", "level 26 (top silkscreen)",
        "level 5 (inner copper), copper",
        "in brackets: PADS's defaults, which a design may change"};
    const std::vector<std::string> colours = {"#e3b35c", "#c77dff", "#f0f0f0", "#ff6b6b", ""};
    ASSERT_EQ(d.legend.size(), words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(d.legend[i].words, words[i]);
        EXPECT_EQ(d.legend[i].colour, colours[i]) << i;
    }
    EXPECT_EQ(d.colour, colours[0]);
    EXPECT_NE(p.svg.find(std::string("fill=\"") + rastlin::levels::board.hex + "\"/>"),
              std::string::npos);
    // The runs, level by level, in their colours.
    std::vector<run> runs;
    std::vector<std::int64_t> levels;
    for (const auto& it : padsparse::parse(design).items) {
        runs.push_back({it.width, false, {{it.xloc, -it.yloc}, {it.xloc + it.endx, -it.yloc}}});
        levels.push_back(it.level);
    }
    EXPECT_EQ(d.runs, bycolour(d, runs, levels));
    expectinview(d);

    // Of one level, none: the drawing in its level's colour.
    const previewed one = runpreview(head + "A LINES 0 0 2\nOPEN 2 5 21\n0 0\n10 0\n"
                                            "OPEN 2 5 21\n0 10\n10 10\n*END*\n");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.svg.find("<g stroke="), std::string::npos);
    EXPECT_EQ(one.svg.find("<text"), std::string::npos);
    EXPECT_TRUE(readsvg(one.svg).legend.empty());
    EXPECT_EQ(readsvg(one.svg).colour, "#c77dff");
}

// A part's sections as RASTLIN writes them, each read to the letter: what they may not hold
// is refused on its line, and so is a part whose part type or decal is not defined before it.
TEST(Preview, RefusesWhatAPartMayNotHold) {
    const std::string part = head + "*PARTDECAL*  ITEMS\n"           // 3
                                    "ART I 0 0 1 0 0 0\n"            // 4
                                    "OPEN   2   10  1\n10 0\n31 0\n" // 5-7
                                    "*PARTTYPE*   ITEMS\n"           // 8
                                    "ART ART I UND 0 0 0 0\n"        // 9
                                    "*PART*       ITEMS\n"           // 10
                                    "A1 ART 1000 500 0 U N\n"        // 11
                                    "*END*\n";
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string d = part;
        const std::size_t at = d.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return d.replace(at, from.size(), to);
    };
    // The decal with counts `counts` of terminals, stacks and texts, and `after` its piece.
    const auto ending = [&](const std::string& counts, const std::string& after) {
        std::string d = part;
        d.replace(d.find("1 0 0 0\n"), 7, "1 " + counts);
        return d.replace(d.find("31 0\n"), 5, "31 0\n" + after);
    };
    // The same part as V5.0 has it: 9 fields in the decal's header, 12 in the part's line.
    const auto v5 = [&](const std::string& from, const std::string& to) {
        std::string d = part;
        d.replace(d.find("V2.1"), 4, "V5.0");
        d.replace(d.find("1 0 0 0\n"), 7, "1 0 0 0 0");
        d.replace(d.find("U N\n"), 3, "U N 0 -1 0 -1 0");
        const std::size_t at = d.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return d.replace(at, from.size(), to);
    };
    EXPECT_EQ(runpreview(v5("*END*", "*END*")).status, 0) << runpreview(v5("*END*", "*END*")).err;
    const std::string name65(65, 'N');
    std::string many = head + "*PARTDECAL*\n";
    for (int i = 0; i <= 1024; ++i) {
        many.append("D").append(std::to_string(i)).append(" I 0 0 0 0 0 0\n");
    }
    const struct {
        std::string design, error;
    } cases[] = {
        {with("A1 ART ", "A1 ARTX "),
         "d.asc:11: part A1 is of part type ARTX, which is not defined before it"},
        {head + "*PARTTYPE*\nART ART I UND 0 0 0 0\n" + part.substr(head.size()),
         "d.asc:4: part type ART uses decal ART, which is not defined before it"},
        {with("ART ART I", "ART NODECAL I"),
         "d.asc:9: part type ART uses decal NODECAL, which is not defined before it"},
        {head + "*PART*\nA1 ART 0 0 0 U N\n*END*\n",
         "d.asc:4: part A1 is of part type ART, which is not defined before it"},
        {with("ART I 0 0 1 0 0 0", "ART I 0 0 1 1 0 0"),
         "d.asc:8: decal ART is short of its terminals: expected T X Y NAMEX NAMEY PINNUMBER"},
        {with("ART I 0 0 1 0 0 0", "ART I 0 0 1 0 2 0"),
         "d.asc:8: decal ART is short of its pad stacks: expected PAD PIN LINES"},
        {ending("1 2 0", "T5 0 0 0 1\nPAD 0 1\n-2 0 R\n"),
         "d.asc:11: decal ART is short of its pad stacks: expected PAD PIN LINES"},
        {ending("1 0 0", "T5 0 0 0\n"),
         "d.asc:8: decal ART is short of its terminals: expected T X Y NAMEX NAMEY PINNUMBER"},
        {ending("1 0 0", "Tx 0 0 0 1\n"), "d.asc:8: bad terminal X 'Tx'"},
        {ending("1 1 0", "T0 0 0 0 1\nPAD 0 1\n-2 60 R\n"),
         "d.asc:10: pads with copper (of a size other than 0) are not supported"},
        {ending("1 1 0", "T0 0 0 0 1\nPAD 0 0\n"), "d.asc:9: bad pad stack's line count '0'"},
        {with("ART I 0 0 1 0 0 0", "ART I 0 0 1 0 0 1"),
         "d.asc:4: texts in decals are not supported"},
        // From V3.0 on, a count never filled in leaves 8 fields, which V2.1 would take.
        {v5("ART I 0 0 1 0 0 0 0", "ART I 0 0                      0 0 0 0"),
         "d.asc:4: expected a decal: NAME UNITS ORIX ORIY PIECES TERMINALS STACKS TEXT LABELS"},
        {v5("ART I 0 0 1 0 0 0 0", "ART I 0 0 1 0 0 0 1"),
         "d.asc:4: labels in decals are not supported"},
        {v5("U N 0 -1 0 -1 0", "U N 0"),
         "d.asc:11: expected a part: REFNM PTYPENM X Y ORI GLUE MIRROR ALT CLUSTERID "
         "CLUSTERATTR BROTHERID LABELS"},
        {v5("U N 0 -1 0 -1 0", "U N 0 -1 0 -1 2"), "d.asc:11: labels in parts are not supported"},
        {with("ART I 0 0 1 0 0 0", "ART I 0 0 2 0 0 0"),
         "d.asc:8: decal ART is short of its pieces"},
        {with("ART I 0 0 1 0 0 0", "ART I 0 0 2 0 0 0")
             .replace(part.find("*PARTTYPE*"), 0, "B I 0 0 0 0 0 0\n"),
         "d.asc:8: decal ART is short of its pieces"},
        {with("ART I 0 0 1 0 0 0", "ART I 0 0 2 0 0 0").substr(0, part.find("*PARTTYPE*")) +
             "*END*\n",
         "d.asc:8: decal ART is short of its pieces"},
        // What a conversion that failed part-way leaves: the count never filled in.
        {with("ART I 0 0 1 0 0 0", "ART I 0 0                      0 0 0"),
         "d.asc:4: expected a decal: NAME UNITS ORIX ORIY PIECES TERMINALS STACKS TEXT"},
        {with("ART I 0 0 1 0 0 0", "ART I 0 0 1 0 0 0 0"),
         "d.asc:4: expected a decal: NAME UNITS ORIX ORIY PIECES TERMINALS STACKS TEXT"},
        {with("ART I 0 0 1", "ART M 0 0 1"),
         "d.asc:4: unsupported units 'M': only I (mils) is read"},
        {with("ART I 0 0 1", "ART I 5 0 1"),
         "d.asc:4: decal origins other than 0 0 are not supported"},
        {with("ART I 0 0 1", "ART I 0 -5 1"),
         "d.asc:4: decal origins other than 0 0 are not supported"},
        {with("ART I 0 0 1", "ART I 0 0 -1"), "d.asc:4: bad piece count '-1'"},
        {with("ART I 0 0 1", "ART I 0 0 x"), "d.asc:4: bad piece count 'x'"},
        {with("*PARTTYPE*", "ART I 0 0 0 0 0 0\n*PARTTYPE*"),
         "d.asc:8: decal ART is defined twice"},
        {with("ART I 0 0 1", name65 + " I 0 0 1"),
         "d.asc:4: decal names of more than 64 characters are not supported"},
        {many, "d.asc:1028: more than 1024 decals are not supported"},
        {with("OPEN   2   10  1", "ARC 2 10 1"), "d.asc:5: unsupported piece type 'ARC'"},
        // A control character from the design never reaches the terminal raw.
        {with("OPEN   2   10  1", "A\x1b[2J\x7f\x01RC 2 10 1"),
         "d.asc:5: unsupported piece type 'A\\x1b[2J\\x7f\\x01RC'"},
        {with("10 0\n", "10 0 90 180\n"), "d.asc:6: expected a corner: X Y"},
        {with("OPEN   2   10  1", "OPEN 2 10"),
         "d.asc:5: expected a piece: TYPE CORNERS WIDTH LEVEL"},
        {with("ART ART I UND 0 0 0 0", "ART ART I UND 1 0 0 0"),
         "d.asc:9: gates in part types are not supported"},
        {with("ART ART I UND 0 0 0 0", "ART ART I UND 0 2 0 0"),
         "d.asc:9: pins in part types are not supported"},
        {with("ART ART I UND 0 0 0 0", "ART ART I UND 0 0 3 0"),
         "d.asc:9: unused pins in part types are not supported"},
        {with("ART ART I UND 0 0 0 0", "ART ART I UND 0 0 0 x"), "d.asc:9: bad flags 'x'"},
        {with("ART ART I UND 0 0 0 0", "ART ART I UND 0 0 0"),
         "d.asc:9: expected a part type: NAME DECALNM UNITS TYPE GATES SIGPINS UNUSEDPINNMS "
         "FLAGS"},
        {with("ART ART I", "ART ART M"), "d.asc:9: unsupported units 'M': only I (mils) is read"},
        {with("ART ART I UND 0 0 0 0", "ART ART I UND 0 0 0 0\nART ART I UND 0 0 0 0"),
         "d.asc:10: part type ART is defined twice"},
        {with("ART ART I", name65 + " ART I"),
         "d.asc:9: part type names of more than 64 characters are not supported"},
        {with("A1 ART 1000 500 0 U N", "A1 ART 1000 500 0 U"),
         "d.asc:11: expected a part: REFNM PTYPENM X Y ORI GLUE MIRROR"},
        {with("A1 ART 1000 500 0 U N", "A1 ART 1000 500 0 U N 0 0"),
         "d.asc:11: expected a part: REFNM PTYPENM X Y ORI GLUE MIRROR"},
        {with("A1 ART 1000 500 0 U N", "A1 ART 1000 500 0 U N 1"),
         "d.asc:11: alternate decals are not supported"},
        {with("A1 ART 1000 500 0 U N", "A1 ART 1000 500 0 U N x"), "d.asc:11: bad ALT 'x'"},
        {with("A1 ART 1000 500 0 U N", "A1 ART 1e3 500 0 U N"), "d.asc:11: bad X '1e3'"},
        {with("A1 ART 1000 500 0 U N", "A1 ART 1000 500 90.0 U N"), "d.asc:11: bad ORI '90.0'"},
        {with("A1 ART 1000 500 0 U N", "A1 ART 1000 500 0 X N"), "d.asc:11: bad GLUE 'X'"},
        {with("A1 ART 1000 500 0 U N", "A1 ART 1000 500 0 U Y"), "d.asc:11: bad MIRROR 'Y'"},
        {head + "*PARTDECAL\n", "d.asc:3: unsupported section *PARTDECAL"},
        {head + "Q LINES 0 0 1\n*PARTDECAL*\n", "d.asc:4: item Q is short of its pieces"},
        {with("*END*\n", ""), "d.asc:11: no *END* line: the design is incomplete"},
    };
    for (const auto& c : cases) {
        const previewed p = runpreview(c.design);
        EXPECT_EQ(p.status, 1) << c.error;
        EXPECT_EQ(p.err, "rastlin-preview: " + c.error + "\n");
        EXPECT_EQ(p.svg, "") << c.error;
    }

    // And what they may hold: remarks and blank lines anywhere, line ends of CR LF, a glued
    // part, a part type of another type and flags, turns past a whole one, an empty decal.
    const struct {
        const char* what;
        std::string design, like;
    } fine[] = {
        {"glued", with(" U N", " G N"), part},
        {"ALT", with(" U N", " U N 0"), part},
        {"flags", with("I UND 0 0 0 0", "I SMD 0 0 0 7"), part},
        {"CR LF",
         [&] {
             std::string d = part;
             for (std::size_t at = 0; (at = d.find('\n', at)) != std::string::npos; at += 2) {
                 d.replace(at, 1, "\r\n");
             }
             return d;
         }(),
         part},
        {"remarks", with("OPEN   2   10  1\n10 0\n", "\n*REMARK* x\nOPEN   2   10  1\n\n10 0\n"),
         part},
        {"ORI -90", with(" 0 U N", " -90 U N"), with(" 0 U N", " 270 U N")},
        {"ORI 450", with(" 0 U N", " 450 U N"), with(" 0 U N", " 90 U N")},
        {"an empty decal",
         [&] {
             std::string d = with("*PARTTYPE*", "EMPTY I 0 0 0 0 0 0\n*PARTTYPE*");
             d.replace(d.find("*PART* "), 0, "EMPTY EMPTY I UND 0 0 0 0\n");
             return d.replace(d.find("A1 ART"), 0, "E1 EMPTY 0 0 0 U N\n");
         }(),
         part},
    };
    for (const auto& f : fine) {
        const previewed p = runpreview(f.design), q = runpreview(f.like);
        ASSERT_EQ(p.status, 0) << f.what << ": " << p.err;
        EXPECT_EQ(p.svg, q.svg) << f.what;
    }
    // A turn of other than a right angle, as SVG turns: the view holds the piece turned.
    const previewed turned = runpreview(with(" 0 U N", " 45 U N"));
    ASSERT_EQ(turned.status, 0) << turned.err;
    EXPECT_NE(turned.svg.find("<use xlink:href=\"#d1\" transform=\"translate(1000 -500) "
                              "rotate(-45)\"/>"),
              std::string::npos);
    const auto [bx, by, bw, bh] =
        boxof(readsvg(turned.svg.substr(0, turned.svg.find(" rotate(-45)")) +
                      turned.svg.substr(turned.svg.find(" rotate(-45)") + 12)));
    (void)bx;
    (void)bw;
    // (31, 0) turned by 45 degrees is at (21.9, 21.9), with 5 mils of stroke around it.
    EXPECT_LT(by, -500 - 26);
    EXPECT_GT(by + bh, -500 - 1);
}

// Corners and places at the edge of what the reader takes, in several levels and turned any
// way: the picture holds them, the legend below them, and no sum overflows (the sanitizers'
// build checks that).
TEST(Preview, FarPartsAndLevelsStayInRange) {
    const std::string far = "1152921504606846976", nearfar = "-1152921504606846976";
    const std::string lines = head + "Q LINES " + far + " " + nearfar + " 2\nOPEN 2 " + far +
                              " 1\n" + far + " " + nearfar + "\n0 0\nOPEN 2 " + far + " 21\n" +
                              nearfar + " " + far + "\n0 0\n*END*\n";
    const previewed p = runpreview(lines);
    ASSERT_EQ(p.status, 0) << p.err;
    const drawing d = readsvg(p.svg);
    EXPECT_EQ(d.legend.size(), 3u);
    expectinview(d);
    for (const char* ori : {"0", "90", "45", "-900000000000000090"}) {
        for (const char* mirror : {"N", "M"}) {
            const std::string part = head + "*PARTDECAL*\nP I 0 0 2 0 0 0\nOPEN 2 " + far + " 1\n" +
                                     far + " " + nearfar + "\n" + nearfar + " " + far +
                                     "\nOPEN 2 7 26\n0 0\n" + far + " " + far +
                                     "\n*PARTTYPE*\nP P I UND 0 0 0 0\n*PART*\nP1 P " + far + " " +
                                     nearfar + " " + ori + " U " + mirror + "\nP2 P " + nearfar +
                                     " " + far + " " + ori + " G " + mirror + "\n*END*\n";
            const previewed q = runpreview(part);
            ASSERT_EQ(q.status, 0) << q.err;
            const auto at = q.svg.find("viewBox=\"");
            std::istringstream box(q.svg.substr(at + 9, 100));
            std::int64_t bx, by, bw, bh;
            ASSERT_TRUE(box >> bx >> by >> bw >> bh);
            EXPECT_GT(bw, 0) << ori << mirror;
            EXPECT_GT(bh, 0) << ori << mirror;
            if (std::string(ori) != "45") {
                expectinview(readsvg(q.svg));
            }
        }
    }
}

// "20.0mil", "1.01in", "26.1874mm", "0.0" (nanometres) in mils.
double inmils(const std::string& v) {
    std::size_t end = 0;
    const double x = std::stod(v, &end);
    const std::string unit = v.substr(end);
    const double per = unit == "mil"  ? 1
                       : unit == "in" ? 1000
                       : unit == "mm" ? 1 / 0.0254
                       : unit == "um" ? 1 / 25.4
                                      : 1 / 25400.0;
    EXPECT_TRUE(unit == "mil" || unit == "in" || unit == "mm" || unit == "um" || unit.empty() ||
                unit == "nm")
        << v;
    return x * per;
}

// A segment with its ends in either order and its width, rounded to 1/1000 mil.
using segment = std::array<std::int64_t, 5>;
segment segmentof(double x1, double y1, double x2, double y2, double width) {
    const auto r = [](double v) { return static_cast<std::int64_t>(std::llround(v * 1000)); };
    std::array<std::int64_t, 2> a{r(x1), r(y1)}, b{r(x2), r(y2)};
    if (b < a) {
        std::swap(a, b);
    }
    return {a[0], a[1], b[0], b[1], r(width)};
}

// The independent check of where a part goes: pcb-rnd reads a part placed at every right
// angle, mirrored and not, and the lines it holds (in its coordinates, Y down as the
// picture's) are the picture's strokes.
TEST(Preview, PartsLieWherePcbRndPutsThem) {
    if (std::system("command -v pcb-rnd >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "pcb-rnd is not installed: apt-get install -y --no-install-recommends "
                        "pcb-rnd";
    }
    const std::vector<decalpiece> pieces = {
        {false, 10, 1, {{10, 0}, {31, 0}}},
        {false, 6, 1, {{0, 5}, {0, 40}}},
        {false, 8, 1, {{-5, -5}, {15, 10}}},
    };
    std::vector<placing> at;
    for (const std::int64_t ori : {0, 90, 180, 270}) {
        for (const bool mirrored : {false, true}) {
            at.push_back({1000 + 200 * static_cast<std::int64_t>(at.size()), 500 - 70 * ori / 90,
                          ori, mirrored});
        }
    }
    fixture::scratch dir;
    const std::string design = partdesign(pieces, at, true);
    fixture::writefile(dir / "d.asc", design);
    const std::string cmd = "cd '" + dir.dir.string() +
                            "' && printf 'SaveTo(LayoutAs, \"d.lht\", \"lihata board v6\")\\n"
                            "Quit()\\n' | pcb-rnd --gui batch d.asc >pcb-rnd.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << fixture::readfile(dir / "pcb-rnd.log");
    const std::string log = fixture::readfile(dir / "pcb-rnd.log"),
                      lht = fixture::readfile(dir / "d.lht");
    EXPECT_EQ(log.find("E:"), std::string::npos) << log;
    std::size_t subcircuits = 0;
    for (std::size_t k = 0; (k = lht.find("ha:subc.", k)) != std::string::npos; ++k) {
        ++subcircuits;
    }
    EXPECT_EQ(subcircuits, at.size());
    const std::regex coords(
        R"(x1=([^;]+); y1=([^;]+); x2=([^;]+); y2=([^;]+); thickness=([^;]+);)");
    std::vector<std::pair<segment, bool>> read; // and whether it is a subcircuit's mark
    std::istringstream board(lht);
    // The board's own font follows the layers, drawn with lines of its own.
    for (std::string text; std::getline(board, text) && text.find("ha:font {") == text.npos;) {
        std::smatch m;
        if (std::regex_search(text, m, coords)) {
            read.push_back(
                {segmentof(inmils(m[1]), inmils(m[2]), inmils(m[3]), inmils(m[4]), inmils(m[5])),
                 false});
        } else if (text.find("subc-role=") != text.npos && !read.empty()) {
            read.back().second = true;
        }
    }
    std::vector<segment> theirs, ours;
    for (const auto& [g, mark] : read) {
        if (!mark) {
            theirs.push_back(g);
        }
    }
    const drawing d = readsvg(runpreview(design).svg);
    EXPECT_EQ(d.uses, at.size());
    for (const run& r : d.runs) {
        ASSERT_EQ(r.corners.size(), 2u);
        ours.push_back(segmentof(
            static_cast<double>(r.corners[0].first), static_cast<double>(r.corners[0].second),
            static_cast<double>(r.corners[1].first), static_cast<double>(r.corners[1].second),
            static_cast<double>(r.width)));
    }
    std::sort(theirs.begin(), theirs.end());
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours.size(), pieces.size() * at.size());
    EXPECT_EQ(theirs, ours);
}

// Streams with no file behind them (the fuzzer's, a library caller's) are read and written
// as files are: the same picture.
TEST(Preview, StreamsWithoutAFileDrawAsFilesDo) {
    std::string design = logodesign;
    std::FILE* in = ::fmemopen(design.data(), design.size(), "rb");
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = ::open_memstream(&text, &length);
    ASSERT_TRUE(in && out);
    ASSERT_EQ(::fileno(in), -1);
    std::string svg;
    {
        rastlin::padsreader r(in, "d.asc");
        r.start();
        const auto head = rastlin::drawsvg(r, out, "p.svg");
        ASSERT_TRUE(head);
        ASSERT_EQ(std::fflush(out), 0);
        svg = *head + std::string(text, length);
    }
    std::fclose(in);
    std::fclose(out);
    std::free(text);
    EXPECT_TRUE(svg == runpreview(logodesign).svg);
}

} // namespace
