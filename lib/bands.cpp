#include "bands.h"

#include "fail.h"
#include "tracer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <system_error>

namespace rastlin {

namespace {

constexpr std::uint32_t noedge = ~std::uint32_t{0};

// Each byte's pixels filled from the left, even-odd, from the set bits that begin or end a
// stretch: bit 7 first.
constexpr std::array<std::uint8_t, 256> prefixes = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned m = 0, on = 0;
        for (int b = 7; b >= 0; --b) {
            on ^= (v >> b) & 1;
            m |= on << b;
        }
        t[v] = static_cast<std::uint8_t>(m);
    }
    return t;
}();

// Where a hole's ring closed in a trace: on its last frontier line in file order, at the
// right end of the rightmost stretch of its edge along that line.
std::uint64_t closedat(std::span<const point> ring, const bandgrid& g) {
    std::uint64_t key = 0;
    for (const point& p : ring) {
        const std::uint32_t line = g.topdown ? g.rows - p.y : p.y;
        key = std::max(key, std::uint64_t{line} << 32 | p.x);
    }
    return key;
}

// Keeps the shapes whose outlines reach neither row edge `low` nor `high` on the board (a
// region that touches a band's first row has its outline along that row's outer edge):
// formats them, and marks where their pixels begin and end in each row, every vertical edge
// of their rings flipping the pixels right of it in the rows it spans. Of the others it
// keeps the holes, whose pixels flip the same way. The holes given to the band are filled
// already: they are kept as they are, and never flipped.
struct keeper final : ringsink {
    band& b;
    const bandgrid& g;
    bandwork& w;
    std::uint32_t low, high;
    std::uint64_t traced = 0;
    keeper(band& bb, const bandgrid& gg, bandwork& ww, std::uint32_t l, std::uint32_t h)
        : b(bb), g(gg), w(ww), low(l), high(h) {}
    void take(shape rings, std::uint64_t order) override {
        for (const point& p : rings[0]) {
            if (p.y == low || p.y == high) {
                for (const std::span<const point> r : rings.subspan(1)) {
                    hole(closedat(r, g), r);
                }
                return;
            }
        }
        w.text.take(rings, order);
        b.shapes.shapes.push_back({order, static_cast<std::uint32_t>(rings.size())});
        const bool rectangle = rings.size() == 1 && rings[0].size() == 4;
        // Only a band of the second set is given holes: the others need not look.
        const bool anygiven = !b.given.holes.empty();
        for (std::size_t k = 0; k < rings.size(); ++k) {
            if (k > 0 && anygiven && given(closedat(rings[k], g))) {
                continue;
            }
            traced += rectangle ? 0 : rings[k].size();
            flip(rings[k]);
        }
    }
    bool given(std::uint64_t key) const {
        const auto& h = b.given.holes;
        return std::binary_search(h.begin(), h.end(), keptholes::entry{key, 0, 0},
                                  keptholes::bykey);
    }
    void hole(std::uint64_t key, std::span<const point> r) {
        b.holes.add(key, r);
        if (!given(key)) {
            traced += r.size();
            flip(r);
        }
    }
    void flip(std::span<const point> c) {
        const std::size_t n = c.size();
        for (std::size_t i = 0; i < n; ++i) {
            const point& p = c[i];
            const point& q = c[i + 1 == n ? 0 : i + 1];
            if (p.x != q.x || p.x >= g.pixels) {
                continue;
            }
            const auto bit = static_cast<std::uint8_t>(0x80u >> (p.x % 8));
            std::uint8_t* const at = w.flips.data() + p.x / 8;
            for (std::uint32_t y = std::min(p.y, q.y); y < std::max(p.y, q.y); ++y) {
                // Row y up the board is row rows - 1 - y of a top-down file.
                const std::uint32_t row = (g.topdown ? g.rows - 1 - y : y) - b.first;
                assert(row < b.count);
                at[std::size_t{row} * g.stride] ^= bit;
            }
        }
    }
};

// The runs of a band's rows to its tracer, counted.
struct countedruns {
    shapetracer& to;
    std::uint64_t runs = 0;
    void run(std::uint64_t d, std::uint64_t n) {
        ++runs;
        to.run(d, n);
    }
};

// The kept shapes' pixels cleared from the band's rows, row by row from the flips.
void clearkept(band& b, const bandgrid& g, const std::vector<std::uint8_t>& flips) {
    for (std::uint32_t r = 0; r < b.count; ++r) {
        std::uint8_t* const px = b.row(r, g);
        const std::uint8_t* const f = flips.data() + std::size_t{r} * g.stride;
        std::uint8_t carry = 0;
        for (std::size_t i = 0; i < g.stride; ++i) {
            const std::uint8_t m = prefixes[f[i]] ^ carry;
            px[i] ^= m;
            carry = (m & 1) ? 0xff : 0;
        }
    }
}

} // namespace

void traceband(band& b, const bandgrid& g, bandwork& w) noexcept {
    b.kept = false;
    b.runs = b.traced = 0;
    b.shapes.clear();
    b.holes.clear();
    // The text goes into the band's own buffer, so that there are only as many as bands.
    std::swap(w.items, b.shapes.items);
    try {
        w.flips.assign(std::size_t{b.count} * g.stride, 0);
        const std::uint32_t end = b.first + b.count;
        const auto edge = [&](std::uint32_t line) { return g.topdown ? g.rows - line : line; };
        keeper keep(b, g, w, b.first > 0 ? edge(b.first) : noedge,
                    end < g.rows ? edge(end) : noedge);
        shapetracer tracer(keep, g.rows, g.topdown, SIZE_MAX, b.first);
        countedruns runs{tracer};
        // The given holes each before the walk of its line, as the one pass takes them. One
        // whose top row is the band's first, or the one under it, is of a region across the
        // band's first edge: it is kept as it is.
        const keptholes& given = b.given;
        std::size_t next = 0;
        const auto adopt = [&](std::uint32_t line) {
            next = given.online(next, line, [&](const keptholes::entry& e) {
                if (line <= b.first + 1) {
                    keep.hole(e.key, given.ring(e));
                } else {
                    tracer.adopthole(e.key, given.ring(e));
                }
            });
        };
        for (std::uint32_t k = 0; k < b.count; ++k) {
            tracer.row(b.first + k);
            rowtracer<countedruns> t(runs, g.pixels);
            t.feed({b.row(k, g), g.stride});
            t.finish();
            adopt(b.first + k);
            tracer.endrow();
        }
        // What is open at a band's end touches its last row, and is not kept.
        if (end == g.rows) {
            adopt(end);
            tracer.finish();
        } else {
            tracer.heldholes([&](std::uint64_t key, std::span<const point> r) {
                assert(key == closedat(r, g));
                keep.hole(key, r);
            });
        }
        assert(next == given.holes.size());
        std::sort(b.holes.holes.begin(), b.holes.holes.end(), keptholes::bykey);
        clearkept(b, g, w.flips);
        b.runs = runs.runs;
        b.traced = keep.traced;
        b.kept = true;
    } catch (...) {
        // Out of memory, or past what a trace can count: the one pass traces it all.
        b.shapes.clear();
        b.holes.clear();
    }
    std::swap(w.items, b.shapes.items);
}

bandpool::bandpool(const bandgrid& g, const settings& set, const design& what, unsigned workers,
                   std::size_t most)
    : grid(g), queue(most + workers) {
    try {
        works.reserve(workers);
        threads.reserve(workers);
        for (unsigned i = 0; i < workers; ++i) {
            auto w = std::make_unique<bandwork>(set, what, std::max(g.pixels, g.rows));
            threads.emplace_back([this, &w = *w] { loop(w); });
            works.push_back(std::move(w));
        }
    } catch (const std::system_error&) {
        // As many as the system gave.
    } catch (const std::bad_alloc&) {
    } catch (const failed&) {
    }
}

bandpool::~bandpool() {
    {
        const std::lock_guard<std::mutex> l(m);
        stopping = true;
    }
    work.notify_all();
    for (std::thread& t : threads) {
        t.join();
    }
}

void bandpool::put(task t, bool& isdone) {
    {
        const std::lock_guard<std::mutex> l(m);
        assert(waiting < queue.size());
        isdone = false;
        queue[(first + waiting++) % queue.size()] = t;
    }
    work.notify_one();
}

void bandpool::wait(const bool& isdone) {
    std::unique_lock<std::mutex> l(m);
    done.wait(l, [&] { return isdone; });
}

void bandpool::submit(band& b) { put({&b, nullptr}, b.done); }
void bandpool::submit(piecejob& p) { put({nullptr, &p}, p.done); }
void bandpool::await(band& b) { wait(b.done); }
void bandpool::await(piecejob& p) { wait(p.done); }

bool bandpool::ready(band& b) {
    const std::lock_guard<std::mutex> l(m);
    return b.done;
}

void bandpool::loop(bandwork& w) {
    std::unique_lock<std::mutex> l(m);
    for (;;) {
        work.wait(l, [&] { return stopping || waiting > 0; });
        if (stopping) {
            return;
        }
        const task t = queue[first];
        first = (first + 1) % queue.size();
        --waiting;
        l.unlock();
        if (t.b) {
            traceband(*t.b, grid, w);
        } else {
            piecejob& p = *t.p;
            char* const e = w.text.part(p.text.data(), p.rings, p.drawing, p.from, p.to);
            p.text.resize(static_cast<std::size_t>(e - p.text.data()));
        }
        l.lock();
        (t.b ? t.b->done : t.p->done) = true;
        done.notify_all();
    }
}

void bandmerge::use(const keptshapes* first, const keptshapes* second) {
    assert(older.done() && own.done());
    older = newer;
    newer = {first, 0, 0};
    own = {second, 0, 0};
}

void bandmerge::take(shape rings, std::uint64_t order) {
    pass(order);
    if (pool != nullptr && inparts(rings)) {
        return;
    }
    // A shape of many corners for its height is passed over unmeasured: few of them fit
    // half a band, and measuring a large one costs a walk over it.
    if (probe != 0 && (rings.size() > 1 || rings[0].size() > 4) &&
        rings[0].size() <= std::size_t{16} * probe) {
        std::uint32_t low = ~std::uint32_t{0}, high = 0;
        for (const point& p : rings[0]) {
            low = std::min(low, p.y);
            high = std::max(high, p.y);
        }
        if (high - low <= probe) {
            for (const std::span<const point> r : rings) {
                corners += r.size();
            }
        }
    }
    out.take(rings, order);
}

void bandmerge::pass(std::uint64_t before) {
    // The first set's bands lie one over the other, so their shapes go out in turn; the
    // second's among them.
    for (;;) {
        cursor* const first = !older.done() ? &older : !newer.done() ? &newer : nullptr;
        cursor* c = first;
        if (!own.done() && (c == nullptr || own.kept->shapes[own.next].order <
                                                c->kept->shapes[c->next].order)) {
            c = &own;
        }
        if (c == nullptr || c->kept->shapes[c->next].order >= before) {
            return;
        }
        paste(*c);
    }
}

void bandmerge::paste(cursor& c) {
    const keptshapes& k = *c.kept;
    assert(c.item + drawings <= k.items.ends.size());
    const std::uint64_t* const ends = k.items.ends.data();
    const std::uint64_t from = c.item == 0 ? 0 : ends[c.item - 1];
    out.paste(k.items.data(), from, ends + c.item, k.shapes[c.next].rings);
    c.item += drawings;
    ++c.next;
}

// A shape of more than two parts' text in parts on the pool's threads, as long as their
// jobs' rooms can be had; else false, and nothing is written.
bool bandmerge::inparts(shape rings) {
    // A corner's line is some 20 bytes: a shape of fewer corners than a part has bytes for
    // eight is not cut at all.
    std::size_t corners = 0;
    for (const std::span<const point> r : rings) {
        corners += r.size();
    }
    if (corners < partbytes / 8 || pool->size() == 0) {
        return false;
    }
    // The jobs of the shape before are the output's until it has written them.
    out.written();
    try {
        padsshapes<output>::cutparts(rings, partbytes, cuts);
        parts = cuts.size() - 1;
        if (parts < 3) {
            return false;
        }
        total = drawings * parts;
        window = std::min(pool->size(), total);
        jobs.resize(out.keepsparts() ? total : window);
        for (piecejob& j : jobs) {
            j.text.reserve(partbytes);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    big = rings;
    for (std::size_t j = 0; j < window; ++j) {
        send(j);
    }
    try {
        out.assemble(rings, parts, *this);
    } catch (...) {
        // The jobs in hand finish before the shape's corners go.
        for (piecejob& j : jobs) {
            pool->await(j);
        }
        throw;
    }
    return true;
}

// Job `j` of the shape's, drawing by drawing, part by part.
void bandmerge::send(std::size_t j) {
    piecejob& p = jobs[j % jobs.size()];
    p.rings = big;
    p.drawing = j / parts;
    p.from = cuts[j % parts];
    p.to = cuts[j % parts + 1];
    pool->submit(p);
}

std::string_view bandmerge::text(std::size_t drawing, std::size_t part) {
    const std::size_t j = drawing * parts + part;
    // The part before is copied (or kept): the next goes to the pool.
    if (j > 0 && j - 1 + window < total) {
        send(j - 1 + window);
    }
    piecejob& p = jobs[j % jobs.size()];
    pool->await(p);
    return {p.text.data(), p.text.size()};
}

} // namespace rastlin
