// Every way a conversion by the command line ends early, with the message line it prints
// and the status it ends with, each written once here: the library's faults, in their
// order, then the command line's own. The page's glue tells the page the same lines and
// the name of each, which the page keys its own words on.
#pragma once

#include "rastlin.h"

#include <cstdint>
#include <iterator>
#include <ostream>
#include <string_view>

namespace rastlin::messages {

enum class says : std::uint8_t {
    none,
    notwindows,
    notmono,
    nomemory,
    shortrows,
    readerror,
    writeerror,
    // The command line's own.
    usage,    // not exactly six arguments
    noinput,  // the input cannot be opened, or is a folder
    nooutput, // the output cannot be created, or is the input
};

struct line {
    says what;
    const char* name;
    const char* text; // "%s" stands for the file name as typed
    int status;
};

inline constexpr line lines[] = {
    {says::none, "none", "", 0},
    {says::notwindows, "notwindows", "Not Windows 3.0 format!", -1},
    {says::notmono, "notmono", "Not a black and white (1 bit per pixel) image!", -1},
    {says::nomemory, "nomemory", "Not enough memory.", -2},
    {says::shortrows, "shortrows", "Bitmap rows are shorter than the image width needs.", -3},
    {says::readerror, "readerror", "Error reading file.", -3},
    {says::writeerror, "writeerror", "Error writing file.", -3},
    {says::usage, "usage",
     "Usage:\nRASTLIN inputfilename outputfilename integerscale levelnumber integerXoffset "
     "integerYoffset",
     -1},
    {says::noinput, "noinput", "Unable to open input file <%s>.", -2},
    {says::nooutput, "nooutput", "Unable to open output file <%s>.", -2},
};

static_assert([] {
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        if (static_cast<std::size_t>(lines[i].what) != i) {
            return false;
        }
    }
    // The library's faults keep their numbers here.
    return static_cast<int>(says::writeerror) == static_cast<int>(fault::writeerror);
}());

constexpr const line& of(says s) {
    return lines[static_cast<std::size_t>(s)];
}
constexpr const line& of(fault f) {
    return of(static_cast<says>(f));
}

// Prints the message line, `name` where it has "%s", and its line end. Allocates
// nothing, so that a run short of memory still says why it ended.
inline void print(std::ostream& o, const line& l, const char* name = "") {
    const std::string_view t = l.text;
    if (const auto at = t.find("%s"); at != std::string_view::npos) {
        o << t.substr(0, at) << name << t.substr(at + 2);
    } else {
        o << t;
    }
    o << '\n';
}

} // namespace rastlin::messages
