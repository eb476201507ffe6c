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
// queue holds, and a buffer fills again only once the writer is done with it. Shapes cost
// more a run to trace than strokes do to format, so on a second core their rows are read
// and their runs found on a thread of their own (runahead), a batch of rows ahead.
//
// What a failure leaves in the output. Every buffer is had before the first byte is
// written, so a run short of memory leaves nothing. The prologue goes out before the rows
// are looked at. Each row begins with a mark: if the row turns out short, its text is
// dropped, and what of it already reached the sink is cut back off, so the output holds
// the whole rows before it (a sink that cannot cut, a pipe, keeps what it was given). A
// write that fails while a row is being read is held until the row's end is known: if
// the row is short and the failed write struck only its text, the cut takes that text
// away and the read failure is what is reported; otherwise it is "Error writing file.".
#include "bands.h"
#include "bmpread.h"
#include "fail.h"
#include "output.h"
#include "padsshapes.h"
#include "padstext.h"
#include "rastlin.h"
#include "runahead.h"
#include "shapes.h"
#include "tracer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <optional>
#include <thread>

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

// Counted once: the count is read from the system each time.
unsigned cores() {
    static const unsigned n = std::thread::hardware_concurrency();
    return n;
}

// Row i in file order, counted from the bottom.
std::uint32_t rowheight(const layout& l, std::uint32_t i) {
    return l.topdown ? l.rows - 1 - i : i;
}

// Row i in file order through the tracer to `to`, its pieces from `next()`: to.row(h) before
// its runs (h counted from the bottom), to.run(d, n) for each of them, to.endrow() after.
template <class Consumer, class Pieces>
void onerow(const layout& l, Consumer& to, std::uint32_t i, Pieces next) {
    to.row(rowheight(l, i));
    tracerow(to, l.pixels, next);
    to.endrow();
}

// The same, the pieces read.
template <class Consumer>
void onerow(const layout& l, rowreader& reader, Consumer& to, std::uint32_t i) {
    onerow(l, to, i, [&] { return reader.readpiece(); });
}

// Every row, in file order, from row `from`.
template <class Consumer>
void eachrow(const layout& l, rowreader& reader, Consumer& to, std::uint32_t from = 0) {
    // Rows of no bytes hold no pixels and always read: however many, they add nothing.
    for (std::uint32_t i = from; l.rowbytes > 0 && i < l.rows; ++i) {
        onerow(l, reader, to, i);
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

// The open outlines grow as they need: memory that cannot be had for them ends the design
// as a short row does, with the whole shapes before.
template <class Step> void grow(Step step) {
    try {
        step();
    } catch (const std::bad_alloc&) {
        fail(fault::nomemory);
    }
}

// The design's rows as shapes: each row marked before, and settled after the walk below it
// has handed out the shapes it closes, and `merge` (where bands are traced) the kept shapes
// that closed up to there. The holes a band kept (`holes`, the next at `hole`) go to the
// tracer before the walk of the line each closed on.
struct shaperows {
    output& o;
    shapetracer& shapes;
    bandmerge* merge = nullptr;
    std::uint64_t runs = 0;
    const keptholes* holes = nullptr;
    std::size_t hole = 0;
    void row(std::uint32_t h) {
        o.mark();
        shapes.row(h);
    }
    void run(std::uint64_t d, std::uint64_t n) {
        ++runs;
        grow([&] { shapes.run(d, n); });
    }
    void runends(std::span<const std::uint32_t> e) {
        runs += e.size() / 2;
        grow([&] { shapes.runends(e); });
    }
    void endrow() {
        if (holes) {
            adoptholes();
        }
        grow([&] { shapes.endrow(); });
        if (merge) {
            grow([&] { merge->through(shapes.walked()); });
        }
        o.settle();
    }
    void adoptholes() {
        // Those of the walk to come.
        hole = holes->online(hole, shapes.walked() + 1, [&](const keptholes::entry& e) {
            grow([&] { shapes.adopthole(e.key, holes->ring(e)); });
        });
    }
    void finish() {
        o.mark();
        grow([&] { shapes.finish(); });
        if (merge) {
            grow([&] { merge->through(shapes.walked()); });
        }
        o.settle();
    }
};

// The shapes' rows from row `next` on, one at a time: their runs found ahead on a thread of
// their own where there are more than two read blocks of them and a second core, else
// read here.
class rowsahead {
    const layout& l;
    rowreader& reader;

  public:
    std::uint32_t next; // the row one() traces

    // While `lead` is not 0, at most about that many runs are read ahead.
    rowsahead(const layout& lay, rowreader& r, std::uint32_t from, const sizes& size,
              bool wanted = true, std::size_t lead = 0)
        : l(lay), reader(r), next(from) {
        if (wanted && l.rowbytes > 0 && cores() >= 2 &&
            std::uint64_t{l.rows - from} * l.rowbytes > 2 * std::uint64_t{size.read}) {
            ahead.emplace(l, reader, from, size.read, lead);
            if (!ahead->started()) {
                ahead.reset();
            }
        }
    }
    // Row `next` through `to`.
    void one(shaperows& to) {
        if (!ahead) {
            onerow(l, reader, to, next++);
            return;
        }
        [[maybe_unused]] const bool had = batch(to);
        assert(had);
        traced(to);
    }
    // Rows read ahead as far as there is room.
    void unbound() {
        if (ahead) {
            ahead->unbound();
        }
    }
    // Every row left.
    void rest(shaperows& to) {
        if (!ahead) {
            eachrow(l, reader, to, next);
            next = l.rows;
            return;
        }
        while (next < l.rows) {
            one(to);
        }
    }
    // Rows are no longer read ahead: those read are traced, so that the reader's next row
    // is `next`.
    void stop(shaperows& to) {
        if (ahead) {
            ahead->stop();
            while (batch(to)) {
                traced(to);
            }
            ahead.reset();
        }
    }

  private:
    // The batch that holds row `next`, or false where the thread put out no more. A row it
    // could not read fails here, as read here.
    bool batch(shaperows& to) {
        while (b == nullptr || k == b->count) {
            if (b != nullptr && b->why != fault::none) {
                to.row(rowheight(l, next));
                fail(b->why);
            }
            b = ahead->next();
            k = 0;
            if (b == nullptr) {
                return false;
            }
            assert(b->first == next);
        }
        return true;
    }
    void traced(shaperows& to) {
        to.row(rowheight(l, next++));
        to.runends(b->row(k++));
        to.endrow();
    }

    std::optional<runahead> ahead;
    const runbatch* b = nullptr; // the batch of row `next`, its row k
    std::uint32_t k = 0;
};

// The threads a shapes conversion traces bands on: none where a budget is set, since it is
// what one trace holds and bands hold several at once; none for bands that could not be had
// in a few buffers, or fewer than two bands. With one thread to trace bands beside this
// one, the bands would cost more than they take off it.
unsigned bandthreads(const layout& l, const sizes& size) {
    const std::uint32_t n = size.bandrows;
    if (size.outlines != SIZE_MAX || n == 0 || l.rowbytes == 0 || l.pixelbytes == 0 ||
        l.rows / 2 < n || l.pixelbytes > tuning::bandbytes / n) {
        return 0;
    }
    if (size.bandthreads != 0) {
        return size.bandthreads;
    }
    return cores() < 3 ? 0 : std::min(tuning::bandthreads, cores() - 1);
}

// Bands, where they can be had: threads, and buffers for bands of two sets. The first set's
// bands lie one on the other; each of the second's lies over the edge between two of them,
// the upper half of the lower and the lower half of the upper, and the first and last over
// the first's own first and last halves. There are first bands for each thread and three
// more, so that a second band can be made while the two under it are held and the next is
// read, and second bands for each and two more, one of them being written out.
struct bandset {
    bandgrid grid;
    std::vector<band> firsts, seconds;
    std::unique_ptr<bandpool> pool;
};

bool makebands(bandset& b, const layout& l, const settings& set, const design& what,
               const sizes& size, unsigned workers) {
    b.grid = {l.rows, l.pixels, static_cast<std::size_t>(l.pixelbytes), l.topdown};
    try {
        b.firsts.resize(workers + 3);
        b.seconds.resize(workers + 2);
        for (std::vector<band>* set : {&b.firsts, &b.seconds}) {
            for (band& s : *set) {
                s.bytes.reserve(b.grid.stride * size.bandrows);
                s.bytes.resize(b.grid.stride * size.bandrows);
            }
        }
        b.pool = std::make_unique<bandpool>(b.grid, set, what, workers,
                                            b.firsts.size() + b.seconds.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return b.pool->size() > 0;
}

// One row's pixel bytes, whatever the pieces, into `to`.
void readrow(rowreader& reader, std::uint8_t* to, [[maybe_unused]] std::size_t bytes) {
    std::size_t at = 0;
    rowpiece p;
    do {
        p = reader.readpiece();
        std::memcpy(to + at, p.bytes.data(), p.bytes.size());
        at += p.bytes.size();
    } while (!p.last);
    assert(at == bytes);
}

// Every row and the end, through bands traced on threads of their own where they take work
// off this one. Rows go one by one (their runs found ahead, and the rows read ahead traced
// before bands begin) until they have had 16 runs for each row of a band, and the shapes
// closed meanwhile that a band would have kept (other than rectangles, which one pass
// traces cheaply, and spanning at most half a band) have at least half a corner a run;
// after a band's rows and 256 runs for each row of a band without, the rest goes row by row
// straight to the text. Bands begin low and are made higher while their text is under a
// quarter of tuning::bandtext, lower while over it; they go on while the shapes they keep
// do as the first rows' did, then the rest goes row by row. The rows this one traces are
// those of the second set's bands, in order, each once the first bands under it are traced
// and it is.
// A row that cannot be read ends it as without: the rows before go out first.
void bandedrows(const layout& l, rowreader& reader, shaperows& to, bandmerge& merge,
                padsshapes<output>& text, const settings& set, const design& what,
                const sizes& size, unsigned workers) {
    const std::uint64_t least = std::uint64_t{16} * size.bandrows;
    const std::uint64_t most = std::uint64_t{256} * size.bandrows;
    std::uint32_t next = 0;
    merge.probe = size.bandrows / 2;
    const auto weighed = [&] { return to.runs >= most && next >= size.bandrows; };
    const auto probing = [&] {
        return next < l.rows && !weighed() && (to.runs < least || 2 * merge.corners < to.runs);
    };
    // The first rows here, and the rest ahead by at most a few bands' runs: where bands
    // begin, the rows read ahead are traced in one pass first.
    while (probing() && to.runs < least) {
        onerow(l, reader, to, next++);
    }
    rowsahead ahead(l, reader, next, size, probing(), 4 * least);
    for (; probing(); next = ahead.next) {
        ahead.one(to);
    }
    merge.probe = 0;
    if (weighed()) {
        ahead.unbound();
    } else {
        ahead.stop(to);
        next = ahead.next;
    }
    bandset b;
    if (weighed() || l.rows - next < size.bandrows ||
        !makebands(b, l, set, what, size, workers)) {
        to.shapes.sendto(text);
        to.merge = nullptr;
        ahead.rest(to);
        to.finish();
        return;
    }
    // Large shapes are formatted on the bands' threads while they are there.
    struct unhook {
        bandmerge& m;
        ~unhook() { m.pool = nullptr; }
    } hooked{merge};
    merge.pool = b.pool.get();
    const bandgrid& g = b.grid;
    const std::size_t n1 = b.firsts.size(), n2 = b.seconds.size();
    // First bands read, second bands made and written out, counted from the first; second
    // band j lies over first bands j - 1 and j.
    std::size_t read = 0, made = 0, out = 0;
    std::uint64_t runs = 0, traced = 0;
    bool banding = true;
    const std::uint32_t lowest = std::min<std::uint32_t>(size.bandrows, 8);
    std::uint32_t rows = lowest;
    const auto first = [&](std::size_t i) -> band& { return b.firsts[i % n1]; };
    const auto second = [&](std::size_t j) -> band& { return b.seconds[j % n2]; };
    const auto middle = [](const band& s) { return s.first + s.count / 2; };
    keptholes carried;
    // First bands the merge no longer holds: those under the last two a second band written
    // out lay over.
    const auto back = [&] { return std::max<std::size_t>(out, 2) - 2; };
    // A second band's slot is had again only once the one after it is written out: till
    // then the merge holds its kept shapes.
    const auto slot = [&] { return made - out + 1 < n2; };
    // Second band j, once the first bands under it are traced.
    const auto make = [&] {
        band& h = second(made);
        band* const lo = made > 0 ? &first(made - 1) : nullptr;
        band* const hi = made < read ? &first(made) : nullptr;
        h.first = lo ? middle(*lo) : hi->first;
        h.count = 0;
        const std::uint32_t end = hi ? middle(*hi) : lo->first + lo->count;
        // The holes whose top row is the band's last go to the next: their regions cross
        // its edge, and they are taken in on the next band's first walk.
        h.given.clear();
        std::swap(h.given, carried);
        for (band* s : {lo, hi}) {
            if (s == nullptr) {
                continue;
            }
            b.pool->await(*s);
            const std::uint32_t from = s == lo ? middle(*s) : s->first;
            const std::uint32_t to = s == lo ? s->first + s->count : end;
            std::memcpy(h.row(h.count, g), s->row(from - s->first, g), (to - from) * g.stride);
            h.count += to - from;
            if (!s->kept) {
                continue;
            }
            // The holes whose top row is in those rows.
            for (const keptholes::entry& e : s->holes.holes) {
                const std::uint32_t top = e.line() - 1;
                if (top >= from && top < to) {
                    (top == end - 1 && end < l.rows ? carried : h.given).add(e.key, s->holes.ring(e));
                }
            }
        }
        assert(h.first + h.count == end);
        if (hi != nullptr) {
            // A band of the height the next are is weighed; one that sets a new height is not.
            hi->weighed = false;
            if (hi->kept && hi->count == rows) {
                const std::size_t text = hi->shapes.items.size();
                const std::uint32_t was = rows;
                rows = text > tuning::bandtext        ? std::max(lowest, rows / 2)
                       : 4 * text < tuning::bandtext ? std::min(size.bandrows, 2 * rows)
                                                     : rows;
                hi->weighed = rows == was;
            }
        }
        b.pool->submit(h);
        ++made;
    };
    // The oldest second band's rows through the one pass.
    const auto write = [&] {
        band& h = second(out);
        b.pool->await(h);
        band* const hi = out < read ? &first(out) : nullptr;
        merge.use(hi && hi->kept ? &hi->shapes : nullptr, h.kept ? &h.shapes : nullptr);
        // A second band that failed gives the one pass the holes it was given.
        to.holes = h.kept ? &h.holes : &h.given;
        to.hole = 0;
        for (std::uint32_t k = 0; k < h.count; ++k) {
            onerow(l, to, h.first + k, [&] { return rowpiece{{h.row(k, g), g.stride}, true}; });
        }
        assert(to.hole == to.holes->holes.size());
        to.holes = nullptr;
        if (hi != nullptr && hi->weighed) {
            runs += hi->runs;
            traced += hi->traced + (h.kept ? h.traced : 0);
            banding = 2 * traced >= runs;
        }
        ++out;
    };
    // All made and written out, the last second band over the last first band's upper half.
    const auto drain = [&] {
        while (read > 0 && out < read + 1) {
            if (made == out || (made < read + 1 && slot())) {
                make();
            } else {
                write();
            }
        }
    };
    try {
        while (banding && next < l.rows) {
            // What is traced goes on before the next band is read.
            if (made > out && b.pool->ready(second(out))) {
                write();
                continue;
            }
            if (made < read && slot() && b.pool->ready(first(made))) {
                make();
                continue;
            }
            if (read - back() == n1) {
                // Every first band is held: the oldest second band goes, or is made.
                if (made > out) {
                    write();
                } else {
                    make();
                }
                continue;
            }
            band& s = first(read);
            s.first = next;
            s.count = 0;
            const std::uint32_t want = std::min(rows, l.rows - next);
            try {
                for (; s.count < want; ++s.count, ++next) {
                    readrow(reader, s.row(s.count, g), g.stride);
                }
            } catch (const failed&) {
                // The rows read whole go out first, as they would have row by row.
                if (s.count > 0) {
                    b.pool->submit(s);
                    ++read;
                }
                drain();
                to.row(rowheight(l, next));
                throw;
            }
            b.pool->submit(s);
            ++read;
        }
        drain();
        // The last first band's holes never reach its last row: none is carried past it.
        assert(carried.holes.empty());
    } catch (...) {
        // The threads stop before the bands they trace go.
        merge.pool = nullptr;
        b.pool.reset();
        throw;
    }
    if (next < l.rows) {
        // The bands' threads and buffers go before the rest, as without.
        assert(merge.drained());
        merge.pool = nullptr;
        b.pool.reset();
        std::vector<band>().swap(b.firsts);
        std::vector<band>().swap(b.seconds);
        to.shapes.sendto(text);
        to.merge = nullptr;
        rowsahead(l, reader, next, size).rest(to);
    }
    // The last band's kept shapes close with the rest.
    to.finish();
}

// The design's rows as strokes. Out of line, the one loop that matters is compiled on its
// own: inlined beside the shapes' code, GCC 12 gave it a tenth more instructions a run.
template <design::form shape>
[[gnu::noinline]] void strokedesign(const layout& l, rowreader& reader, output& o, padstext& text) {
    designrows<shape> rows{o, text};
    eachrow(l, reader, rows);
}

// The design's rows and end as shapes.
void shapedesign(const layout& l, rowreader& reader, output& o, padsshapes<output>& regions,
                 const settings& set, const design& what, const sizes& size) {
    const unsigned workers = bandthreads(l, size);
    const bool banded = workers > 0;
    // A large shape's parts are a few buffers each: waking a thread for a part costs the
    // time of copying a buffer.
    bandmerge merge(regions, 1 + what.more.size(), 8 * size.text);
    shapetracer tracer(banded ? static_cast<ringsink&>(merge) : regions, l.rows, l.topdown,
                       size.outlines);
    shaperows rows{o, tracer, banded ? &merge : nullptr};
    if (banded) {
        bandedrows(l, reader, rows, merge, regions, set, what, size, workers);
    } else {
        rowsahead(l, reader, 0, size).rest(rows);
        rows.finish();
    }
}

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
        padsshapes<output> regions(o, set, what);
        regions.reach(std::max(l.pixels, l.rows));
        text.writeheader();
        try {
            o.mark();
            if (l.problem != fault::none) {
                fail(l.problem);
            }
            if (shapes) {
                shapedesign(l, reader, o, regions, set, what, size);
            } else if (what.shape == design::form::lines) {
                strokedesign<design::form::lines>(l, reader, o, text);
            } else {
                strokedesign<design::form::part>(l, reader, o, text);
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
