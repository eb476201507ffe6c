#include "preview.h"

#include "failure.h"
#include "levels.h"
#include "platform.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <vector>

namespace rastlin {

namespace {

// Levels but the first are drawn see-through, so that a wider level over a narrower one
// (a solder-mask opening over its copper) shows both.
constexpr const char* seethrough = "0.5";
constexpr std::size_t ncolours = levels::ncolours;

// Pieces of one width in a row of the board share one path, up to this many, so that no
// element grows without end.
constexpr std::size_t pathmost = 4096;

using platform::file;

// Output gathered into large writes. Remembers a failed write; what follows it is dropped.
class svgsink {
  public:
    explicit svgsink(std::FILE* f) : f_(f), buf_(new char[size]) {}

    // Room for `n` more bytes after those gathered; n is at most `size`.
    char* room(std::size_t n) {
        assert(n <= size);
        if (n_ + n > size) {
            flush();
        }
        return buf_.get() + n_;
    }
    // Takes the bytes written into the room, up to `to`.
    void advance(char* to) {
        assert(to >= buf_.get() + n_ && to <= buf_.get() + size);
        n_ = static_cast<std::size_t>(to - buf_.get());
    }
    void put(std::string_view s) {
        for (std::size_t at = 0; at < s.size();) {
            const std::size_t n = std::min(s.size() - at, size);
            char* p = room(n);
            std::memcpy(p, s.data() + at, n);
            advance(p + n);
            at += n;
        }
    }
    bool flush() {
        if (n_ > 0 && !failed_) {
            const piece p{buf_.get(), n_};
            if (platform::writepieces(f_, &p, 1) != n_) {
                failed_ = true;
            }
            written_ += n_;
        }
        n_ = 0;
        return !failed_;
    }
    // What went to the file so far, and a new start from nothing, for a file that is
    // written again from its start.
    std::uint64_t written() const { return written_; }
    void restart() {
        assert(n_ == 0);
        written_ = 0;
    }

    static constexpr std::size_t size = 1 << 18;

  private:
    std::FILE* f_;
    std::unique_ptr<char[]> buf_;
    std::size_t n_ = 0;
    std::uint64_t written_ = 0;
    bool failed_ = false;
};

// The longest a number or a corner takes in a path.
constexpr std::size_t numbermost = 20;
constexpr std::size_t cornermost = 2 * numbermost + 2;

char* number(char* p, std::int64_t v) {
    const auto [end, ec] = std::to_chars(p, p + numbermost, v);
    assert(ec == std::errc{});
    return end;
}

std::string text(std::int64_t v) {
    return std::to_string(v);
}

// X and Y of a point; a minus sign parts them by itself.
char* point(char* p, std::int64_t x, std::int64_t y) {
    p = number(p, x);
    if (y >= 0) {
        *p++ = ' ';
    }
    return number(p, y);
}

// Past any corner of a design (two numbers the reader takes, and half a width): where the
// extent of a placed part is cut, which keeps the header's sums in range.
constexpr std::int64_t far = std::int64_t{5} << 59;

// The extent of everything drawn, strokes included, in SVG's coordinates.
struct extent {
    std::int64_t x0 = std::numeric_limits<std::int64_t>::max(), y0 = x0;
    std::int64_t x1 = std::numeric_limits<std::int64_t>::min(), y1 = x1;

    bool empty() const { return x0 > x1; }
    void add(std::int64_t x, std::int64_t y, std::int64_t half) {
        x0 = std::min(x0, x - half);
        x1 = std::max(x1, x + half);
        y0 = std::min(y0, y - half);
        y1 = std::max(y1, y + half);
    }
};

// Everything before the strokes, from its six numbers: the size in pixels, then the viewBox,
// which the background's rectangle fills, and the first level's colour `first`. Padded to
// `size` bytes inside the <svg> tag.
std::string svglayout(const std::string (&n)[6], std::size_t size, const char* first) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    n[0] + "\" height=\"" + n[1] + "\" viewBox=\"" + n[2] + ' ' + n[3] + ' ' +
                    n[4] + ' ' + n[5] + '"';
    const std::string rest = ">\n<rect x=\"" + n[2] + "\" y=\"" + n[3] + "\" width=\"" + n[4] +
                             "\" height=\"" + n[5] + "\" fill=\"" + levels::board.hex +
                             "\"/>\n<g fill=\"none\" stroke=\"" + first +
                             "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
    if (size > s.size() + rest.size()) {
        s.append(size - s.size() - rest.size(), ' ');
    }
    return s + rest;
}

// A margin of 2% around the drawing, at least one mil.
std::int64_t marginof(const extent& e) {
    return std::max<std::int64_t>(1, std::max(e.x1 - e.x0, e.y1 - e.y0) / 50);
}

// The header of a picture of extent `e` (not empty) with `margin` around it.
std::string header(const extent& e, std::int64_t margin, std::size_t size, const char* first) {
    const std::int64_t x0 = e.x0 - margin, y0 = e.y0 - margin;
    const std::int64_t w = e.x1 - x0 + margin, h = e.y1 - y0 + margin;
    // Fit the longer side into 1000 pixels.
    const double px = 1000.0 / static_cast<double>(std::max(w, h));
    const std::string n[6] = {text(static_cast<std::int64_t>(w * px + 0.5)),
                              text(static_cast<std::int64_t>(h * px + 0.5)),
                              text(x0),
                              text(y0),
                              text(w),
                              text(h)};
    std::string t = svglayout(n, size, first);
    assert(t.size() == size); // the room kept for it, filled exactly
    return t;
}

// The opening of a group of strokes in colour `c`.
std::string colourgroup(std::size_t c) {
    return std::string("<g stroke=\"") + levels::colours[c].hex + "\" opacity=\"" + seethrough +
           "\">\n";
}

// One level's strokes in the group being drawn, and its open path: its width and the row
// its first piece starts on.
struct strokes {
    svgsink* sink = nullptr;
    std::size_t colour = 0;
    bool open = false;
    bool shape = false; // the open path is a filled shape, which its cutouts go on
    std::int64_t width = 0, row = 0;
    std::size_t inpath = 0;
};

// A piece, drawn into `t` and taken into `e`.
void stroke(padsreader& r, const padspiece& p, strokes& t, extent& e) {
    svgsink& s = *t.sink;
    const std::int64_t sw = std::abs(p.width);
    const std::int64_t half = (sw + 1) / 2;
    // SVG's Y grows downwards, so Y is negated and the board reads upwards.
    auto [x, y] = r.corner();
    y = -y;
    // A filled shape (COPCLS) is a path of its own, filled even-odd in the level's colour
    // and outlined with its pen, as PADS draws it, its cutouts (COPCUT) going on in it.
    const bool shape = p.copper && p.closed;
    if (t.open && (t.shape ? !p.cutout : shape || sw != t.width || y != t.row ||
                                             t.inpath == pathmost)) {
        s.put("\"/>\n");
        t.open = false;
    }
    if (!t.open) {
        char* q = s.room(128);
        if (shape) {
            const std::string fill = std::string("<path fill=\"") + levels::colours[t.colour].hex +
                                     "\" fill-rule=\"evenodd\" stroke-width=\"";
            std::memcpy(q, fill.data(), fill.size());
            q += fill.size();
        } else {
            std::memcpy(q, "<path stroke-width=\"", 20);
            q += 20;
        }
        q = number(q, sw);
        std::memcpy(q, "\" d=\"", 5);
        s.advance(q + 5);
        t.open = true;
        t.shape = shape;
        t.width = sw;
        t.row = y;
        t.inpath = 0;
    }
    ++t.inpath;
    char* q = s.room(cornermost);
    *q++ = 'M';
    s.advance(point(q, x, y));
    e.add(x, y, half);
    for (std::int64_t i = 1; i < p.corners; ++i) {
        auto [nx, ny] = r.corner();
        ny = -ny;
        q = s.room(cornermost);
        if (ny == y) {
            *q++ = 'h';
            q = number(q, nx - x);
        } else if (nx == x) {
            *q++ = 'v';
            q = number(q, ny - y);
        } else {
            *q++ = 'L';
            q = point(q, nx, ny);
        }
        s.advance(q);
        e.add(nx, ny, half);
        x = nx;
        y = ny;
    }
    if (p.closed) {
        s.put("Z");
    }
}

// Draws a design as it is read. The LINES section's pieces and each decal's are a group
// each, in which every level has its strokes, the levels one after the other in the order
// they first appear: the first level's go straight out, the others' wait in temporary
// files until the group ends. A decal is drawn once, as a definition in its own
// coordinates, and each part that uses it is a <use> of it.
class drawer {
  public:
    drawer(std::FILE* out, const std::string& outname) : main_(out), outname_(outname) {
        slot_.fill(-1);
    }

    void piece(padsreader& r, const padspiece& p) {
        if (p.decal != group_) {
            open(p.decal);
        }
        strokes* t = last_;
        if (!t || p.level != lastlevel_) {
            t = level(p.level);
        }
        if (p.copper) {
            copper_[last_->colour] = true;
        }
        stroke(r, p, *t, *ext_);
    }

    void part(const padspart& q) {
        if (q.decal >= decals_.size() || decals_[q.decal].drawn == 0) {
            return; // a decal of no pieces draws nothing
        }
        if (group_ != partgroup) {
            open(partgroup);
        }
        const decalshape& d = decals_[q.decal];
        std::string use = "<use xlink:href=\"#d" + text(q.decal) + "\" transform=\"translate(" +
                          text(q.x) + ' ' + text(-q.y) + ')';
        if (q.mirrored) {
            use += " scale(-1 1)";
        }
        if (q.ori != 0) {
            use += " rotate(" + text(-q.ori) + ')';
        }
        main_.put(use + "\"/>\n");
        place(d.box, q);
        drawn_ |= d.drawn;
    }

    // Ends the picture; returns its header, or nullopt if a write failed.
    std::optional<std::string> finish() {
        close();
        main_.put("</g>\n");
        extent e = whole_;
        if (e.empty()) { // nothing drawn
            e.x0 = e.y0 = 0;
            e.x1 = e.y1 = 1;
        }
        const std::int64_t margin = marginof(e);
        if (std::popcount(drawn_) >= 2) {
            legend(e, margin);
        }
        main_.put("</svg>\n");
        if (!main_.flush()) {
            return std::nullopt;
        }
        return header(e, margin, svgheadersize, levels::colours[first()].hex);
    }

  private:
    static constexpr std::int64_t nogroup = -2, partgroup = -1;

    // The first level's colour, which the picture's own strokes are in.
    std::size_t first() const { return palette_.count > 0 ? palette_.colour[0] : 0; }

    // A temporary file that holds a level's strokes until its group ends.
    struct spool {
        explicit spool(std::FILE* f) : held(f), sink(f) {}
        file held;
        svgsink sink;
    };

    struct decalshape {
        extent box;              // in the decal's own coordinates
        std::uint32_t drawn = 0; // the colours of its pieces, one bit each
    };

    [[noreturn]] void scratchfailed(const char* what) const {
        throw failure{outname_ + ": " + what + " the temporary file for the preview", 1};
    }

    void open(std::int64_t g) {
        close();
        group_ = g;
        if (g == partgroup) {
            main_.put("<g xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n");
            return;
        }
        if (g == 0) {
            ext_ = &whole_;
            drawnby_ = &drawn_;
            return;
        }
        const auto k = static_cast<std::size_t>(g);
        if (decals_.size() <= k) {
            decals_.resize(k + 1);
        }
        ext_ = &decals_[k].box;
        drawnby_ = &decals_[k].drawn;
        main_.put("<defs>\n<g id=\"d" + text(g) + "\">\n");
    }

    // The strokes of a level in the group, begun if it has none yet.
    strokes* level(std::int64_t v) {
        const std::size_t c = levels::colourof(palette_, v);
        if (slot_[c] < 0) {
            const std::size_t i = count_++;
            strokes& t = streams_[i];
            t = strokes{};
            t.colour = c;
            if (i == 0) {
                t.sink = &main_;
                if (c != first()) {
                    main_.put(colourgroup(c));
                }
            } else {
                if (spools_.size() < i) {
                    std::FILE* f = platform::scratchfile();
                    if (!f) {
                        throw failure{outname_ + ": cannot make a temporary file for the preview",
                                      1};
                    }
                    (void)std::setvbuf(f, nullptr, _IONBF, 0);
                    spools_.push_back(std::make_unique<spool>(f));
                }
                t.sink = &spools_[i - 1]->sink;
            }
            slot_[c] = static_cast<std::int8_t>(i);
        }
        *drawnby_ |= std::uint32_t{1} << c;
        last_ = &streams_[static_cast<std::size_t>(slot_[c])];
        lastlevel_ = v;
        return last_;
    }

    // Ends the group being drawn: the first level's strokes are out already, the others'
    // follow.
    void close() {
        if (group_ == nogroup) {
            return;
        }
        if (group_ == partgroup) {
            main_.put("</g>\n");
        }
        for (std::size_t i = 0; i < count_; ++i) {
            if (streams_[i].open) {
                streams_[i].sink->put("\"/>\n");
            }
        }
        if (count_ > 0 && streams_[0].colour != first()) {
            main_.put("</g>\n");
        }
        for (std::size_t i = 1; i < count_; ++i) {
            main_.put(colourgroup(streams_[i].colour));
            copy(*spools_[i - 1]);
            main_.put("</g>\n");
        }
        if (group_ > 0) {
            main_.put("</g>\n</defs>\n");
        }
        count_ = 0;
        slot_.fill(-1);
        last_ = nullptr;
        group_ = nogroup;
    }

    // The strokes held in a temporary file, after the output's, and the file kept for the
    // next group.
    void copy(spool& s) {
        std::FILE* f = s.held.get();
        if (!s.sink.flush() || std::fseek(f, 0, SEEK_SET) != 0) {
            scratchfailed("cannot write");
        }
        for (std::uint64_t left = s.sink.written(); left > 0;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, svgsink::size));
            char* q = main_.room(n);
            if (platform::readbytes(f, q, n).n != n) {
                scratchfailed("cannot read");
            }
            main_.advance(q + n);
            left -= n;
        }
        if (std::fseek(f, 0, SEEK_SET) != 0) {
            scratchfailed("cannot write");
        }
        s.sink.restart();
    }

    // Takes a placed decal's extent into the picture's: its corners moved as the part
    // moves it, in SVG's coordinates (Y down, so a turn counter-clockwise on the board is
    // one by -ori in SVG), then cut to `far`.
    void place(const extent& b, const padspart& q) {
        const auto cut = [](double v) {
            return std::clamp(v, -static_cast<double>(far), static_cast<double>(far));
        };
        std::int64_t x0 = std::numeric_limits<std::int64_t>::max(), y0 = x0;
        std::int64_t x1 = std::numeric_limits<std::int64_t>::min(), y1 = x1;
        const std::int64_t xs[2] = {b.x0, b.x1}, ys[2] = {b.y0, b.y1};
        const bool square = q.ori % 90 == 0;
        // On the board (x, y) turns to (x cos - y sin, x sin + y cos); Y negated, in SVG
        // (x, y) turns to (x cos + y sin, y cos - x sin).
        const std::int64_t c = q.ori == 0 ? 1 : q.ori == 180 ? -1 : 0;
        const std::int64_t s = q.ori == 90 ? 1 : q.ori == 270 ? -1 : 0;
        const double pi = 3.14159265358979323846;
        const double fc = std::cos(static_cast<double>(q.ori) * pi / 180);
        const double fs = std::sin(static_cast<double>(q.ori) * pi / 180);
        for (const std::int64_t x : xs) {
            for (const std::int64_t y : ys) {
                std::int64_t lo[2], hi[2];
                if (square) {
                    lo[0] = hi[0] = x * c + y * s;
                    lo[1] = hi[1] = y * c - x * s;
                } else {
                    const double u = static_cast<double>(x) * fc + static_cast<double>(y) * fs;
                    const double v = static_cast<double>(y) * fc - static_cast<double>(x) * fs;
                    lo[0] = static_cast<std::int64_t>(std::floor(cut(u)));
                    hi[0] = static_cast<std::int64_t>(std::ceil(cut(u)));
                    lo[1] = static_cast<std::int64_t>(std::floor(cut(v)));
                    hi[1] = static_cast<std::int64_t>(std::ceil(cut(v)));
                }
                if (q.mirrored) {
                    std::swap(lo[0], hi[0]);
                    lo[0] = -lo[0];
                    hi[0] = -hi[0];
                }
                x0 = std::min(x0, lo[0] + q.x);
                x1 = std::max(x1, hi[0] + q.x);
                y0 = std::min(y0, lo[1] - q.y);
                y1 = std::max(y1, hi[1] - q.y);
            }
        }
        whole_.add(std::clamp(x0, -far, far), std::clamp(y0, -far, far), 0);
        whole_.add(std::clamp(x1, -far, far), std::clamp(y1, -far, far), 0);
    }

    // The levels drawn and their colours, below the drawing, inside the picture: `e`
    // grows to take it in.
    void legend(extent& e, std::int64_t margin) {
        const std::int64_t u =
            std::max<std::int64_t>(5, (std::max(e.x1 - e.x0, e.y1 - e.y0) + 2 * margin) / 50);
        const std::int64_t rowheight = u * 3 / 2, top = e.y1 + margin;
        std::string g = "<g font-family=\"sans-serif\" font-size=\"" + text(u) + "\" fill=\"" +
                        levels::words.hex + "\">\n";
        std::int64_t row = 0;
        std::size_t widest = 0;
        bool defaults = false;
        const auto line = [&](const std::string& words) {
            g += "<text x=\"" + text(e.x0 + 3 * u) + "\" y=\"" +
                 text(top + row * rowheight + u * 4 / 5) + "\">" + words + "</text>\n";
            widest = std::max(widest, words.size());
            ++row;
        };
        // In the order the levels first appear, then the levels past those.
        const auto swatch = [&](std::size_t c) {
            g += "<rect x=\"" + text(e.x0) + "\" y=\"" + text(top + row * rowheight + u / 5) +
                 "\" width=\"" + text(2 * u) + "\" height=\"" + text(u * 3 / 5) + "\" fill=\"" +
                 levels::colours[c].hex +
                 (c == first() ? std::string() : std::string("\" opacity=\"") + seethrough) +
                 "\"/>\n";
        };
        for (std::size_t i = 0; i < palette_.count; ++i) {
            const std::size_t c = palette_.colour[i];
            if (!(drawn_ >> c & 1)) {
                continue;
            }
            swatch(c);
            const char* use = levels::of(palette_.levels[i]).name;
            defaults = defaults || use;
            line("level " + text(palette_.levels[i]) + (use ? std::string(" (") + use + ")" : "") +
                 (copper_[c] ? ", copper" : ""));
        }
        if (drawn_ >> levels::shared & 1) {
            swatch(levels::shared);
            line("other levels");
        }
        if (defaults) {
            line("in brackets: PADS's defaults, which a design may change");
        }
        main_.put(g + "</g>\n");
        // Text is taken as about 0.6 of its size wide for each character.
        e.x1 = std::max(e.x1, e.x0 + 3 * u + static_cast<std::int64_t>(widest) * (u * 3 / 5));
        e.y1 = top + row * rowheight;
    }

    svgsink main_;
    std::string outname_;
    extent whole_;
    levels::palette palette_;             // the levels' colours, in the order they appear
    std::array<bool, ncolours> copper_{}; // by colour: drawn as copper (COPPER, COP pieces)
    std::uint32_t drawn_ = 0;           // the colours of all that is drawn, one bit each
    std::vector<decalshape> decals_;    // by decal number
    std::vector<std::unique_ptr<spool>> spools_;
    // The group being drawn: nogroup, partgroup, 0 for the LINES section, else a decal.
    std::int64_t group_ = nogroup;
    std::array<strokes, ncolours> streams_;
    std::size_t count_ = 0;
    std::array<std::int8_t, ncolours> slot_; // by colour: its strokes in streams_, or -1
    extent* ext_ = &whole_;
    std::uint32_t* drawnby_ = &drawn_;
    strokes* last_ = nullptr; // the strokes of the piece before, of level `lastlevel_`
    std::int64_t lastlevel_ = 0;
};

} // namespace

// Room for the header whatever its numbers: ten appear in it (the rectangle repeats the
// viewBox), each one to twenty characters.
const std::size_t svgheadersize = svglayout({}, 0, levels::board.hex).size() + 10 * numbermost;

std::optional<std::string> drawsvg(padsreader& r, std::FILE* out, const std::string& outname) {
    drawer d(out, outname);
    padspiece p;
    for (;;) {
        switch (r.read(p)) {
        case padsthing::piece:
            d.piece(r, p);
            break;
        case padsthing::part:
            d.part(r.part());
            break;
        case padsthing::end:
            return d.finish();
        }
    }
}

namespace {

// Copies `from`, from its start, to the end of `to`.
bool copyall(std::FILE* from, std::FILE* to) {
    const std::unique_ptr<char[]> buf(new char[svgsink::size]);
    return platform::copyall(from, to, buf.get(), svgsink::size);
}

void write(std::FILE* f, const std::string& s, const std::string& name) {
    const piece p{s.data(), s.size()};
    if (platform::writepieces(f, &p, 1) != s.size()) {
        throw failure{name + ": write error", 1};
    }
}

} // namespace

int preview(int argc, const char* const argv[], std::ostream& err) {
    if (argc != 3) {
        err << "Usage: rastlin-preview DESIGN.asc PREVIEW.svg\n";
        return 2;
    }
    const std::string inname = argv[1], outname = argv[2];
    file out;
    bool ours = false; // whether the output may be cut: it is not the design
    // Never a preview that looks whole: a file is left empty, a pipe gets nothing more.
    const auto fail = [&](const char* message) {
        if (out && ours) {
            (void)platform::truncate(out.get(), 0);
        }
        out.reset();
        err << "rastlin-preview: " << message << '\n';
        return 1;
    };
    try {
        const file in{platform::openread(argv[1])};
        if (!in) {
            throw failure{inname + ": cannot open for reading", 1};
        }
        // The reader reads blocks of its own, past the stream, calls interrupted or put off
        // waited out.
        (void)std::setvbuf(in.get(), nullptr, _IONBF, 0);
        padsreader r(in.get(), inname);
        // Only a design's first line lets the output be touched: names given the wrong
        // way round stop here, with the other file as it was.
        r.start();
        out.reset(platform::openwrite(argv[2]));
        if (!out) {
            throw failure{outname + ": cannot create", 1};
        }
        const auto same = platform::samefile(in.get(), out.get());
        const auto mine = platform::identity(out.get());
        if (same == true) {
            throw failure{outname + ": is the design itself; give the preview another name", 1};
        }
        if (!same || !platform::truncate(out.get())) {
            throw failure{outname + ": cannot create", 1};
        }
        ours = true;
        (void)std::setvbuf(out.get(), nullptr, _IONBF, 0);
        const bool regular = platform::cuttable(out.get());
        if (regular) {
            // The header's numbers are known at the end: room is kept for it, then filled.
            write(out.get(), std::string(svgheadersize, ' '), outname);
            const auto head = drawsvg(r, out.get(), outname);
            if (!head || std::fseek(out.get(), 0, SEEK_SET) != 0) {
                throw failure{outname + ": write error", 1};
            }
            write(out.get(), *head, outname);
        } else {
            // A pipe cannot be gone back over: the strokes wait in a temporary file.
            const file spool{platform::scratchfile()};
            if (!spool) {
                throw failure{outname + ": cannot make a temporary file for the preview", 1};
            }
            (void)std::setvbuf(spool.get(), nullptr, _IONBF, 0);
            const auto head = drawsvg(r, spool.get(), outname);
            if (!head) {
                throw failure{outname + ": cannot write the temporary file for the preview", 1};
            }
            write(out.get(), *head, outname);
            if (!copyall(spool.get(), out.get())) {
                throw failure{outname + ": write error", 1};
            }
        }
        // A close may fail after every write went through (space or quota found short at
        // write-back, a network file system). The stream is gone by then: the file is found
        // again by its name and emptied, if it is still the one written.
        if (!platform::close(out.release())) {
            if (regular) {
                const file again{platform::openwrite(argv[2])};
                if (again && platform::identity(again.get()) == mine) {
                    (void)platform::truncate(again.get(), 0);
                }
            }
            throw failure{outname + ": write error", 1};
        }
    } catch (const failure& f) {
        return fail(f.message);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory");
    }
    return 0;
}

} // namespace rastlin
