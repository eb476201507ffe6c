// The command line as a client of the library: it prints the banner, checks the argument
// count, opens the input, then the output (refusing the input by any name), reads the four
// settings only after that, and converts the one file into the other.
#include "cli.h"

#include "files.h"
#include "platform.h"
#include "rastlin.h"

#include <cstdio>
#include <new>
#include <string>

#ifndef RASTLIN_VERSION
#define RASTLIN_VERSION "unknown"
#endif

namespace rastlin {

namespace {

using platform::file;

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
        throw failure{fault::noinput, name};
    }
    // The reader reads large blocks of its own.
    (void)std::setvbuf(in.get(), nullptr, _IONBF, 0);
    return in;
}

// The output is opened untruncated and emptied only once it is known not to be the input,
// whatever names, links, devices or pipes lead to the two.
file openoutput(const char* name, std::FILE* in) {
    file out{platform::openwrite(name)};
    const auto ours = out ? platform::identity(out.get()) : std::nullopt;
    const auto theirs = platform::identity(in);
    if (!ours || !theirs || *ours == *theirs || !platform::truncate(out.get())) {
        throw failure{fault::nooutput, name};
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
    {
        filesink to(out.get());
        convert(from, to, set);
    }
    if (std::fclose(out.release()) != 0) {
        throw failure{fault::writeerror};
    }
}

} // namespace

int run(int argc, const char* const argv[], std::ostream& console) {
    banner(console);
    try {
        if (argc != 7) {
            throw failure{fault::usage};
        }
        convertfiles(argv);
    } catch (const failure& f) {
        console << f.message << '\n';
        return f.status;
    } catch (const std::bad_alloc&) {
        // Any other buffer that cannot be had (a message with a name) ends the run the same way.
        console << lineof(fault::nomemory).message << '\n';
        return lineof(fault::nomemory).status;
    }
    return 0;
}

} // namespace rastlin
