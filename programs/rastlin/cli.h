// The rastlin command line: banner, six arguments, the two files, the conversion.
#pragma once

#include <ostream>

namespace rastlin::cli {

// The whole program; returns the process status. Console text goes to `console`.
int run(int argc, const char* const argv[], std::ostream& console);

} // namespace rastlin::cli
