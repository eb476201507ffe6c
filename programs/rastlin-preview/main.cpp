#include "platform.h"
#include "preview.h"

#include <iostream>

namespace {

// For a double-click or a drop on the program, where no one would see how it is meant to run.
constexpr const char* note =
    "\n"
    "rastlin-preview is a command-line program: it draws a design that rastlin\n"
    "wrote as an SVG picture, and needs the names of both files.\n"
    "Open a command prompt in this folder (type cmd in the Explorer address bar\n"
    "and press Enter) and type, for example:\n"
    "\n"
    "  rastlin-preview logo.asc logo.svg\n"
    "\n"
    "then open logo.svg in a browser. README.txt and manual.html say more.\n";

} // namespace

int main(int argc, char* argv[]) {
    return rastlin::platform::entry(
        argc, argv,
        [](int n, const char* const args[]) { return rastlin::preview(n, args, std::cerr); },
        note, 3);
}
