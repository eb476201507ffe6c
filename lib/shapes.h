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
#pragma once

#include "rastlin.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace rastlin {

class shapetracer {
  public:
    // Shapes of a bitmap of `rows` rows (in file order, bottom first unless `topdown`), to
    // `out`, holding at most `budget` bytes of open outlines.
    shapetracer(shapesink& out, std::uint32_t rows, bool topdown, std::size_t budget);

    // The next row in file order, its runs left to right, its end (when the line below it
    // is walked and what it closes is handed out).
    void row(std::uint32_t) { above.clear(); }
    void run(std::uint64_t d, std::uint64_t n) {
        above.push_back(static_cast<std::uint32_t>(d));
        above.push_back(static_cast<std::uint32_t>(d + n));
    }
    void endrow();
    // After the last row: closes every shape still open.
    void finish();

  private:
    static constexpr std::uint32_t none = ~std::uint32_t{0};
    // Both ends of a run over clear pixels whose chain is not made yet: if nothing touches
    // it in the next row either it is a rectangle, handed out with no chain at all.
    static constexpr std::uint32_t fresh = none - 1;
    // A corner. While it is an end of an open chain, `other` is the chain's other end and
    // `region` its region (perhaps no longer the union-find's root); in a closed hole,
    // `other` of the corner that closed it links the region's next hole.
    struct node {
        std::uint32_t x, y, next, other, region;
    };
    // `next` links the regions joined under one root (and free records); `holes` the
    // corners that closed its holes, through their `other`.
    struct region {
        std::uint32_t next, parent, holes, lasthole, lastmember;
    };
    template <class T> struct pool {
        static constexpr unsigned shift = 12;
        std::vector<std::unique_ptr<T[]>> blocks;
        std::uint32_t used = 0, free = none;
        T& operator[](std::uint32_t i) { return blocks[i >> shift][i & ((1u << shift) - 1)]; }
    };

    std::uint32_t newnode(std::uint32_t x);
    std::uint32_t newregion();
    std::uint32_t find(std::uint32_t r);
    std::uint32_t unite(std::uint32_t a, std::uint32_t b);
    std::uint32_t extend(std::uint32_t end, std::uint32_t x);
    std::uint32_t prepend(std::uint32_t head, std::uint32_t x);
    std::uint32_t append(std::uint32_t tail, std::uint32_t x);
    std::uint32_t single(std::uint32_t x, std::uint32_t r);
    void join(std::uint32_t tail, std::uint32_t x, std::uint32_t head, bool outline);
    void handout(std::uint32_t r, std::uint32_t ring);
    void ringout(std::uint32_t start);
    void box(std::uint32_t x0, std::uint32_t x1);
    std::uint32_t chainof(std::uint32_t x0, std::uint32_t x1);
    template <class T> std::uint32_t take(pool<T>& p);
    template <class T> static void give(pool<T>& p, std::uint32_t i);

    shapesink& out;
    std::uint32_t rows;
    bool topdown;
    std::size_t budget;
    std::size_t held = 0;
    std::uint32_t line = 0; // the frontier's row edge, counted in file order

    pool<node> nodes;
    pool<region> regions;
    std::vector<std::uint32_t> below, ends; // the row below: run ends, and the chain end at each
    std::vector<std::uint32_t> above, next; // the row above: the same, being made
    std::vector<corner> corners;           // a shape being handed out: its first `filled`
    std::size_t filled = 0;
    std::vector<std::uint32_t> rings;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> holes; // closing corner, ring
    corner boxcorners[4];
    std::uint32_t boxring[1] = {4};
};

} // namespace rastlin
