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

// A part's sections: the decal's header (its piece count in the 20 characters kept for it,
// blank until it is filled in), a piece, and what follows the pieces up to the trailer.
inline std::string decalheader(const std::string& name, const std::string& count) {
    return "*PARTDECAL*  ITEMS\n"
           "\n"
           "*REMARK* NAME UNITS ORIX ORIY PIECES TERMINALS STACKS TEXT\n"
           "*REMARK* PIECETYPE CORNERS WIDTH LEVEL\n"
           "*REMARK* XLOC YLOC\n"
           "\n" +
           name + " I 0 0 " + count + std::string(20 - count.size(), ' ') + " 0 0 0\n";
}

inline std::string piecetext(long long width, long long level, long long x, long long y,
                             long long endx) {
    return "OPEN   2   " + std::to_string(width) + "  " + std::to_string(level) + "\n" +
           std::to_string(x) + " " + std::to_string(y) + "\n" + std::to_string(endx) + " " +
           std::to_string(y) + "\n";
}

inline std::string parttail(const std::string& name, long long x, long long y) {
    return "\n*PARTTYPE*   ITEMS\n\n"
           "*REMARK* NAME DECALNM UNITS TYPE GATES SIGPINS UNUSEDPINNMS FLAGS\n\n" +
           name + " " + name + " I UND 0 0 0 0\n" +
           "\n*PART*       ITEMS\n\n*REMARK* REFNM PTYPENM X Y ORI GLUE MIRROR ALT\n\n" +
           name + " " + name + " " + std::to_string(x) + " " + std::to_string(y) + " 0 U N 0\n";
}

} // namespace fixture
