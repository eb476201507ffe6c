#include "cli.h"
#include "platform.h"

#include <iostream>

namespace {

// For a double-click or a drop on the program, where no one would see how it is meant to run.
constexpr const char* note =
    "\n"
    "rastlin is a command-line program: it needs the names of a bitmap and of a\n"
    "design file and four numbers, which a double-click or a drop cannot give it.\n"
    "Open a command prompt in this folder (type cmd in the Explorer address bar\n"
    "and press Enter) and type, for example:\n"
    "\n"
    "  rastlin logo.bmp logo.asc 10 26 1000 500\n"
    "\n"
    "that is: rastlin inputfilename outputfilename integerscale levelnumber\n"
    "integerXoffset integerYoffset. README.txt and manual.html explain them;\n"
    "rastlin-page.html does the same in a browser.\n";

} // namespace

int main(int argc, char* argv[]) {
    return rastlin::platform::entry(
        argc, argv,
        [](int n, const char* const args[]) { return rastlin::cli::run(n, args, std::cout); }, note,
        rastlin::cli::whole);
}
