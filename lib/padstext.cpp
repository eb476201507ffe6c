/*
 * Builds PADS text for horizontal strokes, either as items of their own or as pieces of one decal.
 * The constructor works out what stays the same for each drawing, and row() what stays the same
 * along a row, so that a stroke costs a few fixed-size copies with its two X texts between them.
 * row() must therefore have run for a row before its strokes are written. Around them
 * writeheader() comes first and sets the numbering back, then writedecalend() closes the decal and
 * writetrailer() ends the text.
 */
#include "padstext.h"

#include "fail.h"

#include <charconv>
#include <new>

namespace rastlin {

namespace {

using pads::rec;

// PADS's older limit on names.
constexpr std::size_t partnamemost = 16;
// A number's text: a sign and 19 digits at most.
constexpr std::size_t numbermost = 20;

// Every text goes into the slack behind the buffer's end in one piece: the longest item
// reaches 6 + 24 + 24 + 24 + 64 + 24 + 16 bytes past where it starts (the fixed-size
// copies included; a piece less), and each record of the container is written whole.
static_assert(6 + 24 + 24 + 24 + 64 + 24 + 16 <= output::slack);
static_assert(pads::longest(rec::linesprologue, 0) <= output::slack &&
              pads::longest(rec::trailer, 0) <= output::slack);
static_assert(pads::longest(rec::partprologue, 0) + pads::longest(rec::decalsection, 0) +
                  pads::longest(rec::decalheader, partnamemost) <=
              output::slack);
// writedecalend() puts these records into one room, with a level for each entry of padlevels: the
// 3 and the 2 here must keep up with that table's count and longest name.
static_assert(pads::longest(rec::terminal, 0) + pads::longest(rec::padstack, 0) +
                  3 * pads::longest(rec::padlevel, 2) <=
              output::slack);
static_assert(pads::longest(rec::parttypesection, 0) + pads::longest(rec::parttype, partnamemost) <=
              output::slack);
static_assert(pads::longest(rec::partsection, 0) + pads::longest(rec::part, numbermost) <=
              output::slack);
// The spacing after a name or an X does not depend on its length, which the items' numbers
// and the runs change: it is worked out once.
static_assert(pads::recordof(rec::itemheader).fields[0].width == 0 &&
              pads::recordof(rec::itemheader).fields[2].width == 0 &&
              pads::recordof(rec::itemcorner).fields[0].width == 0 &&
              pads::recordof(rec::decalcorner).fields[0].width == 0);
// The piece count's field holds any count of 64 bits with a blank behind it.
constexpr std::size_t countfield = 4;
// Ties the index to the field's name, so a reordered record stops the build. The largest 64-bit
// count has 20 digits and still leaves a blank, and an empty count takes the field's full width.
static_assert(pads::recordof(rec::decalheader).fields[countfield].name == "PIECES" &&
              pads::blanks(pads::recordof(rec::decalheader).fields[countfield], 20) >= 1 &&
              pads::blanks(pads::recordof(rec::decalheader).fields[countfield], 0) ==
                  pads::recordof(rec::decalheader).fields[countfield].width);

} // namespace

// Pads to at least eight digits: 42 becomes 00000042, while 123456789 keeps its nine.
itemnumber::itemnumber(std::uint64_t n) {
    char* e = std::to_chars(text, text + sizeof text, n).ptr;
    digits = static_cast<std::size_t>(e - text);
    if (digits < 8) {
        // The two ranges can overlap, as when five digits move up by three, hence memmove.
        std::memmove(text + 8 - digits, text, digits);
        std::memset(text, '0', 8 - digits);
        digits = 8;
    }
}

// Adds one in the text itself, without formatting again: trailing nines turn to zeros and the
// digit before them goes up, so 00000199 becomes 00000200.
void itemnumber::advance() {
    std::size_t i = digits;
    while (i > 0 && text[i - 1] == '9') {
        text[--i] = '0';
    }
    if (i > 0) {
        ++text[i - 1];
    } else { // 99...9 became 00...0: one digit more
        // The digits are all zeros by now, so a 1 in front and a 0 behind give the next number:
        // 99999999 becomes 100000000.
        text[0] = '1';
        text[digits++] = '0';
    }
}

padstext::padstext(output& o, const settings& s, const design& d)
    : out(o), place(placementof(s)), set(s), shape(d.shape) {
    try {
        if (shape == design::form::part) {
            name = partname(d.name);
        }
        more.resize(d.more.size());
    } catch (const std::bad_alloc&) {
        fail(fault::nomemory);
    }
    // A piece line for each drawing, and its item's type; in the lines form the row's text
    // holds the piece line.
    for (std::size_t k = 0; k <= more.size(); ++k) {
        // The settings' own level and width are drawing 0, kept in `first`; drawing k of the
        // design's further ones is more[k - 1].
        drawingtext& t = k == 0 ? first : more[k - 1];
        const drawing w = k == 0 ? drawing{s.level, s.width} : d.more[k - 1];
        const bool copper = ascopper(d, w.level);
        const std::string_view type = pads::nameof(copper ? pads::item::copper : pads::item::lines);
        char* p = pads::spacing(t.typetext, rec::itemheader, 0, 0);
        p = pads::put(p, rec::itemheader, {type}, 1, 2);
        p = pads::spacing(p, rec::itemheader, 1, type.size());
        t.typelen = static_cast<std::size_t>(p - t.typetext);
        assert(t.typelen <= sizeof t.typetext);
        // A stroke's piece has two corners, its start and its end, hence the fixed count.
        p = pads::put(t.piecetext, rec::pieceheader,
                      {pads::nameof(copper ? pads::piece::copopn : pads::piece::open), "2",
                       text::number(w.width).view(), text::number(w.level).view()});
        t.piecelen = static_cast<std::size_t>(p - t.piecetext);
        assert(t.piecelen <= sizeof t.piecetext);
    }
    // Every item's second corner is its end X at Y 0.
    char* p = pads::spacing(endtext, rec::itemcorner, 0, 0);
    p = pads::put(p, rec::itemcorner, {"0"}, 1);
    endlen = static_cast<std::size_t>(p - endtext);
    assert(endlen <= sizeof endtext);
    // Needs the piece texts made above, which it copies into each row text.
    row(0);
}

void padstext::writeheader() {
    number = itemnumber{};
    runs = 0;
    if (shape == design::form::lines) {
        out.used(pads::put(out.room(), rec::linesprologue, {}));
        return;
    }
    char* p = pads::put(out.room(), rec::partprologue, {});
    p = pads::put(p, rec::decalsection, {});
    p = pads::put(p, rec::decalheader, {name}, 0, countfield);
    p = pads::spacing(p, rec::decalheader, countfield - 1, 1);
    // The piece count is not known yet: where its field starts in the output is kept, after the
    // blanks before it and before the field itself is written blank.
    countoffset = out.where(p);
    out.used(pads::put(p, rec::decalheader, {""}, countfield));
}

// With a pitch of 10, row 3 lies at 30: a decal's corners carry that Y themselves, while an item
// adds it to place.y for its YLOC and keeps its corners at Y 0.
void padstext::row(std::uint32_t h) {
    const std::int64_t y = place.pitch * h;
    if (shape == design::form::part) {
        const text::number dy(y);
        char* p = pads::spacing(dytext, rec::decalcorner, 0, 0);
        p = pads::put(p, rec::decalcorner, {dy.view()}, 1);
        dylen = static_cast<std::size_t>(p - dytext);
        assert(dylen <= sizeof dytext);
        return;
    }
    const text::number yloc(place.y + y);
    for (std::size_t k = 0; k <= more.size(); ++k) {
        drawingtext& t = k == 0 ? first : more[k - 1];
        char* p = pads::spacing(t.rowtext, rec::itemheader, 2, 0);
        p = pads::put(p, rec::itemheader, {yloc.view(), "1"}, 3);
        // Copies the whole array but steps on by the text's length alone; the corner put next
        // overwrites the surplus.
        std::memcpy(p, t.piecetext, sizeof t.piecetext);
        p += t.piecelen;
        p = pads::put(p, rec::itemcorner1, {"0", "0"});
        t.rowlen = static_cast<std::size_t>(p - t.rowtext);
        // YLOC has at most 16 characters: 32767 mils a pixel over 2^32 rows.
        assert(t.rowlen <= sizeof t.rowtext);
    }
}

// Writes one stroke again for each further drawing. Whatever xn and en say, a full `numbers` array
// is read from `x` and from `e`, so both must have that many readable bytes.
void padstext::moreitems(const char* x, std::size_t xn, const char* e, std::size_t en) {
    numbers nx, ne;
    std::memcpy(nx, x, sizeof nx);
    std::memcpy(ne, e, sizeof ne);
    for (const drawingtext& k : more) {
        char* p = text::put(out.room(), "QXPOLY");
        std::memcpy(p, number.text, sizeof number.text);
        p += number.digits;
        std::memcpy(p, k.typetext, sizeof k.typetext);
        p += k.typelen;
        std::memcpy(p, nx, sizeof nx);
        p += xn;
        std::memcpy(p, k.rowtext, sizeof k.rowtext);
        p += k.rowlen;
        std::memcpy(p, ne, sizeof ne);
        p += en;
        std::memcpy(p, endtext, sizeof endtext);
        // Only the text's true end is reported, so what the last copy wrote past it does not count
        // as output.
        out.used(p + endlen);
        // Each drawing's item takes a number of its own.
        number.advance();
    }
}

// The same stroke as decal pieces: these have no name, so the item number stays as it is. Both
// corners share the row's Y, hence dytext twice.
void padstext::morepieces(const char* x, std::size_t xn, const char* e, std::size_t en) {
    numbers nx, ne;
    std::memcpy(nx, x, sizeof nx);
    std::memcpy(ne, e, sizeof ne);
    for (const drawingtext& k : more) {
        char* p = out.room();
        std::memcpy(p, k.piecetext, sizeof k.piecetext);
        p += k.piecelen;
        std::memcpy(p, nx, sizeof nx);
        p += xn;
        std::memcpy(p, dytext, sizeof dytext);
        p += dylen;
        std::memcpy(p, ne, sizeof ne);
        p += en;
        std::memcpy(p, dytext, sizeof dytext);
        out.used(p + dylen);
    }
}

void padstext::writedecalend() {
    if (shape != design::form::part) {
        return;
    }
    char* p = pads::put(out.room(), rec::terminal, {});
    p = pads::put(p, rec::padstack, {});
    for (const std::string_view level : pads::padlevels) {
        p = pads::put(p, rec::padlevel, {level});
    }
    out.used(p);
}

void padstext::writetrailer() {
    if (shape == design::form::part) {
        char* p = pads::put(out.room(), rec::parttypesection, {});
        out.used(pads::put(p, rec::parttype, {name, name}));
        // A second room, since the slack is checked for each section with its record, not for both
        // sections together.
        p = pads::put(out.room(), rec::partsection, {});
        out.used(pads::put(p, rec::part,
                           {name, name, text::number(set.startXloc).view(),
                            text::number(set.startYloc).view()}));
    }
    out.used(pads::put(out.room(), rec::trailer, {}));
}

// Keeps at most 16 characters, counted as written and not as given: "tp-4" becomes "TP_4".
std::string partname(std::string_view given) {
    std::string n;
    for (const char c : given) {
        if (n.size() == partnamemost) {
            break;
        }
        // A character of several UTF-8 bytes becomes one '_'.
        if ((static_cast<unsigned char>(c) & 0xc0) == 0x80) {
            continue;
        }
        n += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A')
             : (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c
                                                                 : '_';
    }
    // Also reached when the given name held nothing but UTF-8 continuation bytes, which are all
    // skipped.
    return n.empty() ? "RASTLIN" : n;
}

} // namespace rastlin
