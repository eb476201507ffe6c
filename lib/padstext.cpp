#include "padstext.h"

#include "fail.h"

#include <charconv>
#include <new>

namespace rastlin {

namespace {

constexpr char prologue[] = "!PADS-POWERPCB-V2.1-MILS! DESIGN DATABASE ASCII FILE 1.0\n"
                            "*LINES*      LINES ITEMS\n"
                            "\n"
                            "*REMARK*  NAME  TYPE  XLOC YLOC PIECES TEXT\n"
                            "*REMARK*  PIECETYPE  CORNERS WIDTH LEVEL PINNUM\n"
                            "*REMARK*  XLOC YLOC BEGINANGLE DELTAANGLE\n"
                            "*REMARK*  XLOC YLOC ORI  LEVEL  HEIGHT WIDTH  MIRRORED\n"
                            "\n";
constexpr char trailer[] = "\n*END*     OF ASCII OUTPUT FILE\n\n";

// The part form's sections, in the fields of the V2.1 format: a decal's header is NAME
// UNITS ORIX ORIY PIECES TERMINALS STACKS TEXT, its pieces TYPE CORNERS WIDTH LEVEL and
// their corners X Y, relative to the part's place; a part type is NAME DECALNM UNITS TYPE
// GATES SIGPINS UNUSEDPINNMS FLAGS; a part is REFNM PTYPENM X Y ORI GLUE MIRROR ALT (the
// first of its decals: readers of this version take the next word for it, the next
// line's first if the line ends early). Units "I" are the file's mils.
constexpr char decalhead[] = "*PARTDECAL*  ITEMS\n"
                             "\n"
                             "*REMARK* NAME UNITS ORIX ORIY PIECES TERMINALS STACKS TEXT\n"
                             "*REMARK* PIECETYPE CORNERS WIDTH LEVEL\n"
                             "*REMARK* XLOC YLOC\n"
                             "\n";
constexpr char parttypehead[] =
    "\n"
    "*PARTTYPE*   ITEMS\n"
    "\n"
    "*REMARK* NAME DECALNM UNITS TYPE GATES SIGPINS UNUSEDPINNMS FLAGS\n"
    "\n";
constexpr char parthead[] = "\n"
                            "*PART*       ITEMS\n"
                            "\n"
                            "*REMARK* REFNM PTYPENM X Y ORI GLUE MIRROR ALT\n"
                            "\n";

// Room for the piece count in the decal's header, filled in at the end: any count of
// 64 bits, followed by blanks, which readers take as the space between two fields.
constexpr std::size_t countwidth = 20;
// PADS's older limit on names.
constexpr std::size_t partnamemost = 16;

// Every text goes into the slack behind the buffer's end in one piece: the longest item
// reaches 6 + 24 + 19 + 24 + 64 + 24 + 7 bytes past where it starts (the fixed-size copies
// included; a piece less), and the prologue is written whole.
static_assert(6 + 24 + 19 + 24 + 64 + 24 + 7 <= output::slack);
static_assert(sizeof prologue <= output::slack && sizeof trailer <= output::slack);
// The part form's texts, each with its two names, numbers and the counted field.
static_assert(sizeof decalhead + partnamemost + 7 + countwidth + 7 <= output::slack);
static_assert(sizeof parttypehead + 2 * partnamemost + 16 <= output::slack);
static_assert(sizeof parthead + 2 * partnamemost + 2 * 8 + 10 <= output::slack);

} // namespace

itemnumber::itemnumber(std::uint64_t n) {
    char* e = std::to_chars(text, text + sizeof text, n).ptr;
    digits = static_cast<std::size_t>(e - text);
    if (digits < 8) {
        std::memmove(text + 8 - digits, text, digits);
        std::memset(text, '0', 8 - digits);
        digits = 8;
    }
}

void itemnumber::advance() {
    std::size_t i = digits;
    while (i > 0 && text[i - 1] == '9') {
        text[--i] = '0';
    }
    if (i > 0) {
        ++text[i - 1];
    } else { // 99...9 became 00...0: one digit more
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
    // A piece line for each drawing; in the lines form the row's text holds it.
    for (std::size_t k = 0; k <= more.size(); ++k) {
        drawingtext& t = k == 0 ? first : more[k - 1];
        const drawing w = k == 0 ? drawing{s.level, s.width} : d.more[k - 1];
        char* p = text::put(t.piecetext, "OPEN   2   ");
        p = text::put(p, w.width);
        p = text::put(p, "  ");
        p = text::put(p, w.level);
        p = text::put(p, "\n");
        t.piecelen = static_cast<std::size_t>(p - t.piecetext);
        assert(t.piecelen <= sizeof t.piecetext);
    }
    row(0);
}

void padstext::writeheader() {
    number = itemnumber{};
    runs = 0;
    out.used(text::put(out.room(), prologue));
    if (shape == design::form::part) {
        char* p = text::put(out.room(), decalhead);
        p = text::put(p, std::string_view(name));
        p = text::put(p, " I 0 0 ");
        countoffset = out.where(p);
        std::memset(p, ' ', countwidth);
        out.used(text::put(p + countwidth, " 0 0 0\n"));
    }
}

void padstext::row(std::uint32_t h) {
    const std::int64_t y = place.pitch * h;
    if (shape == design::form::part) {
        char* p = text::put(dytext, " ");
        p = text::put(p, y);
        p = text::put(p, "\n");
        dylen = static_cast<std::size_t>(p - dytext);
        assert(dylen <= sizeof dytext);
        return;
    }
    for (std::size_t k = 0; k <= more.size(); ++k) {
        drawingtext& t = k == 0 ? first : more[k - 1];
        char* p = text::put(t.rowtext, "    ");
        p = text::put(p, place.y + y);
        p = text::put(p, "   1\n");
        std::memcpy(p, t.piecetext, sizeof t.piecetext);
        p += t.piecelen;
        p = text::put(p, "0      0\n");
        t.rowlen = static_cast<std::size_t>(p - t.rowtext);
        // YLOC has at most 16 characters: 32767 mils a pixel over 2^32 rows.
        assert(t.rowlen <= sizeof t.rowtext);
    }
}

void padstext::moreitems(const char* x, std::size_t xn, const char* e, std::size_t en) {
    numbers nx, ne;
    std::memcpy(nx, x, sizeof nx);
    std::memcpy(ne, e, sizeof ne);
    for (const drawingtext& k : more) {
        char* p = text::put(out.room(), "QXPOLY");
        std::memcpy(p, number.text, sizeof number.text);
        p = text::put(p + number.digits, "          LINES    ");
        std::memcpy(p, nx, sizeof nx);
        p += xn;
        std::memcpy(p, k.rowtext, sizeof k.rowtext);
        p += k.rowlen;
        std::memcpy(p, ne, sizeof ne);
        out.used(text::put(p + en, "     0\n"));
        number.advance();
    }
}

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

void padstext::writetrailer() {
    if (shape == design::form::part) {
        char* p = text::put(out.room(), parttypehead);
        p = text::put(p, std::string_view(name));
        p = text::put(p, " ");
        p = text::put(p, std::string_view(name));
        out.used(text::put(p, " I UND 0 0 0 0\n"));
        p = text::put(out.room(), parthead);
        p = text::put(p, std::string_view(name));
        p = text::put(p, " ");
        p = text::put(p, std::string_view(name));
        p = text::put(p, " ");
        p = text::put(p, set.startXloc);
        p = text::put(p, " ");
        p = text::put(p, set.startYloc);
        out.used(text::put(p, " 0 U N 0\n"));
    }
    out.used(text::put(out.room(), trailer));
}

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
    return n.empty() ? "RASTLIN" : n;
}

} // namespace rastlin
