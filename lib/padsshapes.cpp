#include "padsshapes.h"

#include "fail.h"

#include <new>

namespace rastlin {

namespace {

// The most a number takes: a sign and 19 digits.
constexpr std::size_t numberbytes = 20;
// Text of an item's header, a piece line and a corner, at most.
constexpr std::size_t headerbytes = 6 + 24 + 19 + numberbytes + 4 + numberbytes + 3 + numberbytes + 1;
constexpr std::size_t piecebytes = 7 + numberbytes + 3 + numberbytes + 2 + numberbytes + 1;
constexpr std::size_t cornerbytes = 2 * numberbytes + 2;

} // namespace

padsshapes::padsshapes(output& o, const settings& s, const design& d)
    : out(o), set(s), shape(d.shape) {
    try {
        drawings.push_back({0, s.level});
        for (const drawing& w : d.more) {
            drawings.push_back({penof(s, w), w.level});
        }
    } catch (const std::bad_alloc&) {
        fail(fault::nomemory);
    }
}

// One ring as a piece of `type`: its line, then its corners relative to (ox, oy), the
// first again last.
char* padsshapes::ring(char* p, const char* type, const pen& w, const outline& s,
                       std::size_t from, std::uint32_t n, std::int64_t ox, std::int64_t oy) const {
    p = text::put(p, std::string_view(type));
    p = text::put(p, " ");
    p = text::put(p, static_cast<std::int64_t>(n) + 1);
    p = text::put(p, "   ");
    p = text::put(p, w.width);
    p = text::put(p, "  ");
    p = text::put(p, w.level);
    *p++ = '\n';
    for (std::uint32_t i = 0; i <= n; ++i) {
        const corner& c = s.corners[from + (i == n ? 0 : i)];
        p = text::put(p, shapeat(0, set.width, c.x) - ox);
        *p++ = ' ';
        p = text::put(p, shapeat(0, set.width, c.y) - oy);
        *p++ = '\n';
    }
    return p;
}

void padsshapes::take(const outline& s) {
    const std::size_t bytes = headerbytes + s.rings.size() * (piecebytes + cornerbytes) +
                              s.corners.size() * cornerbytes;
    // In the lines form an item's place is its outline's first corner; in a decal the
    // pieces are relative to the bottom-left pixel's centre, the decal's origin.
    const bool lines = shape == design::form::lines;
    const std::int64_t ox = lines ? shapeat(0, set.width, s.corners[0].x) : 0;
    const std::int64_t oy = lines ? shapeat(0, set.width, s.corners[0].y) : 0;
    for (const pen& w : drawings) {
        char* p = out.room(bytes);
        if (lines) {
            p = text::put(p, "QXPOLY");
            std::memcpy(p, number.text, sizeof number.text);
            p = text::put(p + number.digits, "          COPPER   ");
            p = text::put(p, set.startXloc + ox);
            p = text::put(p, "    ");
            p = text::put(p, set.startYloc + oy);
            p = text::put(p, "   ");
            p = text::put(p, static_cast<std::int64_t>(s.rings.size()));
            *p++ = '\n';
            number.advance();
        }
        std::size_t from = 0;
        for (std::size_t r = 0; r < s.rings.size(); ++r) {
            p = ring(p, r == 0 ? "COPCLS" : "COPCUT", w, s, from, s.rings[r], ox, oy);
            from += s.rings[r];
        }
        pieces += s.rings.size();
        out.used(p);
    }
}

} // namespace rastlin
