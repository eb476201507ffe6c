#include "padsshapes.h"

#include "fail.h"
#include "padsrecords.h"

#include <new>

namespace rastlin {

namespace {

using pads::rec;

// A number's text at most: a sign and 19 digits, and the item's name.
constexpr std::size_t numbermost = 20;
constexpr std::size_t namemost = 6 + 24;
constexpr std::size_t headermost = pads::longest(rec::itemheader, namemost);
constexpr std::size_t piecemost = pads::longest(rec::pieceheader, numbermost);
constexpr std::size_t cornermost =
    std::max({pads::longest(rec::itemcorner1, numbermost), pads::longest(rec::itemcorner, numbermost),
              pads::longest(rec::decalcorner, numbermost)});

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
// first again last. In an item the first corner of its first piece is the item's first.
char* padsshapes::ring(char* p, pads::piece type, const pen& w, const outline& s,
                       std::size_t from, std::uint32_t n, std::int64_t ox, std::int64_t oy) const {
    p = pads::put(p, rec::pieceheader,
                  {pads::nameof(type), text::number(std::int64_t{n} + 1).view(),
                   text::number(w.width).view(), text::number(w.level).view()});
    const bool lines = shape == design::form::lines;
    for (std::uint32_t i = 0; i <= n; ++i) {
        const corner& c = s.corners[from + (i == n ? 0 : i)];
        const rec r = !lines ? rec::decalcorner
                      : from == 0 && i == 0 ? rec::itemcorner1
                                            : rec::itemcorner;
        char* const x = p;
        p = text::put(p, shapeat(0, set.width, c.x) - ox);
        p = pads::spacing(p, r, 0, static_cast<std::size_t>(p - x));
        p = text::put(p, shapeat(0, set.width, c.y) - oy);
        p = pads::spacing(p, r, 1, 0);
    }
    return p;
}

void padsshapes::take(const outline& s) {
    const std::size_t bytes =
        headermost + s.rings.size() * (piecemost + cornermost) + s.corners.size() * cornermost;
    // In the lines form an item's place is its outline's first corner; in a decal the
    // pieces are relative to the bottom-left pixel's centre, the decal's origin.
    const bool lines = shape == design::form::lines;
    const std::int64_t ox = lines ? shapeat(0, set.width, s.corners[0].x) : 0;
    const std::int64_t oy = lines ? shapeat(0, set.width, s.corners[0].y) : 0;
    for (const pen& w : drawings) {
        char* p = out.room(bytes);
        if (lines) {
            char name[namemost];
            char* e = text::put(name, "QXPOLY");
            std::memcpy(e, number.text, number.digits);
            e += number.digits;
            p = pads::put(p, rec::itemheader,
                          {std::string_view(name, static_cast<std::size_t>(e - name)),
                           pads::nameof(pads::item::copper),
                           text::number(set.startXloc + ox).view(),
                           text::number(set.startYloc + oy).view(),
                           text::number(static_cast<std::int64_t>(s.rings.size())).view()});
            number.advance();
        }
        std::size_t from = 0;
        for (std::size_t r = 0; r < s.rings.size(); ++r) {
            p = ring(p, r == 0 ? pads::piece::copcls : pads::piece::copcut, w, s, from,
                     s.rings[r], ox, oy);
            from += s.rings[r];
        }
        pieces += s.rings.size();
        out.used(p);
    }
}

} // namespace rastlin
