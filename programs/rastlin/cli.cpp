// The command line as a client of the library: it prints the banner, checks the argument
// count, opens the input and reads its first bytes, then opens the output (refusing the
// input by any name, and a bitmap where the input is none: swapped names), reads the four
// settings only after that, and converts the one file into the other. With a preparation
// option the input is decoded and prepared into a 1-bit bitmap in memory first, and the
// output is opened only once that is done, so that an image refused leaves it untouched.
#include "cli.h"

#include "files.h"
#include "imagefile.h"
#include "messages.h"
#include "options.h"
#include "platform.h"
#include "rastlin.h"
#include "rastlin_prepare.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#ifndef RASTLIN_VERSION
#define RASTLIN_VERSION "unknown"
#endif

namespace rastlin::cli {

namespace {

using messages::says;
using platform::file;

// How the run ended early, and the file or folder the message names.
struct ended {
    says what;
    std::string name = {};
};

void banner(std::ostream& console) {
    console << "RASTLIN: Used to convert images into Pads PCB format.\n"
               "RASTLIN " RASTLIN_VERSION
               " by the RASTLIN developers; report problems on the project's issue tracker.\n"
               "If you like it, or have questions, drop me an email.\n"
               "\n"
            << std::flush;
}

// Every BMP file begins so, whatever its header; a design never does.
constexpr std::string_view bitmapstart = "BM";

file openinput(const char* name) {
    file in{platform::openread(name)};
    if (!in) {
        throw ended{says::noinput, name};
    }
    // The reader reads large blocks of its own.
    (void)std::setvbuf(in.get(), nullptr, _IONBF, 0);
    return in;
}

// Whether the output, opened as `name`, is a file holding a bitmap, which emptying it would
// lose. Other outputs are never emptied, and take nothing from an input that is no bitmap.
bool holdsbitmap(const char* name, std::FILE* out) {
    char start[bitmapstart.size()];
    return std::string_view(start, platform::firstbytes(name, out, start, sizeof start)) ==
           bitmapstart;
}

// The output is opened untruncated and emptied only once it is known not to be the input,
// whatever names, links, devices or pipes lead to the two, nor a bitmap named where the
// input is none (the two names swapped); `head` is how the input begins.
file openoutput(const char* name, std::FILE* in, std::string_view head) {
    file out{platform::openwrite(name)};
    if (!out || platform::samefile(in, out.get()) != false ||
        (head != bitmapstart && holdsbitmap(name, out.get())) || !platform::truncate(out.get())) {
        throw ended{says::nooutput, name};
    }
    // The writer hands over large blocks of its own.
    (void)std::setvbuf(out.get(), nullptr, _IONBF, 0);
    return out;
}

settings readsettings(const char* const* argv) {
    return {readsetting(argv[3]), readsetting(argv[4]), readsetting(argv[5]),
            readsetting(argv[6])};
}

// The input decoded and prepared as the options ask, into `made`; the input stays open
// in `in` for the output's checks.
void prepareinput(const commandline& c, file& in, prepared& made) {
    in = openinput(c.args[1]);
    picture image;
    imagefile::decoded d;
    {
        filesource from(in.get());
        d = imagefile::decode(from, image);
    }
    if (d.problem != says::none) {
        throw ended{d.problem, c.args[1]};
    }
    preparation p = c.prep;
    if (d.monochrome) {
        // Its bits as they are, as the page takes such a bitmap: only inverting, cleaning
        // up, trimming, turning and placing apply.
        p.level = 127;
        p.how = dither::none;
        p.size = sizing::pixels;
    }
    const prepfault f = prepare(image, p, readsettings(c.args), made);
    image = {};
    made.frame = {};
    switch (f) {
    case prepfault::none:
        break;
    case prepfault::toolarge:
        throw ended{says::bigimage};
    case prepfault::nosize:
        throw ended{says::nosize};
    case prepfault::offsetsrange:
        throw ended{says::offsetsrange};
    case prepfault::nomemory:
        throw ended{says::nomemory};
    default:
        throw ended{says::notimage};
    }
    if (d.monochrome) {
        made.level = -1; // no threshold: its bits as they are
    }
}

// What the preparation did that the page shows too, once the design is written: a failed
// run says one line, as without options.
void sayprepared(const commandline& c, const prepared& made, std::ostream& console) {
    const bool monochrome = made.level < 0;
    if (!monochrome) {
        console << "Threshold: " << made.level << (c.prep.level < 0 ? " (automatic)" : "")
                << '\n';
    }
    if (c.prep.place != anchor::corner) {
        if (made.empty) {
            console << "Nothing is drawn, so the offsets stay as given.\n";
        } else {
            console << "Offsets: " << made.offsets.startXloc << ' ' << made.offsets.startYloc
                    << " (the bottom-left pixel's centre, which the anchor places)\n";
        }
    }
    if (made.detaillost) {
        console << "Warning: resizing to this width loses detail ("
                << std::lround(made.lost * 100)
                << "% of the drawn pixels differ from the image's)";
        if (made.finest > 0) {
            console << "; a scale of " << made.finest << " mils keeps it";
        }
        console << ".\n";
    }
    console << std::flush;
}

void convertfiles(const commandline& c, std::ostream& console) {
    const char* const* argv = c.args;
    const settings given = readsettings(argv);
    std::vector<drawing> more = c.more;
    for (drawing& d : more) {
        if (d.width < 0) {
            d.width = given.width;
        }
        // Refused before any file is touched, as an option is.
        if (c.drawn == design::art::shapes && penof(given, d) < 0) {
            throw ended{says::narrowlevel};
        }
    }
    file in;
    prepared made;
    if (c.prepares) {
        prepareinput(c, in, made);
    } else {
        in = openinput(argv[1]);
    }
    filesource fromfile(in.get());
    memorysource frommemory(made.bmp);
    source& from = c.prepares ? static_cast<source&>(frommemory) : fromfile;
    // Read before the output is touched, and read again by the conversion from the source.
    // A prepared image has no such bytes: an existing bitmap is never emptied for its design.
    const std::string_view head =
        c.prepares ? std::string_view() : fromfile.peek(bitmapstart.size());
    file out = openoutput(argv[2], in.get(), head);
    // The anchor moves the offsets only; the scale and level are as given.
    const settings set = c.prepares ? made.offsets : given;
    const design what{c.shape, more, namegiven(c), c.options, c.drawn};
    fault f;
    if (what.shape == design::form::part && !platform::cuttable(out.get())) {
        // The piece count is filled in once the decal is written, which a pipe cannot
        // take: the design is written to a temporary file first and copied out once the
        // conversion has ended: all of it, or after a failure the whole rows before it,
        // or nothing if the temporary file could not be written.
        const std::string folder = platform::scratchfolder();
        const file spool{platform::scratchfile()};
        if (!spool) {
            throw ended{says::notemp, folder};
        }
        (void)std::setvbuf(spool.get(), nullptr, _IONBF, 0);
        {
            filesink to(spool.get());
            f = convert(from, to, set, what);
            if (f == fault::writeerror) {
                throw ended{to.full() ? says::tempfull : says::writeerror, folder};
            }
        }
        constexpr std::size_t block = std::size_t{1} << 18;
        const std::unique_ptr<char[]> buf(new char[block]);
        if (!platform::copyall(spool.get(), out.get(), buf.get(), block)) {
            throw ended{says::writeerror};
        }
    } else {
        filesink to(out.get());
        f = convert(from, to, set, what);
    }
    if (f != fault::none) {
        throw ended{static_cast<says>(f)};
    }
    if (!platform::close(out.release())) {
        throw ended{says::writeerror};
    }
    if (what.shape == design::form::part) {
        console << "Part name: " << partname(what.name) << '\n' << std::flush;
    }
    if (c.prepares) {
        sayprepared(c, made, console);
    }
}

// Whether the core reads a digit in `text`. Only its first digit can be the first one
// read, and that is read exactly when what stands before it, with a 1 in its place, reads
// as a number other than 0.
bool readsdigit(const char* text) {
    const std::string_view t = text;
    const std::size_t first = t.find_first_of("0123456789");
    return first != std::string_view::npos &&
           readsetting((std::string(t.substr(0, first)) + '1').c_str()) != 0;
}

} // namespace

bool whole(int argc, const char* const argv[]) {
    const commandline c = readcommand(argc, argv);
    if (c.problem == says::help) {
        return true;
    }
    if (c.problem != says::none) {
        return false;
    }
    for (int i = 3; i < 7; ++i) {
        if (!readsdigit(c.args[i])) {
            return false;
        }
    }
    return true;
}

int run(int argc, const char* const argv[], std::ostream& console) {
    banner(console);
    says what = says::none;
    std::string name;
    try {
        const commandline c = readcommand(argc, argv);
        if (c.problem != says::none) {
            if (c.problem != says::usage && c.problem != says::help) {
                messages::print(console, messages::of(says::usage));
            }
            throw ended{c.problem, c.wrong};
        }
        convertfiles(c, console);
    } catch (ended& e) {
        what = e.what;
        name = std::move(e.name); // no allocation here: a run short of memory still says so
    } catch (const std::bad_alloc&) {
        // Any other buffer that cannot be had ends the run the same way.
        what = says::nomemory;
    }
    const messages::line& l = messages::of(what);
    if (l.text[0] != '\0') {
        messages::print(console, l, name.c_str());
    }
    return l.status;
}

} // namespace rastlin::cli
