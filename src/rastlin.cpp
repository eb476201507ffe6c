#include "rastlin.h"

#include "bands.h"
#include "bmpread.h"
#include "failure.h"
#include "padsout.h"
#include "platform.h"
#include "writer.h"

#include <algorithm>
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
               "\n";
}

file openinput(const char* name) {
    file in{platform::openread(name)};
    if (!in) {
        throw failure{"Unable to open input file <" + std::string{name} + ">.", -2};
    }
    // Rows are read in large blocks of the reader's own.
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
        throw failure{"Unable to open output file <" + std::string{name} + ">.", -2};
    }
    // The writer hands over large blocks of its own.
    (void)std::setvbuf(out.get(), nullptr, _IONBF, 0);
    return out;
}

// Whether runs take the parallel path of themselves. On the machines measured so far the
// writer thread alone keeps pace with the kernel's copy into the page cache, and formatting
// in parallel only added its hand-overs (see the README's figures); where formatting is the
// slower part, this turns it on for large images.
constexpr bool autoparallel = false;
// Below this much pixel data, starting threads costs more than they save.
constexpr std::uint64_t parallelgate = std::uint64_t{2} << 20;
// More workers than this only wait for the writer.
constexpr unsigned maxworkers = 5;

// The parallel path's workers for this run, or 0 for the serial path. Decided before
// anything is written.
unsigned parallelworkers(const tuning& how, std::FILE* in, std::FILE* out, std::uint32_t bytewidth,
                         std::uint32_t rows, std::uint64_t need) {
    if (how.choose == tuning::path::serial || need == 0 || need > bytewidth ||
        !platform::regularsize(in)) {
        return 0;
    }
    // A long row cut short is taken back off the output, which a pipe cannot do.
    if (bytewidth > bandblock && !platform::regularsize(out)) {
        return 0;
    }
    if (how.choose == tuning::path::parallel) {
        return how.workers > 0 ? how.workers : 3;
    }
    // The reader, the counting pass, the writer and the workers each want a core.
    const unsigned cores = platform::cores();
    if (!autoparallel || std::uint64_t{bytewidth} * rows < parallelgate || cores < 4) {
        return 0;
    }
    return how.workers > 0 ? how.workers : std::min(maxworkers, cores - 2);
}

void convertfiles(const char* const argv[], const tuning& how) {
    const file in = openinput(argv[1]);
    file out = openoutput(argv[2], in.get());
    const settings set{readsetting(argv[3]), readsetting(argv[4]), readsetting(argv[5]),
                       readsetting(argv[6])};
    convert(in.get(), out.get(), set, how);
    if (std::fclose(out.release()) != 0) {
        throw failure{"Error writing file.", -3};
    }
}

} // namespace

void convert(std::FILE* in, std::FILE* out, const settings& set, const tuning& how) {
    bmpheaders hdr = readheaders(in);
    checkheaders(hdr);
    const std::vector<std::uint8_t> cmap = readpalette(in, hdr);

    const std::uint32_t bytewidth = getbytewidth(hdr);
    const std::uint32_t rows = rowcount(hdr.bih);
    const std::uint32_t pixels = pixelcount(hdr.bih);
    const std::uint64_t need = rows == 0 ? 0 : pixelbytes(hdr.bih);
    const bool flip = topdown(hdr.bih);
    if (const unsigned n = parallelworkers(how, in, out, bytewidth, rows, need);
        n > 0 && convertbands({in, out, set, bytewidth, rows, pixels, need, flip}, n)) {
        return;
    }
    {
        // Every buffer is had before the first byte is written, so a run that lacks memory
        // leaves an empty output rather than a partial one. The writer's thread starts
        // only once its first buffer is full, and if it cannot, the writer writes itself.
        rowreader reader(in, bytewidth, need, rows);
        blockwriter sink(out);
        padswriter w(out, set, how.writerthread ? &sink : nullptr);
        w.writeheader();
        if (need > bytewidth) {
            throw failure{"Bitmap rows are shorter than the image width needs.", -3};
        }
        // Rows of no bytes hold no pixels and always read: however many, they add nothing.
        for (std::uint32_t i = 0; bytewidth > 0 && i < rows; ++i) {
            // A row wider than the block is traced as it arrives; if it turns out short,
            // its items are taken back, so the output keeps whole rows only.
            rowtracer t(w, pixels, flip ? rows - 1 - i : i);
            w.mark();
            try {
                rowpiece p;
                do {
                    p = reader.readpiece();
                    t.feed(p.bytes);
                } while (!p.last);
            } catch (const failure&) {
                // The whole rows before go out, and a write that fails on them is what
                // is reported.
                w.rollback();
                w.flush();
                throw;
            }
            t.finish();
        }
        w.writetrailer();
        w.flush();
    }
}

std::int16_t readsetting(const char* text) {
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    const bool negative = *text == '-';
    if (*text == '+' || *text == '-') {
        ++text;
    }
    std::uint16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = static_cast<std::uint16_t>(value * 10 + (*text - '0'));
    }
    if (negative) {
        value = static_cast<std::uint16_t>(0 - value);
    }
    return static_cast<std::int16_t>(value);
}

int run(int argc, const char* const argv[], std::ostream& console) {
    return run(argc, argv, console, tuning{});
}

int run(int argc, const char* const argv[], std::ostream& console, const tuning& how) {
    banner(console);
    if (argc != 7) {
        console << "Usage:\n"
                   "RASTLIN inputfilename outputfilename integerscale levelnumber integerXoffset "
                   "integerYoffset\n";
        return -1;
    }
    try {
        convertfiles(argv, how);
    } catch (const failure& f) {
        console << f.message << '\n';
        return f.status;
    } catch (const std::bad_alloc&) {
        // Any other buffer that cannot be had ends the run the same way.
        console << "Not enough memory.\n";
        return -2;
    }
    return 0;
}

} // namespace rastlin
