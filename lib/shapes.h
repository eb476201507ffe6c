// Shapes: the runs of each row, bottom row of the file first, turned into the outlines of
// 4-connected regions of set pixels with their holes, in one pass. Only the outlines still
// open are held: each region is handed out, with its holes, as soon as a row does not touch
// it.
//
// How. Between the rows already read and the next one lies a line, the frontier. The open
// outlines are chains of corners whose two ends stand on it, one at each end of every run of
// the row below. Walking along the frontier from the left, where the run ends of the row
// below and of the row above meet, each end either goes straight on up, turns along the
// frontier (a new corner) to the next event, or meets another end there: two chains become
// one, or a chain closes into a ring. A ring closed at a corner of a set pixel is a region's
// outline, which is then complete; one closed at a corner of a clear pixel is a hole of the
// region it belongs to. Chains run with the set pixels on their left (counter-clockwise in
// the order rows come); which region a chain belongs to is kept in a union-find of regions,
// joined where two chains are. Where two set pixels meet only at a corner, each chain turns
// round its own pixel, so rings touch there and never cross.
//
// Held cheaply. Each corner is held as one value, the coordinate it shares with the next,
// since X and row edge take turns along an outline. A chain's values lie in segments of 27,
// two cache lines each, filled from the end that grows, so that handing out a ring waits
// for memory once per 27 corners and not once per corner (segments of one line and eleven
// corners waited a tenth longer on the logo); an edge that moves a pixel a row puts its two
// corners into the segment it reaches. Each chain end keeps a tally, so that a ring's
// corners are counted without walking it. A hole is copied out to its region as it closes,
// so only open chains stay linked, and a row whose run ends are those of the row below is
// passed over whole.
#pragma once

#include "heaparray.h"
#include "rastlin.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace rastlin {

// A corner as the library's own consumers of shapes get it: as the face's, in 8 bytes.
struct point {
    std::uint32_t x, y;
};

// Where the tracer hands its shapes inside the library: the face's shapes, each one ring
// after another (the outline first, then the holes), with the face's order and contract.
// Rings are not copied together, so that a region's holes are handed over where they lie.
// `order` is where the shape closed, its frontier line (in file order) above the column:
// it grows from shape to shape, and says where shapes traced apart go among each other.
using shape = std::span<const std::span<const point>>;
struct ringsink {
    virtual void take(shape rings, std::uint64_t order) = 0;

  protected:
    ~ringsink() = default;
};

// The face's shapes from the rings: each shape's corners copied together.
struct faceshapes final : ringsink {
    explicit faceshapes(shapesink& s) : out(s) {}
    void take(shape rings, std::uint64_t order) override;

    shapesink& out;
    std::vector<corner> corners;
    std::vector<std::uint32_t> counts;
};

class shapetracer {
  public:
    // Shapes of a bitmap of `rows` rows (in file order, bottom first unless `topdown`), to
    // `out`, holding at most `budget` bytes of open outlines; its first row is row `from` in
    // file order, as if the rows before were clear.
    shapetracer(ringsink& out, std::uint32_t rows, bool topdown, std::size_t budget,
                std::uint32_t from = 0);

    // The next row in file order, its runs left to right, its end (when the line below it
    // is walked and what it closes is handed out).
    void row(std::uint32_t) { above.clear(); }
    void run(std::uint64_t d, std::uint64_t n) {
        above.push_back(static_cast<std::uint32_t>(d));
        above.push_back(static_cast<std::uint32_t>(d + n));
    }
    // The row's runs at once, as their ends (first column, column past the last).
    void runends(std::span<const std::uint32_t> e) { above.insert(above.end(), e.begin(), e.end()); }
    void endrow();
    // After the last row: closes every shape still open.
    void finish();
    // The shapes from here on to `o`.
    void sendto(ringsink& o) { out = &o; }
    // The frontier line of the last walk, in file order: what the shapes it closed have in
    // their order.
    std::uint32_t walked() const { return line - 1; }
    // A hole that closed at `key` (line << 32 | column) in a trace of the same rows as if
    // those round them were clear, and whose pixels have been set since in the rows this
    // trace reads: it goes to the region it lies in as if this trace had closed it. Before
    // the walk of its line, between the rows' runs and endrow().
    void adopthole(std::uint64_t key, std::span<const point> ring);
    // The holes closed in regions still open, each to f(key, ring); they stay held.
    template <class F> void heldholes(F f) const {
        for (const holestore& s : stores) {
            for (const hole& h : s.list) {
                f(h.key, std::span<const point>(s.corners.data() + h.from, h.count));
            }
        }
    }

  private:
    static constexpr std::uint32_t none = ~std::uint32_t{0};
    // Both ends of a run over clear pixels whose chain is not made yet: if nothing touches
    // it in the next row either it is a rectangle, handed out with no chain at all.
    static constexpr std::uint32_t fresh = none - 1;
    // After the last run end of a row: past every column, so the walk needs no bounds.
    static constexpr std::uint32_t past = none;
    // A chain is held as a list of segments, each some of its corners in order in two cache
    // lines, so that a ring is walked a segment at a time: values [begin, end) of `at`, then
    // those of `next`. The outlines turn at every corner, so a chain is kept as the values
    // its corners share in turn: the X of an edge going up, the row edge of one along the
    // frontier, X and row edge alternately, each corner the two values either side of it (a
    // ring's last and first value its last corner). An open end going up is its X; the one
    // travelling along the frontier is the frontier's row edge. Value k of a segment is an X
    // if (k ^ phase) is even. A value goes into its end's segment while that has room that
    // side. While a segment is one of its chain's ends, `other` is the segment at the other
    // end (itself for a chain of one), `region` the chain's region (perhaps no longer the
    // union-find's root), and the tallies of the two ends (the one of a chain of one) add
    // up to the chain's values.
    static constexpr unsigned span = 27;
    struct alignas(128) segment {
        std::uint32_t next, other, region, tally;
        std::uint8_t begin, end, phase;
        std::uint32_t at[span];
    };
    static_assert(sizeof(segment) == 128);
    // So that a ring's values, at most `span` a segment, are counted in 32 bits.
    static constexpr std::uint32_t segmentsmost = ~std::uint32_t{0} / span;
    // `next` links the regions joined under one root (and free records); `store` is where
    // the holes closed in them are, if any.
    struct region {
        std::uint32_t next, parent, lastmember, store;
    };
    // A region's closed holes, each copied out as it closes, in the face's order, so that
    // only open chains stay linked: the corners of all, and where each is with the key of
    // the corner that closed it (row edge, then column).
    struct hole {
        std::uint64_t key;
        std::size_t from;
        std::size_t count;
    };
    struct holestore {
        heaparray<point> corners;
        std::vector<hole> list;
    };

    std::uint32_t newsegment(unsigned at, unsigned phase);
    void adopt(std::uint32_t n, std::uint32_t end);
    std::uint32_t newregion();
    std::uint32_t find(std::uint32_t r);
    std::uint32_t unite(std::uint32_t a, std::uint32_t b);
    static unsigned typeat(const segment& g, unsigned k) { return (k ^ g.phase) & 1; }
    std::uint32_t prepend(std::uint32_t head, std::uint32_t v);
    std::uint32_t append(std::uint32_t tail, std::uint32_t v);
    std::uint32_t single(std::uint32_t x, std::uint32_t r, bool headtravels, unsigned at);
    std::size_t valuesof(std::uint32_t end, std::uint32_t other);
    void join(std::uint32_t tail, std::uint32_t x, std::uint32_t head, bool outline);
    bool fold(std::uint32_t lazy, std::uint32_t end, bool front, std::uint32_t region);
    void handout(std::uint32_t r, std::uint32_t ring, std::size_t count, std::uint64_t order);
    std::size_t ringout(std::uint32_t start, point* to);
    point* holeroom(std::uint32_t r, std::uint64_t key, std::size_t count);
    void closehole(std::uint32_t r, std::uint32_t ring, std::uint64_t key, std::size_t count);
    holestore& storeof(std::uint32_t r);
    void dropstore(std::uint32_t s);
    template <class V> void room(V& v, std::size_t n);
    void box(std::uint32_t x0, std::uint32_t x1);
    std::uint32_t chainof(std::uint32_t x0, std::uint32_t x1);
    // Records in blocks of 64 KiB that never move, so that more of them copy nothing.
    template <class T> struct pool {
        static constexpr unsigned shift = std::bit_width(65536 / sizeof(T)) - 1;
        std::vector<std::unique_ptr<T[]>> blocks;
        std::uint32_t used = 0;
        T& operator[](std::uint32_t i) { return blocks[i >> shift][i & ((1u << shift) - 1)]; }
    };
    template <class T> std::uint32_t take(pool<T>& p, std::uint32_t& free, std::uint32_t most);

    ringsink* out;
    std::uint32_t rows;
    bool topdown;
    std::size_t budget;
    std::size_t held = 0;
    std::uint32_t line = 0; // the frontier's row edge, counted in file order

    // Records in a pool each, those given back linked from `freesegment` and `freeregion`
    // through their `next`.
    pool<segment> segments;
    pool<region> regions;
    std::uint32_t freesegment = none, freeregion = none;
    // The row below: its run ends and `past`, and the chain end at each; how many of those
    // are fresh. The row above: the same, being made.
    std::vector<std::uint32_t> below{past}, ends{none};
    std::vector<std::uint32_t> above, next;
    std::size_t freshes = 0;
    heaparray<point> corners; // the outline being handed out
    std::vector<std::span<const point>> rings;
    std::vector<holestore> stores;
    std::vector<std::uint32_t> freestores;
    point boxcorners[4];
};

} // namespace rastlin
