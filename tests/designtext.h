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

} // namespace fixture
