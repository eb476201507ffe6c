// The conversion: bitmap in, design out, one row at a time.
//
// How a row travels. The reader (bmpread) reads the headers, derives the layout and reads
// the colour table past, then hands over the rows in file order, each as one or more
// pieces of its pixel bytes: a row that fits the read block comes whole, many rows per
// read; a wider one in pieces of at most one block. The tracer finds the runs of set
// pixels in the pieces and gives each run, as it ends, to its consumer: for a design the
// PADS text, which formats one item straight into the output's current buffer; for a
// trace a batch of runs handed to the caller. A full buffer goes to the writer thread,
// which writes it to the sink while the next one fills; there are as many buffers as the
// queue holds, and a buffer fills again only once the writer is done with it.
//
// What a failure leaves in the output. Every buffer is had before the first byte is
// written, so a run short of memory leaves nothing. The prologue goes out before the rows
// are looked at. Each row begins with a mark: if the row turns out short, its text is
// dropped, and what of it already reached the sink is cut back off, so the output holds
// the whole rows before it (a sink that cannot cut, a pipe, keeps what it was given). A
// write that fails while a row is being read is held until the row's end is known: if
// the row is short and the failed write struck only its text, the cut takes that text
// away and the read failure is what is reported; otherwise it is "Error writing file.".
#include "bmpread.h"
#include "fail.h"
#include "output.h"
#include "padsshapes.h"
#include "padstext.h"
#include "rastlin.h"
#include "shapes.h"
#include "tracer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace rastlin {

namespace {

// The headers read and tested, and the colour table read past: the rows come next. Faults
// found in the headers are thrown; shortrows is left to the caller, which writes first.
layout openbitmap(source& in) {
    const layout l = readlayout(readheaders(in));
    if (l.problem == fault::notwindows || l.problem == fault::notmono) {
        fail(l.problem);
    }
    return l;
}

// Every row, in file order, through the tracer to `to`: to.row(h) before a row's runs
// (h counted from the bottom), to.run(d, n) for each of them, to.endrow() after.
template <class Consumer> void eachrow(const layout& l, rowreader& reader, Consumer& to) {
    // Rows of no bytes hold no pixels and always read: however many, they add nothing.
    for (std::uint32_t i = 0; l.rowbytes > 0 && i < l.rows; ++i) {
        to.row(l.topdown ? l.rows - 1 - i : i);
        rowtracer<Consumer> t(to, l.pixels);
        rowpiece p;
        do {
            p = reader.readpiece();
            t.feed(p.bytes);
        } while (!p.last);
        t.finish();
        to.endrow();
    }
}

// The design's rows: each one marked in the output before its items (or the decal's
// pieces), settled after.
template <design::form shape> struct designrows {
    output& o;
    padstext& text;
    void row(std::uint32_t h) {
        o.mark();
        text.row(h);
    }
    void run(std::uint64_t d, std::uint64_t n) {
        if constexpr (shape == design::form::lines) {
            text.item(d, n);
        } else {
            text.piece(d, n);
        }
    }
    void endrow() { o.settle(); }
};

// The design's rows as shapes: each row marked before, and settled after the walk below it
// has handed out the shapes it closes.
// The open outlines grow as they need: memory that cannot be had for them ends the design
// as a short row does, with the whole shapes before.
struct shaperows {
    output& o;
    shapetracer& shapes;
    template <class Step> void grow(Step step) {
        try {
            step();
        } catch (const std::bad_alloc&) {
            fail(fault::nomemory);
        }
    }
    void row(std::uint32_t h) {
        o.mark();
        shapes.row(h);
    }
    void run(std::uint64_t d, std::uint64_t n) {
        grow([&] { shapes.run(d, n); });
    }
    void endrow() {
        grow([&] { shapes.endrow(); });
        o.settle();
    }
    void finish() {
        o.mark();
        grow([&] { shapes.finish(); });
        o.settle();
    }
};

// A trace's runs, handed over a batch at a time.
struct runbatches {
    runsink& out;
    std::uint32_t h = 0;
    std::size_t count = 0;
    rastlin::run batch[1024];

    void row(std::uint32_t r) { h = r; }
    void run(std::uint64_t d, std::uint64_t n) {
        batch[count++] = rastlin::run{h, d, n};
        if (count == std::size(batch)) {
            hand();
        }
    }
    void endrow() {}
    void hand() {
        out.take(batch, count);
        count = 0;
    }
};

template <class Body> fault guarded(Body body) noexcept {
    try {
        body();
    } catch (const failed& f) {
        return f.why;
    } catch (const std::bad_alloc&) {
        // The writer's thread is the one thing had after the buffers; it starts before
        // anything is written.
        return fault::nomemory;
    }
    return fault::none;
}

} // namespace

fault convert(source& in, sink& out, const settings& set, const design& what,
              const sizes& size) {
    return guarded([&] {
        const bool shapes = what.drawn == design::art::shapes;
        for (const drawing& d : what.more) {
            if (shapes && penof(set, d) < 0) {
                fail(fault::narrowlevel);
            }
        }
        const layout l = openbitmap(in);
        rowreader reader(in, l, size.read);
        reader.skip(l.tablebytes);
        output o(out, size.text);
        padstext text(o, set, what);
        padsshapes regions(o, set, what);
        text.writeheader();
        try {
            o.mark();
            if (l.problem != fault::none) {
                fail(l.problem);
            }
            if (shapes) {
                shapetracer tracer(regions, l.rows, l.topdown, size.outlines);
                shaperows rows{o, tracer};
                eachrow(l, reader, rows);
                rows.finish();
            } else if (what.shape == design::form::lines) {
                designrows<design::form::lines> rows{o, text};
                eachrow(l, reader, rows);
            } else {
                designrows<design::form::part> rows{o, text};
                eachrow(l, reader, rows);
            }
        } catch (const failed& f) {
            if (f.why == fault::writeerror) {
                throw;
            }
            // The whole rows before go out, and a write that fails on them is what is
            // reported.
            o.rollback();
            o.flush();
            throw;
        }
        if (what.shape == design::form::part) {
            // The count goes in before anything follows the decal, so that a design
            // whose count could not be filled in has no part and no trailer either.
            text.writedecalend();
            char digits[24];
            const std::uint64_t count = shapes ? regions.piececount() : text.piececount();
            const char* const e = text::put(digits, static_cast<std::int64_t>(count));
            o.rewrite(text.countat(), {digits, static_cast<std::size_t>(e - digits)});
        }
        text.writetrailer();
        o.flush();
    });
}

fault convert(source& in, sink& out, const settings& set, const sizes& size) {
    return convert(in, out, set, design{}, size);
}

fault trace(source& in, runsink& out, const sizes& size) {
    runbatches runs{out, 0, 0, {}};
    const fault f = guarded([&] {
        const layout l = openbitmap(in);
        if (l.problem != fault::none) {
            fail(l.problem);
        }
        rowreader reader(in, l, size.read);
        reader.skip(l.tablebytes);
        eachrow(l, reader, runs);
    });
    // The runs of the rows read whole go out after a fault too.
    if (f == fault::none || f == fault::readerror) {
        runs.hand();
    }
    return f;
}

fault traceshapes(source& in, shapesink& out, const sizes& size) {
    return guarded([&] {
        const layout l = openbitmap(in);
        if (l.problem != fault::none) {
            fail(l.problem);
        }
        rowreader reader(in, l, size.read);
        reader.skip(l.tablebytes);
        faceshapes face(out);
        shapetracer shapes(face, l.rows, l.topdown, size.outlines);
        eachrow(l, reader, shapes);
        shapes.finish();
    });
}

std::size_t memorysource::read(std::uint8_t* p, std::size_t n) {
    n = std::min(n, bytes.size() - at);
    if (n > 0) {
        std::memcpy(p, bytes.data() + at, n);
    }
    at += n;
    return n;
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

} // namespace rastlin
