// The page's way into the library: the bitmap's bytes in; the design handed to the page
// block by block as it is written, the runs of set pixels or the filled shapes for its
// preview, the bitmap's
// layout as the core reads it, a part's name as the core makes it, and a failure as the
// command line's own message line, status and name, which the page keys its words on.
#include "levels.h"
#include "messages.h"
#include "rastlin.h"
#include "rastlin_prepare.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The page keeps the blocks, and says how many bytes it took: fewer than n when it holds
// no more (a design past what it can keep fails as the output would). A size is passed as
// a double, exact up to 2^53 bytes.
EM_JS(std::size_t, pagewrite, (const char* p, std::size_t n),
      { return Module.rastlinDesign.write(p, n); });
EM_JS(void, pagecut, (double size), { Module.rastlinDesign.cut(size); });
// The page patches the blocks it keeps: the part form's piece count, written last.
EM_JS(int, pagerewrite, (double at, const char* p, std::size_t n),
      { return Module.rastlinDesign.rewrite(at, p, n) ? 1 : 0; });
// Runs as (row, column, length) triples of 32-bit words: a row holds fewer than 2^32 pixels.
EM_JS(void, handruns, (const std::uint32_t* v, std::size_t n), { Module.rastlinRuns.take(v, n); });
// A shape as 32-bit words: its ring count, each ring's corner count, then every corner's
// X and Y on the pixels' edges (a row holds fewer than 2^32 pixels).
EM_JS(void, handshape, (const std::uint32_t* v, std::size_t n), { Module.rastlinShapes.take(v, n); });

struct page final : rastlin::sink {
    std::size_t write(const rastlin::piece* v, std::size_t count) override {
        std::size_t total = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t took = pagewrite(v[i].p, v[i].n);
            total += took;
            if (took != v[i].n) {
                break;
            }
        }
        return total;
    }
    cut cutback(std::uint64_t size) override {
        pagecut(static_cast<double>(size));
        return cut::done;
    }
    bool rewrite(std::uint64_t at, rastlin::piece p) override {
        return pagerewrite(static_cast<double>(at), p.p, p.n) != 0;
    }
};

// Runs handed to the page in batches of this many: few calls, each copied at once.
constexpr std::size_t batch = 1 << 16;
std::uint32_t runwords[3 * batch];

// The extent of the last trace's runs, at its pitch with the offsets at 0.
rastlin::extent traced;
rastlin::placement tracedat{};

struct pageruns final : rastlin::runsink {
    std::size_t held = 0; // runs in runwords not yet handed over
    void take(const rastlin::run* r, std::size_t count) override {
        traced.take(r, count, tracedat);
        for (std::size_t i = 0; i < count; ++i) {
            assert(r[i].column + r[i].length <= UINT32_MAX);
            runwords[3 * held] = r[i].row;
            runwords[3 * held + 1] = static_cast<std::uint32_t>(r[i].column);
            runwords[3 * held + 2] = static_cast<std::uint32_t>(r[i].length);
            if (++held == batch) {
                flush();
            }
        }
    }
    void flush() {
        if (held > 0) {
            handruns(runwords, 3 * held);
        }
        held = 0;
    }
};

rastlin::settings settingsof(const char* const* t) {
    return {rastlin::readsetting(t[0]), rastlin::readsetting(t[1]), rastlin::readsetting(t[2]),
            rastlin::readsetting(t[3])};
}

struct pageshapes final : rastlin::shapesink {
    std::vector<std::uint32_t> words;
    void take(const rastlin::outline& s) override {
        words.clear();
        words.push_back(static_cast<std::uint32_t>(s.rings.size()));
        words.insert(words.end(), s.rings.begin(), s.rings.end());
        for (const rastlin::corner& c : s.corners) {
            assert(c.x <= UINT32_MAX);
            words.push_back(static_cast<std::uint32_t>(c.x));
            words.push_back(c.y);
        }
        handshape(words.data(), words.size());
    }
};

const rastlin::messages::line* last = &rastlin::messages::of(rastlin::fault::none);

// Copper as copper exactly where the command the page shows has options: a part, drawings
// more, or filled shapes.
bool withoptions(int part, std::size_t count, int shapes) {
    return part != 0 || count > 0 || shapes != 0;
}

int ended(rastlin::fault f) {
    last = &rastlin::messages::of(f);
    return last->status;
}

// The preparation the page asks for: `count` options as the command line spells them
// ("name=value", or "name" for a flag), read at the scale typed. Returns the fault's place
// (badoption naming the first option refused in *bad).
int readoptions(rastlin::preparation& p, const char* const* options, std::size_t count,
                std::int16_t scale, int* bad) {
    p = {};
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view o = options[i];
        const std::size_t eq = o.find('=');
        const std::string_view name = o.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : o.substr(eq + 1);
        if (rastlin::readoption(p, name, value, scale) != rastlin::prepfault::none) {
            *bad = static_cast<int>(i);
            return static_cast<int>(rastlin::prepfault::badoption);
        }
    }
    return 0;
}

// The last preparation, kept until the next: its bitmap and, when resampled, its frame.
rastlin::prepared made;
rastlin::fitting fit;

} // namespace

extern "C" {

// Converts `n` bytes of bitmap with the settings as typed (scale, level, X and Y offset:
// the command line's last four arguments) into the lines form (part 0) or one part named
// after `name` (part 1), with `count` drawings more, each a (level, width) pair in
// `more`, as strokes or as filled shapes (shapes 1, --shapes), copper levels as copper
// where that makes options; returns the status the command line would end with (0 on
// success). The design goes to Module.rastlinDesign.
EMSCRIPTEN_KEEPALIVE int rastlin_web_convert(const std::uint8_t* bmp, std::size_t n,
                                             const char* const* settings, int part,
                                             const char* name, const std::int32_t* more,
                                             std::size_t count, int shapes) {
    const rastlin::settings set{rastlin::readsetting(settings[0]), rastlin::readsetting(settings[1]),
                                rastlin::readsetting(settings[2]), rastlin::readsetting(settings[3])};
    std::vector<rastlin::drawing> drawings(count);
    for (std::size_t i = 0; i < count; ++i) {
        assert(more[2 * i] == static_cast<std::int16_t>(more[2 * i]));
        assert(more[2 * i + 1] == static_cast<std::int16_t>(more[2 * i + 1]));
        drawings[i] = {static_cast<std::int16_t>(more[2 * i]), static_cast<std::int16_t>(more[2 * i + 1])};
    }
    const rastlin::design what{part ? rastlin::design::form::part : rastlin::design::form::lines,
                               drawings, name, withoptions(part, count, shapes),
                               shapes ? rastlin::design::art::shapes : rastlin::design::art::strokes};
    rastlin::memorysource in({bmp, n});
    page out;
    return ended(rastlin::convert(in, out, set, what));
}

// The runs a conversion of the bitmap writes items for, to Module.rastlinRuns, and their
// extent at the scale `scale` (as typed) for rastlin_web_extent; returns the status as
// rastlin_web_convert does (a bitmap it converts traces whole).
EMSCRIPTEN_KEEPALIVE int rastlin_web_trace(const std::uint8_t* bmp, std::size_t n, const char* scale) {
    rastlin::memorysource in({bmp, n});
    pageruns out;
    traced = {};
    tracedat = rastlin::placementof({rastlin::readsetting(scale), 0, 0, 0});
    const rastlin::fault f = rastlin::trace(in, out);
    out.flush();
    return ended(f);
}

// The shapes a conversion with --shapes writes items for, one at a time to
// Module.rastlinShapes; returns the status as rastlin_web_trace does.
EMSCRIPTEN_KEEPALIVE int rastlin_web_traceshapes(const std::uint8_t* bmp, std::size_t n) {
    rastlin::memorysource in({bmp, n});
    pageshapes out;
    return ended(rastlin::traceshapes(in, out));
}

// How many shapes (into counts[0]) and rings (counts[1]) a conversion with --shapes writes
// items and pieces for, none handed over; returns the status as rastlin_web_trace does.
EMSCRIPTEN_KEEPALIVE int rastlin_web_countshapes(const std::uint8_t* bmp, std::size_t n, double* counts) {
    struct counting final : rastlin::shapesink {
        double shapes = 0, rings = 0;
        void take(const rastlin::outline& s) override {
            ++shapes;
            rings += static_cast<double>(s.rings.size());
        }
    } out;
    rastlin::memorysource in({bmp, n});
    const int status = ended(rastlin::traceshapes(in, out));
    counts[0] = out.shapes;
    counts[1] = out.rings;
    return status;
}

// The last call's message line, without its line end, and the name of its outcome
// ("none" after a success).
EMSCRIPTEN_KEEPALIVE const char* rastlin_web_message() {
    return last->text;
}
EMSCRIPTEN_KEEPALIVE const char* rastlin_web_outcome() {
    return last->name;
}

// The bitmap's layout as a conversion reads it, into twelve doubles: the outcome's place in
// the table of messages, biSize, biPlanes, biBitCount, the colour count, the colour
// table's bytes, where the rows start, bytes a row, rows, pixels a row, bytes of them
// holding pixels, and whether the rows are stored top row first.
EMSCRIPTEN_KEEPALIVE void rastlin_web_inspect(const std::uint8_t* bmp, std::size_t n, double* out) {
    rastlin::memorysource in({bmp, n});
    const rastlin::layout l = rastlin::inspect(in);
    const double v[] = {static_cast<double>(l.problem), static_cast<double>(l.infosize),
                        static_cast<double>(l.planes),  static_cast<double>(l.bitcount),
                        static_cast<double>(l.colours), static_cast<double>(l.tablebytes),
                        static_cast<double>(l.rowstart), static_cast<double>(l.rowbytes),
                        static_cast<double>(l.rows),    static_cast<double>(l.pixels),
                        static_cast<double>(l.pixelbytes), l.topdown ? 1.0 : 0.0};
    std::memcpy(out, v, sizeof v);
}

// The name of each outcome in the table of messages, by its place.
EMSCRIPTEN_KEEPALIVE const char* rastlin_web_outcomename(int i) {
    return rastlin::messages::lines[i].name;
}

// The name a part gets from `text` (UTF-8), as partname() makes it; valid until the next
// call.
EMSCRIPTEN_KEEPALIVE const char* rastlin_web_partname(const char* text) {
    static std::string made;
    made = rastlin::partname(text);
    return made.c_str();
}

// Whether a drawing on `level` is written as copper (rastlin::ascopper) in a design of the
// form (part 1), the count of drawings more and the shapes (1) that rastlin_web_convert
// takes.
EMSCRIPTEN_KEEPALIVE int rastlin_web_copper(int level, int part, std::size_t count, int shapes) {
    rastlin::design d;
    d.copper = withoptions(part, count, shapes);
    d.drawn = shapes ? rastlin::design::art::shapes : rastlin::design::art::strokes;
    return rastlin::ascopper(d, static_cast<std::int16_t>(level)) ? 1 : 0;
}

// Where a shape's corner on edge `edge` lies along X (from `start`, the X offset) or Y, for
// the scale as typed: shapeat().
EMSCRIPTEN_KEEPALIVE double rastlin_web_shapeat(double start, const char* scale, double edge) {
    return static_cast<double>(rastlin::shapeat(static_cast<std::int64_t>(start),
                                                rastlin::readsetting(scale),
                                                static_cast<std::uint64_t>(edge)));
}

// The name of `level` by PADS's default use ('' for none), as both previews name it.
EMSCRIPTEN_KEEPALIVE const char* rastlin_web_levelname(int level) {
    const char* n = rastlin::levels::of(level).name;
    return n ? n : "";
}

// The colours, as 0xRRGGBB, of the `n` levels of a design's drawings in `levels` into
// `out`, as the preview colours them; returns the board's.
EMSCRIPTEN_KEEPALIVE std::uint32_t rastlin_web_levelcolours(const std::int32_t* levels, std::size_t n,
                                                         std::uint32_t* out) {
    const auto word = [](const rastlin::levels::colour& c) {
        return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
    };
    rastlin::levels::palette p;
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = word(rastlin::levels::colours[rastlin::levels::colourof(p, levels[i])]);
    }
    return word(rastlin::levels::board);
}

// A setting as the core reads it.
EMSCRIPTEN_KEEPALIVE int rastlin_web_setting(const char* text) {
    return rastlin::readsetting(text);
}

// Where the runs of a conversion with these settings lie on the board, into five doubles:
// x, y, pitch, width and reach, as placementof() gives them.
EMSCRIPTEN_KEEPALIVE void rastlin_web_placement(const char* scale, const char* level,
                                                const char* x, const char* y, double* out) {
    const rastlin::placement p = rastlin::placementof(
        {rastlin::readsetting(scale), rastlin::readsetting(level), rastlin::readsetting(x),
         rastlin::readsetting(y)});
    const double v[] = {static_cast<double>(p.x), static_cast<double>(p.y),
                        static_cast<double>(p.pitch), static_cast<double>(p.width),
                        static_cast<double>(p.reach)};
    std::memcpy(out, v, sizeof v);
}

// The extent of the last trace's runs on the board with these settings (as typed) and
// lines `width` mils wide, strokes and round ends included, into four doubles (x0, y0,
// x1, y1); returns the number of runs (0: nothing drawn, the doubles untouched).
EMSCRIPTEN_KEEPALIVE double rastlin_web_extent(const char* const* settings, int width, double* out) {
    rastlin::placement at = rastlin::placementof(settingsof(settings));
    at.width = width;
    const rastlin::extent::box b = traced.of(at);
    if (!b.empty) {
        const double v[] = {b.x0, b.y0, b.x1, b.y1};
        std::memcpy(out, v, sizeof v);
    }
    return static_cast<double>(traced.runs);
}

// The offsets (into two ints) that put `where` (the anchor's place in the order of
// rastlin::anchor) of the last trace's drawing at the offsets typed; returns the
// preparation fault's place (0 none; offsetsrange) and sets *empty when nothing is drawn.
EMSCRIPTEN_KEEPALIVE int rastlin_web_anchor(const char* const* settings, int where, int* out, int* empty) {
    rastlin::settings set = settingsof(settings);
    bool nothing = false;
    const rastlin::prepfault f = rastlin::anchorto(traced, static_cast<rastlin::anchor>(where), set, nothing);
    out[0] = set.startXloc;
    out[1] = set.startYloc;
    *empty = nothing ? 1 : 0;
    return static_cast<int>(f);
}

// ---- the preparation stage -------------------------------------------------------------

// An image of width x height pixels, clear, for rastlin_web_rows to fill: its handle, or
// null with the fault's place in *problem.
EMSCRIPTEN_KEEPALIVE rastlin::picture* rastlin_web_picture(std::uint32_t width, std::uint32_t height, int* problem) {
    auto p = std::make_unique<rastlin::picture>();
    const rastlin::prepfault f = rastlin::makepicture(*p, width, height);
    *problem = static_cast<int>(f);
    return f == rastlin::prepfault::none ? p.release() : nullptr;
}

// `rows` rows of RGBA pixels (width x 4 bytes each) into the image from row y on.
EMSCRIPTEN_KEEPALIVE int rastlin_web_rows(rastlin::picture* p, std::uint32_t y, std::uint32_t rows,
                                          const std::uint8_t* rgba) {
    return static_cast<int>(rastlin::addrows(*p, y, rows, rgba, std::size_t{p->width} * 4, rastlin::pixelform::rgba));
}

// A 1-bit bitmap's set pixels as an image (picturefrombitmap): its handle, or null with the
// preparation fault's place in problem[0] and the bitmap's fault's in problem[1].
EMSCRIPTEN_KEEPALIVE rastlin::picture* rastlin_web_frombitmap(const std::uint8_t* bmp, std::size_t n, int* problem) {
    auto p = std::make_unique<rastlin::picture>();
    rastlin::memorysource in({bmp, n});
    const rastlin::frombitmap f = rastlin::picturefrombitmap(*p, in);
    problem[0] = static_cast<int>(f.problem);
    problem[1] = static_cast<int>(f.bitmap);
    return f.problem == rastlin::prepfault::none && f.bitmap == rastlin::fault::none ? p.release() : nullptr;
}

EMSCRIPTEN_KEEPALIVE void rastlin_web_picture_free(rastlin::picture* p) {
    delete p;
}

// An image's numbers and planes, into five doubles: width, height, where its luminance and
// its alpha lie in memory, and the pixels-per-inch across and down it states.
EMSCRIPTEN_KEEPALIVE void rastlin_web_picture_facts(const rastlin::picture* p, double* out) {
    const double v[] = {static_cast<double>(p->width), static_cast<double>(p->height),
                        static_cast<double>(reinterpret_cast<std::uintptr_t>(p->lum.data())),
                        static_cast<double>(reinterpret_cast<std::uintptr_t>(p->alpha.data())),
                        p->dpi[0], p->dpi[1]};
    std::memcpy(out, v, sizeof v);
}

EMSCRIPTEN_KEEPALIVE void rastlin_web_picture_dpi(rastlin::picture* p, double across, double down) {
    p->dpi[0] = across;
    p->dpi[1] = down;
}

EMSCRIPTEN_KEEPALIVE int rastlin_web_autolevel(const rastlin::picture* p, int transparent) {
    return rastlin::autolevel(*p, transparent != 0);
}

EMSCRIPTEN_KEEPALIVE int rastlin_web_light(const rastlin::picture* p, int level) {
    return rastlin::lightontransparent(*p, level) ? 1 : 0;
}

// What the last preparation made, into 23 doubles: width, height, the level used, the X
// and Y offsets, empty, specks, pinholes, drawn, lost, detaillost, finest; the frame map's
// rx, ry, rw, rh, ax, bx, cx, ay, by, cy; and the frame's handle (0: none, the image
// itself).
EMSCRIPTEN_KEEPALIVE void rastlin_web_made(double* out) {
    const rastlin::framemap& m = made.map;
    const double v[] = {static_cast<double>(made.width), static_cast<double>(made.height),
                        static_cast<double>(made.level), static_cast<double>(made.offsets.startXloc),
                        static_cast<double>(made.offsets.startYloc), made.empty ? 1.0 : 0.0,
                        static_cast<double>(made.specks), static_cast<double>(made.pinholes),
                        static_cast<double>(made.drawn), made.lost, made.detaillost ? 1.0 : 0.0,
                        made.finest, static_cast<double>(m.rx), static_cast<double>(m.ry),
                        static_cast<double>(m.rw), static_cast<double>(m.rh),
                        static_cast<double>(m.ax), static_cast<double>(m.bx), static_cast<double>(m.cx),
                        static_cast<double>(m.ay), static_cast<double>(m.by), static_cast<double>(m.cy),
                        made.frame.width ? static_cast<double>(reinterpret_cast<std::uintptr_t>(&made.frame)) : 0.0};
    std::memcpy(out, v, sizeof v);
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* rastlin_web_made_bmp() {
    return made.bmp.data();
}
EMSCRIPTEN_KEEPALIVE double rastlin_web_made_bytes() {
    return static_cast<double>(made.bmp.size());
}

// Prepares the image `p` with the options (as readoptions takes them) and the settings as
// typed, at most `most` pixels; returns the fault's place, the result for rastlin_web_made.
EMSCRIPTEN_KEEPALIVE int rastlin_web_prepare(const rastlin::picture* p, const char* const* options,
                                             std::size_t count, const char* const* settings,
                                             double most, int* bad) {
    made = {};
    const rastlin::settings set = settingsof(settings);
    rastlin::preparation how;
    if (const int r = readoptions(how, options, count, set.width, bad)) {
        return r;
    }
    return static_cast<int>(rastlin::prepare(*p, how, set, made, static_cast<std::uint64_t>(most)));
}

// The search for the size an image drawn afresh (an SVG) is drawn at, a step at a time:
// begun (`start`) on the image at its own size, then taking each size drawn; into three
// ints the size to draw next (or found) and whether the search is done. Returns the
// fault's place.
EMSCRIPTEN_KEEPALIVE int rastlin_web_fit(const rastlin::picture* p, int start, const char* const* options,
                                         std::size_t count, const char* const* settings,
                                         std::uint32_t* out, int* bad) {
    const rastlin::settings set = settingsof(settings);
    rastlin::preparation how;
    if (const int r = readoptions(how, options, count, set.width, bad)) {
        return r;
    }
    const rastlin::prepfault f = start ? rastlin::fitstart(fit, *p, how, set) : rastlin::fitnext(fit, *p, how);
    out[0] = fit.width, out[1] = fit.height, out[2] = fit.done ? 1 : 0;
    return static_cast<int>(f);
}
// prepareat() with the last search's result.
EMSCRIPTEN_KEEPALIVE int rastlin_web_prepareat(const rastlin::picture* base, const rastlin::picture* frame,
                                               const char* const* options, std::size_t count,
                                               const char* const* settings, double most, int* bad) {
    made = {};
    const rastlin::settings set = settingsof(settings);
    rastlin::preparation how;
    if (const int r = readoptions(how, options, count, set.width, bad)) {
        return r;
    }
    return static_cast<int>(rastlin::prepareat(*base, *frame, fit, how, set, made, static_cast<std::uint64_t>(most)));
}

// The command line's options for the preparation (readoptions' texts), as optionsof()
// writes them with `level` the level used, one a line; valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* rastlin_web_optionwords(const char* const* options, std::size_t count,
                                                         const char* scale, int level) {
    static std::string words;
    words.clear();
    rastlin::preparation how;
    int bad = 0;
    if (readoptions(how, options, count, rastlin::readsetting(scale), &bad) == 0) {
        for (const std::string& w : rastlin::optionsof(how, level)) {
            words += w;
            words += '\n';
        }
    }
    return words.c_str();
}

// The pixels a clean-up size as typed ("N", "Nmil", "Nmm") comes to at the scale typed:
// fewer than this are specks and pinholes; -1 for a size the option does not take.
EMSCRIPTEN_KEEPALIVE double rastlin_web_clean(const char* size, const char* scale) {
    rastlin::preparation how;
    if (rastlin::readoption(how, "clean", size, rastlin::readsetting(scale)) != rastlin::prepfault::none) {
        return -1;
    }
    return static_cast<double>(how.clean);
}

// The name of each preparation fault, by its place.
EMSCRIPTEN_KEEPALIVE const char* rastlin_web_prepfaultname(int i) {
    static constexpr const char* names[] = {"none", "nomemory", "toolarge", "noimage", "badoption", "nosize", "offsetsrange"};
    return i >= 0 && i < 7 ? names[i] : "";
}

// The items (or a part's pieces) of a design of the form (part 1) with `drawings` drawings,
// as strokes of `runs` runs or (shapes 1) as `shapes` shapes of `rings` rings.
EMSCRIPTEN_KEEPALIVE double rastlin_web_items(double runs, double shapes, double rings, int part,
                                              int drawings, int asshapes) {
    const std::vector<rastlin::drawing> more(static_cast<std::size_t>(drawings > 1 ? drawings - 1 : 0));
    rastlin::design what{part ? rastlin::design::form::part : rastlin::design::form::lines, more, {}};
    what.drawn = asshapes ? rastlin::design::art::shapes : rastlin::design::art::strokes;
    return static_cast<double>(rastlin::itemsof(what, static_cast<std::uint64_t>(runs),
                                                static_cast<std::uint64_t>(shapes),
                                                static_cast<std::uint64_t>(rings)));
}

// The pixels an SVG of w x h mils is first drawn at, into two doubles.
EMSCRIPTEN_KEEPALIVE void rastlin_web_drawsize(double w, double h, const char* scale, double* out) {
    const rastlin::pixelsize s = rastlin::drawsize(w, h, rastlin::readsetting(scale));
    out[0] = static_cast<double>(s.width);
    out[1] = static_cast<double>(s.height);
}
}
