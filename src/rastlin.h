// The command-line run: banner, arguments, files, and the conversion in its fixed order.
#pragma once

#include "padsout.h"

#include <cstdint>
#include <cstdio>
#include <ostream>

namespace rastlin {

// Decimal text to a 16-bit setting: leading blanks and tabs, one optional sign, digits up
// to the first non-digit, the value taken modulo 65536. Never refuses a text.
std::int16_t readsetting(const char* text);

// How a run may go about its work; the program always takes the defaults. Tests force the
// parallel path on small images to compare it with the serial one.
struct tuning {
    enum class path { automatic, serial, parallel } choose = path::automatic;
    unsigned workers = 0;     // parallel workers; 0: as many as pay
    bool writerthread = true; // false: the serial path writes for itself
};

// Converts the bitmap read from `in` into a design written to `out`, both open streams
// positioned at their start. Throws failure with the message and status of the first
// fault; `out` then holds what the manual says of that fault.
void convert(std::FILE* in, std::FILE* out, const settings& set, const tuning& how = {});

// The whole program; returns the process status. Console text goes to `console`.
int run(int argc, const char* const argv[], std::ostream& console);
int run(int argc, const char* const argv[], std::ostream& console, const tuning& how);

} // namespace rastlin
