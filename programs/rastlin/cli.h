// The rastlin command line: banner, six arguments, the two files, the conversion.
#pragma once

#include <ostream>

namespace rastlin::cli {

// The whole program; returns the process status. Console text goes to `console`.
int run(int argc, const char* const argv[], std::ostream& console);

// Whether the arguments are a whole command: options the program takes, if any, then six
// arguments with a digit read in each of the last four, as in no file name that a drop on
// the program gives; or --help.
bool whole(int argc, const char* const argv[]);

} // namespace rastlin::cli
