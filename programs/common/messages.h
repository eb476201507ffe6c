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
    narrowlevel,
    // The command line's own.
    usage,     // not exactly six arguments
    noinput,   // the input cannot be opened, or is a folder
    nooutput,  // the output cannot be created, or is the input
    help,      // --help: the usage and the options
    badoption, // an option that does not exist (after the usage)
    novalue,   // an option without the value it takes (after the usage)
    badlevel,  // --level with a value that is not LEVEL or LEVEL:WIDTH (after the usage)
    badname,   // --part= with no name (after the usage)
    notemp,    // a part into a pipe or device: no temporary file can be made
    tempfull,  // a part into a pipe or device: the temporary file's disk is full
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
    {says::narrowlevel, "narrowlevel",
     "A level is narrower than the scale: with --shapes, every WIDTH is at least the scale.", -1},
    {says::usage, "usage",
     "Usage:\nRASTLIN inputfilename outputfilename integerscale levelnumber integerXoffset "
     "integerYoffset",
     -1},
    {says::noinput, "noinput", "Unable to open input file <%s>.", -2},
    {says::nooutput, "nooutput", "Unable to open output file <%s>.", -2},
    {says::help, "help",
     "Usage:\n"
     "RASTLIN [options] inputfilename outputfilename integerscale levelnumber integerXoffset "
     "integerYoffset\n"
     "Options, before the six arguments (a command of exactly six arguments has none):\n"
     "  --part[=NAME]          the artwork as one PADS part: a decal, a part type and one\n"
     "                         part at the offsets, named NAME (else after the output file)\n"
     "                         in upper-case letters, digits and _, at most 16 characters\n"
     "  --level LEVEL[:WIDTH]  the same runs also on level LEVEL, WIDTH mils wide (the\n"
     "                         scale if left out); may be given again for more levels\n"
     "  --shapes               each region of set pixels as one filled copper shape with\n"
     "                         its holes, instead of a line a run; a level's shapes grow\n"
     "                         by (WIDTH - scale) / 2 all round, so WIDTH is at least the scale\n"
     "  --                     ends the options\n"
     "  --help                 this text\n"
     "With any option, levels 1 to 20 (PADS's copper layers) are written as copper, the\n"
     "others as 2D lines; six arguments alone write 2D lines on every level.",
     0},
    {says::badoption, "badoption", "Unknown option <%s>; rastlin --help lists the options.", -1},
    {says::novalue, "novalue", "Option <%s> needs a value.", -1},
    {says::badlevel, "badlevel",
     "Bad level <%s>: --level takes LEVEL or LEVEL:WIDTH, whole numbers from 0 to 32767.", -1},
    {says::badname, "badname", "Bad part name <%s>: --part=NAME takes a name.", -1},
    {says::notemp, "notemp", "Unable to create a temporary file in <%s>.", -2},
    {says::tempfull, "tempfull", "No room left for the temporary file in <%s>.", -3},
};

static_assert([] {
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        if (static_cast<std::size_t>(lines[i].what) != i) {
            return false;
        }
    }
    // The library's faults keep their numbers here.
    return static_cast<int>(says::narrowlevel) == static_cast<int>(fault::narrowlevel);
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
