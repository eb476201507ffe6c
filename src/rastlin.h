// The command-line run: banner, arguments, files, and the conversion in its fixed order.
#pragma once

#include <cstdint>
#include <ostream>

namespace rastlin {

// Decimal text to a 16-bit setting: leading blanks and tabs, one optional sign, digits up
// to the first non-digit, the value taken modulo 65536. Never refuses a text.
std::int16_t readsetting(const char* text);

// The whole program; returns the process status. Console text goes to `console`.
int run(int argc, const char* const argv[], std::ostream& console);

} // namespace rastlin
