#include "padstext.h"

#include <charconv>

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

// Every text goes into the slack behind the buffer's end in one piece: the longest item
// reaches 6 + 20 + 19 + 20 + 96 + 20 + 7 bytes past where it starts (the fixed-size copies
// included), and the prologue is written whole.
static_assert(6 + 20 + 19 + 20 + 96 + 20 + 7 <= output::slack);
static_assert(sizeof prologue <= output::slack && sizeof trailer <= output::slack);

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

padstext::padstext(output& o, const settings& s) : out(o), place(placementof(s)), level(s.level) {
    row(0);
}

void padstext::writeheader() {
    number = itemnumber{};
    out.used(text::put(out.room(), prologue));
}

void padstext::row(std::uint32_t h) {
    char* p = rowtext;
    p = text::put(p, "    ");
    p = text::put(p, place.y + place.pitch * h);
    p = text::put(p, "   1\nOPEN   2   ");
    p = text::put(p, place.width);
    p = text::put(p, "  ");
    p = text::put(p, level);
    p = text::put(p, "\n0      0\n");
    rowlen = static_cast<std::size_t>(p - rowtext);
}

void padstext::writetrailer() {
    out.used(text::put(out.room(), trailer));
}

} // namespace rastlin
