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
    // Preparing an image (with any preparation option).
    notimage,     // no PNG, JPEG, GIF or BMP that the decoder takes
    cutimage,     // an image whose file ends inside it
    bigimage,     // an image, or the bitmap made of it, past the pixels the stage holds
    badthreshold, // the values each preparation option takes (after the usage)
    baddither,
    badflag,      // --invert, --mirror or --trim with a value
    badtransparent,
    badrotate,
    badwidth,
    badclean,
    badanchor,
    nosize,       // --width=file for an image that states no size
    offsetsrange, // an anchor moves an offset past what it holds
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
     "Preparation, as the browser page prepares an image; with any of these the input may\n"
     "be a PNG, JPEG, GIF or BMP of any depth (a 1-bit BMP is read as without them):\n"
     "  --threshold=N|auto     pixels of luminance N (0 to 255) or darker are drawn; auto,\n"
     "                         the default: the level Otsu's method finds\n"
     "  --dither=ordered|diffusion  dithered round the threshold (none: a plain threshold)\n"
     "  --invert               the light parts drawn instead of the dark\n"
     "  --transparent=colour   transparent pixels taken by their colour (background, the\n"
     "                         default: as background)\n"
     "  --width=W              the drawing resized to W wide: mils (N or Nmil) or Nmm; file:\n"
     "                         the size the image states\n"
     "  --rotate=90|180|270    turned clockwise\n"
     "  --mirror               mirrored left to right, after turning\n"
     "  --trim                 blank margins cut off\n"
     "  --clean=N              specks and pinholes under N pixels removed (Nmil or Nmm:\n"
     "                         under the area of a square as wide)\n"
     "  --anchor=WHERE         what the offsets place: corner (the bottom-left pixel's\n"
     "                         centre, the default), or the drawing's centre, bottom-left,\n"
     "                         bottom-right, top-left or top-right\n"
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
    {says::notimage, "notimage", "Not an image RASTLIN can read (PNG, JPEG, GIF or BMP)!", -1},
    {says::cutimage, "cutimage", "The image is cut short: the file ends inside it.", -3},
    {says::bigimage, "bigimage",
     "Image too large: more than 268435456 pixels, in the file or at the width asked.", -1},
    {says::badthreshold, "badthreshold",
     "Bad threshold <%s>: --threshold takes auto or a whole number from 0 to 255.", -1},
    {says::baddither, "baddither", "Bad dither <%s>: --dither takes none, ordered or diffusion.",
     -1},
    {says::badflag, "badflag", "Option <%s> takes no value.", -1},
    {says::badtransparent, "badtransparent",
     "Bad transparent <%s>: --transparent takes background or colour.", -1},
    {says::badrotate, "badrotate",
     "Bad rotation <%s>: --rotate takes 0, 90, 180 or 270 (degrees clockwise).", -1},
    {says::badwidth, "badwidth",
     "Bad width <%s>: --width takes mils (N or Nmil) or millimetres (Nmm) above 0, or file.", -1},
    {says::badclean, "badclean",
     "Bad clean-up <%s>: --clean takes pixels (N), or an area as wide as Nmil or Nmm.", -1},
    {says::badanchor, "badanchor",
     "Bad anchor <%s>: --anchor takes corner, centre, bottom-left, bottom-right, top-left or "
     "top-right.",
     -1},
    {says::nosize, "nosize",
     "The image states no size: --width=file needs its pixels per inch, which it lacks.", -1},
    {says::offsetsrange, "offsetsrange",
     "The anchor puts the bitmap's bottom-left pixel beyond -32768 to 32767 mils: choose other "
     "offsets.",
     -1},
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
