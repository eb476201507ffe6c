#include "padsshapes.h"

#include "fail.h"
#include "padsrecords.h"
#include "tuning.h"

#include <cstdlib>
#include <new>
#include <string_view>
#include <type_traits>

namespace rastlin {

namespace {

using pads::rec;

// A number's text at most: a sign and 19 digits, and the item's name.
constexpr std::size_t numbermost = 20;
constexpr std::size_t namemost = 6 + 24;
constexpr std::size_t headermost = pads::longest(rec::itemheader, namemost);
constexpr std::size_t piecemost = pads::longest(rec::pieceheader, numbermost);
// A corner's line at most, with values of at most `value` characters.
constexpr std::size_t cornerlongest(std::size_t value) {
    return std::max({pads::longest(rec::itemcorner1, value), pads::longest(rec::itemcorner, value),
                     pads::longest(rec::decalcorner, value)});
}
constexpr std::size_t cornermost = cornerlongest(numbermost);
// Fixed-size copies write up to a snippet past their text.
constexpr std::size_t copymost = 32;

// Blanks after a name, an X, a YLOC, a corner count or a corner's X do not depend on the
// text's length, which changes from item to item: they are worked out once.
constexpr bool gapsfixed() {
    const auto& h = pads::recordof(rec::itemheader).fields;
    const auto& p = pads::recordof(rec::pieceheader).fields;
    return h[0].width == 0 && h[2].width == 0 && h[3].width == 0 && p[1].width == 0 &&
           pads::recordof(rec::itemcorner1).fields[0].width == 0 &&
           pads::recordof(rec::itemcorner).fields[0].width == 0 &&
           pads::recordof(rec::decalcorner).fields[0].width == 0;
}
static_assert(gapsfixed());

template <class T> void setsnippet(T& s, char* end) {
    s.n = static_cast<std::size_t>(end - s.text);
    assert(s.n <= sizeof s.text);
}

template <class T> char* copy(char* p, const T& s) {
    std::memcpy(p, s.text, sizeof s.text);
    return p + s.n;
}

// The most a shape's item can take, with `corner` bytes a corner at most, and what
// fixed-size copies write past it.
std::size_t itembytes(shape s, std::size_t corner) {
    std::size_t bytes = headermost + copymost;
    for (const std::span<const point> r : s) {
        bytes += piecemost + (r.size() + 1) * corner;
    }
    return bytes;
}

// Text longer than the slack, where the output can cut: a room at a time.
template <class Out> void inrooms(Out& out, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n;) {
        const std::size_t m = std::min(n - i, Out::slack);
        char* const p = out.room();
        std::memcpy(p, b + i, m);
        out.used(p + m);
        i += m;
    }
}

} // namespace

template <class Out>
padsshapes<Out>::padsshapes(Out& o, const settings& s, const design& d, bool n)
    : out(o), set(s), form(d.shape), named(n),
      half(form == design::form::lines ? 0 : -shapeat(0, s.width, 0)), cornerbytes(cornermost) {
    try {
        drawings.resize(1 + d.more.size());
    } catch (const std::bad_alloc&) {
        fail(fault::nomemory);
    }
    for (std::size_t k = 0; k < drawings.size(); ++k) {
        const std::int64_t width = k == 0 ? 0 : penof(s, d.more[k - 1]);
        const std::int64_t level = k == 0 ? s.level : d.more[k - 1].level;
        snippet& t = drawings[k].tail;
        char* p = pads::spacing(t.text, rec::pieceheader, 1, 0);
        setsnippet(t, pads::put(p, rec::pieceheader,
                                {text::number(width).view(), text::number(level).view()}, 2));
    }
    const std::string_view copper = pads::nameof(pads::item::copper);
    char* p = pads::spacing(typetext.text, rec::itemheader, 0, 0);
    p = pads::put(p, rec::itemheader, {copper}, 1, 2);
    setsnippet(typetext, pads::spacing(p, rec::itemheader, 1, copper.size()));
    setsnippet(xgap, pads::spacing(xgap.text, rec::itemheader, 2, 0));
    setsnippet(ygap, pads::spacing(ygap.text, rec::itemheader, 3, 0));
    for (snippet* t : {&cls, &cut}) {
        const std::string_view name = pads::nameof(t == &cls ? pads::piece::copcls : pads::piece::copcut);
        p = pads::put(t->text, rec::pieceheader, {name}, 0, 1);
        setsnippet(*t, pads::spacing(p, rec::pieceheader, 0, name.size()));
    }
    setsnippet(gap1, pads::spacing(gap1.text, rec::itemcorner1, 0, 0));
    setsnippet(gap, pads::spacing(gap.text, rec::itemcorner, 0, 0));
    setsnippet(decalgap, pads::spacing(decalgap.text, rec::decalcorner, 0, 0));
    setsnippet(ytext, text::put(ytext.text, set.startYloc + ylast));
}

template <class Out> void padsshapes<Out>::reach(std::uint64_t edges) {
    // A corner's X or Y is the scale times at most `edges` pixel edges, less half a pixel
    // (at most a scale) in a decal: its digits and a sign.
    const auto scale = static_cast<std::uint64_t>(set.width < 0 ? -std::int64_t{set.width} : set.width);
    const std::uint64_t most = scale * (edges + 1);
    std::size_t digits = 1;
    for (std::uint64_t u = most; u >= 10; u /= 10) {
        ++digits;
    }
    cornerbytes = std::min(cornermost, cornerlongest(digits + 1));
}

// The text of a corner's X or Y that lies `k` pixel edges from the item's first corner (from
// the decal's origin), from a table kept as it is needed.
template <class Out>
char* padsshapes<Out>::put(char* p, std::int64_t k) {
    const std::int64_t v = set.width * k - half;
    if (k < -tuning::shapeoffsets || k >= tuning::shapeoffsets) {
        return text::put(p, v);
    }
    numtext& t = offsets[static_cast<std::size_t>(k + tuning::shapeoffsets)];
    if (t.n == 0) {
        t.n = static_cast<std::uint8_t>(text::put(t.text, v) - t.text);
    }
    std::memcpy(p, t.text, sizeof t.text);
    return p + t.n;
}

// One ring as a piece: its head, then its corners, the first again last.
template <class Out>
char* padsshapes<Out>::ring(char* p, const snippet& head, const pen& w, std::span<const point> c,
                       bool first, std::int64_t bx, std::int64_t by) {
    const auto n = static_cast<std::uint32_t>(c.size());
    return corners(piecehead(p, head, w, n), c, first, 0, n + 1, bx, by);
}

// A ring's piece line: `head` (its type), its corner count and the drawing's pen.
template <class Out>
char* padsshapes<Out>::piecehead(char* p, const snippet& head, const pen& w, std::uint32_t n) {
    p = copy(p, head);
    p = text::put(p, std::int64_t{n} + 1);
    return copy(p, w.tail);
}

// Corners [i, e) of ring `c` (the one past its last its first again), relative to the item's
// first, (bx, by) in pixel edges. In an item the first corner of its `first` piece is the
// item's first.
template <class Out>
char* padsshapes<Out>::corners(char* p, std::span<const point> c, bool first, std::uint32_t i,
                          std::uint32_t e, std::int64_t bx, std::int64_t by) {
    const bool lines = form == design::form::lines;
    const snippet& after = lines ? gap : decalgap;
    const std::size_t n = c.size();
    for (; i < e; ++i) {
        const point& k = c[i == n ? 0 : i];
        p = put(p, std::int64_t{k.x} - bx);
        p = copy(p, lines && first && i == 0 ? gap1 : after);
        p = put(p, std::int64_t{k.y} - by);
        *p++ = '\n';
    }
    return p;
}

// An item's header line up to its piece count: its name, type and place.
template <class Out>
char* padsshapes<Out>::itemhead(char* p, std::int64_t ox, std::int64_t oy) {
    if (named) {
        p = name(p);
    }
    p = copy(p, typetext);
    p = text::put(p, set.startXloc + ox);
    p = copy(p, xgap);
    if (oy != ylast) {
        ylast = oy;
        setsnippet(ytext, text::put(ytext.text, set.startYloc + oy));
    }
    p = copy(p, ytext);
    return copy(p, ygap);
}

// An item's header line, its piece count last.
template <class Out>
char* padsshapes<Out>::headline(char* p, shape s, const placed& at) {
    p = text::put(itemhead(p, at.ox, at.oy), static_cast<std::int64_t>(s.size()));
    *p++ = '\n';
    return p;
}

// In the lines form an item's place is its outline's first corner; in a decal the pieces
// are relative to the bottom-left pixel's centre, the decal's origin.
template <class Out>
typename padsshapes<Out>::placed padsshapes<Out>::origin(shape s) const {
    if (form != design::form::lines) {
        return {0, 0, 0, 0};
    }
    const point first = s[0][0];
    return {first.x, first.y, shapeat(0, set.width, first.x), shapeat(0, set.width, first.y)};
}

// An item's name, numbered on.
template <class Out>
char* padsshapes<Out>::name(char* p) {
    p = text::put(p, "QXPOLY");
    std::memcpy(p, number.text, sizeof number.text);
    p += number.digits;
    number.advance();
    return p;
}

// An item of one ring of four corners, from its lowest left one clockwise: a rectangle,
// whose piece count and piece depend on its size alone, and most shapes of a fine pattern
// are one.
template <class Out>
void padsshapes<Out>::rectangle(std::span<const point> c, std::int64_t ox, std::int64_t oy) {
    const std::int64_t bx = c[0].x;
    const std::int64_t by = c[0].y;
    const std::int64_t w = shapeat(0, set.width, c[2].x) - ox;
    const std::int64_t h = shapeat(0, set.width, c[2].y) - oy;
    if (!rectmade || w != rectw || h != recth) {
        try {
            for (pen& k : drawings) {
                k.rect.resize(2 + piecemost + 5 * cornermost + copymost);
                char* const b = k.rect.data();
                char* const e = ring(text::put(b, "1\n"), cls, k, c, true, bx, by);
                k.rect.resize(static_cast<std::size_t>(e - b));
            }
        } catch (const std::bad_alloc&) {
            fail(fault::nomemory);
        }
        rectw = w;
        recth = h;
        rectmade = true;
    }
    for (const pen& k : drawings) {
        char* p = itemhead(out.room(headermost + k.rect.size() + copymost), ox, oy);
        std::memcpy(p, k.rect.data(), k.rect.size());
        out.used(p + k.rect.size());
    }
}

template <class Out>
void padsshapes<Out>::prepare() {
    if (!offsets) {
        // Had zeroed from the system, so that only the pages of the offsets used are ever
        // touched.
        offsets.reset(static_cast<numtext*>(
            std::calloc(2 * std::size_t{tuning::shapeoffsets}, sizeof(numtext))));
        if (!offsets) {
            fail(fault::nomemory);
        }
    }
}

template <class Out>
void padsshapes<Out>::take(shape s, std::uint64_t) {
    if (!offsets) [[unlikely]] {
        // Had with the first shape, so that strokes never pay for it.
        prepare();
    }
    const placed at = origin(s);
    if (form == design::form::lines && s.size() == 1 && s[0].size() == 4) {
        const std::span<const point> c = s[0];
        assert(c[1].x == c[0].x && c[2].y == c[1].y && c[3].x == c[2].x && c[3].y == c[0].y);
        rectangle(c, at.ox, at.oy);
        return;
    }
    polygon(s, at);
}

// Any other shape: each ring a piece. The item goes whole into the output's room, or where
// the output can cut the text of a row back off, a line at a time into the room each buffer
// has: a large one then goes through the buffers as they fill, and is never copied.
template <class Out>
void padsshapes<Out>::polygon(shape s, const placed& at) {
    constexpr std::uint32_t batch = (Out::slack - piecemost) / cornermost;
    static_assert(headermost + numbermost + 1 <= Out::slack && batch >= 1);
    const std::size_t bytes = itembytes(s, cornerbytes);
    const bool whole = bytes <= Out::slack || !out.cancut();
    for (const pen& w : drawings) {
        char* p = whole ? out.room(bytes) : nullptr;
        const auto line = [&](auto write) {
            if (!whole) {
                p = out.room();
            }
            p = write(p);
            if (!whole) {
                out.used(p);
            }
        };
        if (form == design::form::lines) {
            line([&](char* q) { return headline(q, s, at); });
        }
        for (std::size_t r = 0; r < s.size(); ++r) {
            const auto n = static_cast<std::uint32_t>(s[r].size());
            line([&](char* q) { return piecehead(q, r == 0 ? cls : cut, w, n); });
            // A ring's corners at once into an item had whole, else a batch to each room.
            const std::uint32_t step = whole ? n + 1 : batch;
            for (std::uint32_t i = 0; i <= n; i += step) {
                const std::uint32_t e = i + std::min(step, n + 1 - i);
                line([&](char* q) { return corners(q, s[r], r == 0, i, e, at.bx, at.by); });
            }
        }
        pieces += s.size();
        if (whole) {
            out.used(p);
        }
    }
}

template <class Out>
void padsshapes<Out>::cutparts(shape s, std::size_t bytes, std::vector<ringat>& cuts) {
    assert(bytes >= 4096);
    const std::size_t most = bytes - copymost;
    cuts.clear();
    cuts.push_back({0, 0});
    std::size_t at = 0; // in the part being cut
    for (std::size_t r = 0; r < s.size(); ++r) {
        if (at + piecemost + cornermost > most) {
            cuts.push_back({r, 0});
            at = 0;
        }
        at += piecemost;
        // The ring's corners, the first again last, as many a part as it has room for.
        std::size_t left = s[r].size() + 1;
        std::uint32_t i = 0;
        while (at + left * cornermost > most) {
            const std::size_t fit = (most - at) / cornermost;
            i += static_cast<std::uint32_t>(fit);
            left -= fit;
            cuts.push_back({r, i});
            at = 0;
        }
        at += left * cornermost;
    }
    cuts.push_back({s.size(), 0});
}

template <class Out>
char* padsshapes<Out>::part(char* p, shape s, std::size_t k, ringat from, ringat to) {
    const placed at = origin(s);
    for (std::size_t r = from.ring; r < s.size() && r <= to.ring; ++r) {
        const auto n = static_cast<std::uint32_t>(s[r].size());
        const std::uint32_t i = r == from.ring ? from.corner : 0;
        const std::uint32_t e = r == to.ring ? to.corner : n + 1;
        if (i == 0 && e > 0) {
            p = piecehead(p, r == 0 ? cls : cut, drawings[k], n);
        }
        p = corners(p, s[r], r == 0, i, e, at.bx, at.by);
    }
    return p;
}

template <class Out> void padsshapes<Out>::written() {
    if constexpr (std::is_same_v<Out, output>) {
        out.written();
    }
}

template <class Out>
void padsshapes<Out>::assemble(shape s, std::size_t parts, partsource& from) {
    const placed at = origin(s);
    if constexpr (std::is_same_v<Out, output>) {
        if (!out.cancut()) {
            // Whole in one write: the item heads, then the parts where they lie, as many
            // megabytes as the shape has (the dither's largest 59) copied nowhere.
            written();
            const bool lines = form == design::form::lines;
            try {
                heads.resize(lines ? drawings.size() * headermost + copymost : 0);
                partpieces.clear();
                partpieces.reserve(drawings.size() * (parts + 1));
            } catch (const std::bad_alloc&) {
                fail(fault::nomemory);
            }
            char* p = heads.data();
            for (std::size_t k = 0; k < drawings.size(); ++k) {
                if (lines) {
                    char* const e = headline(p, s, at);
                    partpieces.push_back({p, static_cast<std::size_t>(e - p)});
                    p = e;
                }
                for (std::size_t j = 0; j < parts; ++j) {
                    const std::string_view t = from.text(k, j);
                    partpieces.push_back({t.data(), t.size()});
                }
                pieces += s.size();
            }
            out.usewhole(partpieces.data(), partpieces.size());
            return;
        }
    }
    // As polygon(): whole into one room where the output cannot cut, else a room at a time.
    const std::size_t bytes = itembytes(s, cornerbytes);
    const bool whole = bytes <= Out::slack || !out.cancut();
    for (std::size_t k = 0; k < drawings.size(); ++k) {
        char* p = whole ? out.room(bytes) : out.room();
        if (form == design::form::lines) {
            p = headline(p, s, at);
        }
        if (!whole) {
            out.used(p);
        }
        for (std::size_t j = 0; j < parts; ++j) {
            const std::string_view t = from.text(k, j);
            if (whole) {
                std::memcpy(p, t.data(), t.size());
                p += t.size();
            } else {
                inrooms(out, t.data(), t.size());
            }
        }
        if (whole) {
            out.used(p);
        }
        pieces += s.size();
    }
}

template <class Out>
void padsshapes<Out>::paste(const char* text, std::uint64_t from, const std::uint64_t* ends,
                            std::uint32_t rings) {
    const bool lines = form == design::form::lines;
    for (std::size_t k = 0; k < drawings.size(); ++k) {
        const char* const b = text + from;
        const auto n = static_cast<std::size_t>(ends[k] - from);
        from = ends[k];
        if (n + namemost <= Out::slack || !out.cancut()) {
            char* p = out.room((lines ? namemost : 0) + n);
            if (lines) {
                p = name(p);
            }
            std::memcpy(p, b, n);
            out.used(p + n);
        } else {
            // As a large shape's item goes where the output can cut: a room at a time.
            if (lines) {
                out.used(name(out.room()));
            }
            inrooms(out, b, n);
        }
        pieces += rings;
    }
}

template class padsshapes<output>;
template class padsshapes<textbuf>;

} // namespace rastlin
