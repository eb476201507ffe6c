// The fixed text that begins and ends every design, as the tests expect it, written
// apart from the library's own.
#pragma once

#include <string>

namespace fixture {

const std::string prologue = "!PADS-POWERPCB-V2.1-MILS! DESIGN DATABASE ASCII FILE 1.0\n"
                             "*LINES*      LINES ITEMS\n"
                             "\n"
                             "*REMARK*  NAME  TYPE  XLOC YLOC PIECES TEXT\n"
                             "*REMARK*  PIECETYPE  CORNERS WIDTH LEVEL PINNUM\n"
                             "*REMARK*  XLOC YLOC BEGINANGLE DELTAANGLE\n"
                             "*REMARK*  XLOC YLOC ORI  LEVEL  HEIGHT WIDTH  MIRRORED\n"
                             "\n";
const std::string trailer = "\n*END*     OF ASCII OUTPUT FILE\n\n";

// A part's sections, in format V5.0: its own version line, the decal's header (its piece
// count in the 21 characters kept for it, blank until it is filled in), a piece, the
// decal's terminal and pad stack, and what follows up to the trailer.
const std::string partprologue = "!PADS-POWERPCB-V5.0-MILS! DESIGN DATABASE ASCII FILE 1.0\n";

inline std::string decalheader(const std::string& name, const std::string& count) {
    return "*PARTDECAL*  ITEMS\n"
           "\n"
           "*REMARK* NAME UNITS ORIX ORIY PIECES TERMINALS STACKS TEXT LABELS\n"
           "*REMARK* PIECETYPE CORNERS WIDTH LEVEL\n"
           "*REMARK* XLOC YLOC\n"
           "*REMARK* T XLOC YLOC NMXLOC NMYLOC PINNUMBER\n"
           "*REMARK* PAD PIN STACKLINES\n"
           "*REMARK* LEVEL SIZE SHAPE\n"
           "\n" +
           name + " I 0 0 " + count + std::string(21 - count.size(), ' ') + "1 1 0 0\n";
}

// Where the count stands in a design that begins with the part's prologue and header.
inline std::size_t countat(const std::string& name) {
    return partprologue.size() + decalheader(name, "").size() - 29;
}

// A copper piece on a copper level, a 2D line on any other.
inline std::string piecetext(long long width, long long level, long long x, long long y,
                             long long endx, bool copper = false) {
    return std::string(copper ? "COPOPN " : "OPEN   ") + "2   " + std::to_string(width) + "  " +
           std::to_string(level) + "\n" + std::to_string(x) + " " + std::to_string(y) + "\n" +
           std::to_string(endx) + " " + std::to_string(y) + "\n";
}

// One terminal at the origin, with pads of size 0 on the top, inner and bottom levels.
const std::string decalend = "T0 0 0 0 1\nPAD 0 3\n-2 0 R\n-1 0 R\n0 0 R\n";

inline std::string parttail(const std::string& name, long long x, long long y) {
    return "\n*PARTTYPE*   ITEMS\n\n"
           "*REMARK* NAME DECALNM UNITS TYPE GATES SIGPINS UNUSEDPINNMS FLAGS\n\n" +
           name + " " + name + " I UND 0 0 0 0\n" +
           "\n*PART*       ITEMS\n\n"
           "*REMARK* REFNM PTYPENM X Y ORI GLUE MIRROR ALT CLSTID CLSTATTR BROTHERID LABELS\n\n" +
           name + " " + name + " " + std::to_string(x) + " " + std::to_string(y) +
           " 0 U N 0 -1 0 -1 0\n";
}

} // namespace fixture
