// The command line as a client of the library: it prints the banner, checks the argument
// count, opens the input, then the output (refusing the input by any name), reads the four
// settings only after that, and converts the one file into the other.
#include "cli.h"

#include "files.h"
#include "messages.h"
#include "platform.h"
#include "rastlin.h"

#include <cstdio>
#include <new>

#ifndef RASTLIN_VERSION
#define RASTLIN_VERSION "unknown"
#endif

namespace rastlin {

namespace {

using messages::says;
using platform::file;

// How the run ended early, and the file the message names.
struct ended {
    says what;
    const char* name = "";
};

void banner(std::ostream& console) {
    console << "RASTLIN: Used to convert images into Pads PCB format.\n"
               "RASTLIN " RASTLIN_VERSION
               " by the RASTLIN developers; report problems on the project's issue tracker.\n"
               "If you like it, or have questions, drop me an email.\n"
               "\n"
            << std::flush;
}

file openinput(const char* name) {
    file in{platform::openread(name)};
    if (!in) {
        throw ended{says::noinput, name};
    }
    // The reader reads large blocks of its own.
    (void)std::setvbuf(in.get(), nullptr, _IONBF, 0);
    return in;
}

// The output is opened untruncated and emptied only once it is known not to be the input,
// whatever names, links, devices or pipes lead to the two.
file openoutput(const char* name, std::FILE* in) {
    file out{platform::openwrite(name)};
    if (!out || platform::samefile(in, out.get()) != false || !platform::truncate(out.get())) {
        throw ended{says::nooutput, name};
    }
    // The writer hands over large blocks of its own.
    (void)std::setvbuf(out.get(), nullptr, _IONBF, 0);
    return out;
}

void convertfiles(const char* const argv[]) {
    const file in = openinput(argv[1]);
    file out = openoutput(argv[2], in.get());
    const settings set{readsetting(argv[3]), readsetting(argv[4]), readsetting(argv[5]),
                       readsetting(argv[6])};
    filesource from(in.get());
    fault f;
    {
        filesink to(out.get());
        f = convert(from, to, set);
    }
    if (f != fault::none) {
        throw ended{static_cast<says>(f)};
    }
    if (std::fclose(out.release()) != 0) {
        throw ended{says::writeerror};
    }
}

} // namespace

int cli::run(int argc, const char* const argv[], std::ostream& console) {
    banner(console);
    says what = says::none;
    const char* name = "";
    try {
        if (argc != 7) {
            throw ended{says::usage};
        }
        convertfiles(argv);
    } catch (const ended& e) {
        what = e.what;
        name = e.name;
    } catch (const std::bad_alloc&) {
        // Any other buffer that cannot be had ends the run the same way.
        what = says::nomemory;
    }
    const messages::line& l = messages::of(what);
    if (what != says::none) {
        messages::print(console, l, name);
    }
    return l.status;
}

} // namespace rastlin
