#include "padsout.h"

#include "failure.h"

#include <cinttypes>

namespace rastlin {

namespace {

const failure writeerror{"Error writing file.", -3};

} // namespace

padswriter::padswriter(std::FILE* o, const settings& s) : out(o), set(s) {}

padswriter::~padswriter() {
    if (!failed) {
        (void)std::fflush(out);
    }
}

void padswriter::writeheader() {
    count = 0;
    std::fputs("!PADS-POWERPCB-V2.1-MILS! DESIGN DATABASE ASCII FILE 1.0\n"
               "*LINES*      LINES ITEMS\n"
               "\n"
               "*REMARK*  NAME  TYPE  XLOC YLOC PIECES TEXT\n"
               "*REMARK*  PIECETYPE  CORNERS WIDTH LEVEL PINNUM\n"
               "*REMARK*  XLOC YLOC BEGINANGLE DELTAANGLE\n"
               "*REMARK*  XLOC YLOC ORI  LEVEL  HEIGHT WIDTH  MIRRORED\n"
               "\n",
               out);
}

void padswriter::startline(std::int64_t xloc, std::int64_t yloc) {
    std::fprintf(out,
                 "QXPOLY%08" PRIu64 "          LINES    %" PRId64 "    %" PRId64 "   1\n"
                 "OPEN   2   %d  %d\n"
                 "0      0\n",
                 count, xloc, yloc, set.width, set.level);
    ++count;
}

void padswriter::endline(std::int64_t endx) { std::fprintf(out, "%" PRId64 "     0\n", endx); }

void padswriter::writetrailer() { std::fputs("\n*END*     OF ASCII OUTPUT FILE\n\n", out); }

void padswriter::flush() {
    if (std::fflush(out) != 0 || std::ferror(out)) {
        failed = true;
        throw writeerror;
    }
}

void tracerow(padswriter& w, std::span<const std::uint8_t> bmap, std::uint32_t pixels,
              std::uint32_t h) {
    if ((std::uint64_t{pixels} + 7) / 8 > bmap.size()) {
        pixels = static_cast<std::uint32_t>(bmap.size() * 8);
    }
    const settings& s = w.config();
    const std::int64_t y = s.startYloc + std::int64_t{s.width} * h;
    int currentcolor = 2;
    std::uint32_t dsave = 0;
    for (std::uint64_t d = 0; d <= pixels; ++d) {
        if (d == pixels) {
            if (currentcolor == 1) {
                w.endline(static_cast<std::int64_t>(d - dsave - 1) * s.width + 1);
            }
            break;
        }
        const int newcolor = bmap[d / 8] >> (7 - d % 8) & 1;
        if (newcolor != currentcolor) {
            if (newcolor == 1) {
                w.startline(s.startXloc + std::int64_t{s.width} * static_cast<std::int64_t>(d), y);
                dsave = static_cast<std::uint32_t>(d);
            } else if (currentcolor == 1) {
                w.endline(static_cast<std::int64_t>(d - dsave - 1) * s.width + 1);
            }
        }
        currentcolor = newcolor;
    }
}

} // namespace rastlin
