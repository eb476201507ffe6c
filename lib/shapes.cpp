#include "shapes.h"

#include "fail.h"

#include <algorithm>
#include <cassert>

namespace rastlin {

shapetracer::shapetracer(shapesink& o, std::uint32_t n, bool down, std::size_t b)
    : out(o), rows(n), topdown(down), budget(b) {}

template <class T> std::uint32_t shapetracer::take(pool<T>& p) {
    if (p.free != none) {
        const std::uint32_t i = p.free;
        p.free = p[i].next;
        return i;
    }
    if (p.used == p.blocks.size() << pool<T>::shift) {
        constexpr std::size_t bytes = sizeof(T) << pool<T>::shift;
        if (budget - held < bytes || p.used >= none - (1u << pool<T>::shift)) {
            fail(fault::nomemory);
        }
        p.blocks.push_back(std::unique_ptr<T[]>(new T[std::size_t{1} << pool<T>::shift]));
        held += bytes;
    }
    return p.used++;
}

template <class T> void shapetracer::give(pool<T>& p, std::uint32_t i) {
    p[i].next = p.free;
    p.free = i;
}

std::uint32_t shapetracer::newnode(std::uint32_t x) {
    const std::uint32_t i = take(nodes);
    nodes[i] = {x, line, none, none, none};
    return i;
}

std::uint32_t shapetracer::newregion() {
    const std::uint32_t r = take(regions);
    regions[r] = {none, r, none, none, r};
    return r;
}

std::uint32_t shapetracer::find(std::uint32_t r) {
    while (regions[r].parent != r) {
        const std::uint32_t up = regions[regions[r].parent].parent;
        regions[r].parent = up;
        r = up;
    }
    return r;
}

// The regions of two chains just joined become one, with the holes of both.
std::uint32_t shapetracer::unite(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) {
        return a;
    }
    region& ra = regions[a];
    region& rb = regions[b];
    rb.parent = a;
    if (rb.holes != none) {
        if (ra.holes == none) {
            ra.holes = rb.holes;
        } else {
            nodes[ra.lasthole].other = rb.holes;
        }
        ra.lasthole = rb.lasthole;
    }
    regions[ra.lastmember].next = b;
    ra.lastmember = rb.lastmember;
    return a;
}

// A corner at a chain's end, which it becomes: the chain's far end now meets it.
std::uint32_t shapetracer::extend(std::uint32_t end, std::uint32_t x) {
    const std::uint32_t n = newnode(x);
    const std::uint32_t far = nodes[end].other;
    nodes[n].other = far;
    nodes[n].region = nodes[end].region;
    nodes[far].other = n;
    return n;
}

// A corner before a chain's head, or after its tail.
std::uint32_t shapetracer::prepend(std::uint32_t head, std::uint32_t x) {
    const std::uint32_t n = extend(head, x);
    nodes[n].next = head;
    return n;
}
std::uint32_t shapetracer::append(std::uint32_t tail, std::uint32_t x) {
    const std::uint32_t n = extend(tail, x);
    nodes[tail].next = n;
    return n;
}

// A chain of one corner, its head and tail.
std::uint32_t shapetracer::single(std::uint32_t x, std::uint32_t r) {
    const std::uint32_t n = newnode(x);
    nodes[n].other = n;
    nodes[n].region = r;
    return n;
}

// A chain's tail to a chain's head through a corner. Where they are the ends of one chain
// it closes: at a corner of a set pixel (`outline`) the region's outline, which completes
// the region; at a corner of a clear one a hole.
void shapetracer::join(std::uint32_t tail, std::uint32_t x, std::uint32_t head, bool outline) {
    const std::uint32_t n = newnode(x);
    nodes[tail].next = n;
    nodes[n].next = head;
    if (nodes[tail].other == head) {
        const std::uint32_t r = find(nodes[tail].region);
        if (outline) {
            handout(r, n);
            return;
        }
        region& g = regions[r];
        if (g.holes == none) {
            g.holes = n;
        } else {
            nodes[g.lasthole].other = n;
        }
        g.lasthole = n;
        return;
    }
    const std::uint32_t first = nodes[tail].other;
    const std::uint32_t last = nodes[head].other;
    const std::uint32_t r = unite(nodes[tail].region, nodes[head].region);
    nodes[first].other = last;
    nodes[last].other = first;
    nodes[first].region = r;
    nodes[last].region = r;
}

// A closed ring's corners into `corners`, as the face gives them: on the board's rows, the
// set pixels on the right, from the lowest corner the leftmost. Its corners go back.
void shapetracer::ringout(std::uint32_t start) {
    // The lowest corner on the board: the highest row edge in file order for a top-down
    // bitmap.
    std::uint32_t low = start, count = 0;
    std::uint32_t n = start;
    do {
        const node& c = nodes[n];
        const node& l = nodes[low];
        if (topdown ? c.y > l.y || (c.y == l.y && c.x < l.x) : c.y < l.y || (c.y == l.y && c.x < l.x)) {
            low = n;
        }
        ++count;
        n = c.next;
    } while (n != start);
    const std::size_t from = filled;
    if (corners.size() < from + count) {
        corners.resize(from + count); // kept at the largest shape's size
    }
    filled += count;
    // Chains keep the set pixels on their left as rows come: on the board's rows that is on
    // the right only for a top-down bitmap, which they come mirrored from. Others are
    // written backwards.
    corner* const first = corners.data() + from;
    std::size_t at = 0;
    n = low;
    do {
        const node c = nodes[n];
        first[at] = {c.x, topdown ? rows - c.y : c.y};
        at = topdown ? at + 1 : (at == 0 ? count : at) - 1;
        give(nodes, n);
        n = c.next;
    } while (n != low);
    rings.push_back(count);
}

// A region complete: its outline, its holes in the order they closed, and its records back.
void shapetracer::handout(std::uint32_t r, std::uint32_t ring) {
    // Holes in the order they closed: by the corner that closed each, row edge then column.
    holes.clear();
    for (std::uint32_t h = regions[r].holes; h != none; h = nodes[h].other) {
        holes.push_back({std::uint64_t{nodes[h].y} << 32 | nodes[h].x, h});
    }
    std::sort(holes.begin(), holes.end());
    filled = 0;
    rings.clear();
    ringout(ring);
    for (const auto& h : holes) {
        ringout(h.second);
    }
    for (std::uint32_t m = r; m != none;) {
        const std::uint32_t after = regions[m].next;
        give(regions, m);
        m = after;
    }
    out.take({std::span<const corner>(corners.data(), filled), rings});
}

// A run of the row below that touches nothing above or below: a rectangle between the
// frontier before and this one, from its lowest left corner clockwise on the board.
void shapetracer::box(std::uint32_t x0, std::uint32_t x1) {
    const std::uint32_t y = topdown ? rows - line : line - 1;
    boxcorners[0] = {x0, y};
    boxcorners[1] = {x0, y + 1};
    boxcorners[2] = {x1, y + 1};
    boxcorners[3] = {x1, y};
    out.take({std::span<const corner>(boxcorners), boxring});
}

// The chain a fresh run would have had since the frontier before, made now that something
// touches it: its left end, whose other is its right end.
std::uint32_t shapetracer::chainof(std::uint32_t x0, std::uint32_t x1) {
    const std::uint32_t left = single(x0, newregion());
    const std::uint32_t right = append(left, x1);
    nodes[left].y = line - 1;
    nodes[right].y = line - 1;
    return left;
}

// The walk along the frontier. Which of the four pixels round an event are set (below left
// and right, above left and right) says which edges meet there, and how they pair.
void shapetracer::endrow() {
    next.clear();
    std::size_t i = 0, j = 0;
    std::uint32_t pending = none; // the chain end travelling along the frontier
    std::uint32_t here = none;    // the region of the run above that is open
    constexpr std::uint64_t past = ~std::uint64_t{0};
    while (i < below.size() || j < above.size()) {
        const std::uint64_t bx = i < below.size() ? below[i] : past;
        const std::uint64_t ax = j < above.size() ? above[j] : past;
        const auto x = static_cast<std::uint32_t>(std::min(bx, ax));
        const unsigned bl = i & 1, al = j & 1;
        const unsigned bc = bx == x, ac = ax == x;
        std::uint32_t end = bc ? ends[i] : none;
        i += bc;
        j += ac;
        if (end == fresh && bl == 0) {
            assert(ends[i] == fresh);
            if (al == 0 && ac == 0 && (j == above.size() || above[j] >= below[i])) {
                box(x, below[i]);
                ++i;
                continue;
            }
            end = chainof(x, below[i]);
            ends[i] = nodes[end].other;
        }
        if (bl == 0 && bc == 0 && al == 0 && ac == 1 && (i == below.size() || below[i] >= above[j])) {
            // A run above over clear pixels alone: its chain waits for the next row.
            next.push_back(fresh);
            next.push_back(fresh);
            ++j;
            continue;
        }
        switch (bl << 3 | (bl ^ bc) << 2 | al << 1 | (al ^ ac)) {
        case 0b0100: // a run below begins under clear: its top edge turns down
            pending = prepend(end, x);
            break;
        case 0b0111: // a run below begins under set: the bottom edge above turns down
            join(pending, x, end, false);
            pending = none;
            break;
        case 0b1000: // a run below ends under clear: up and along its top edge
            join(end, x, pending, true);
            pending = none;
            break;
        case 0b1011: // a run below ends under set: up and along the bottom edge above
            pending = append(end, x);
            break;
        case 0b0001: // a run above begins over clear: a chain of its own
            here = newregion();
            pending = single(x, here);
            next.push_back(pending);
            break;
        case 0b1101: // a run above begins over set: the top edge below turns up
            next.push_back(prepend(pending, x));
            here = nodes[next.back()].region;
            pending = none;
            break;
        case 0b0010: // a run above ends over clear: its bottom edge turns up
            next.push_back(append(pending, x));
            pending = none;
            break;
        case 0b1110: // a run above ends over set: a chain from its right edge
            pending = single(x, find(here));
            next.push_back(pending);
            break;
        case 0b0101: // both begin: straight on
            next.push_back(end);
            here = nodes[end].region;
            break;
        case 0b1010: // both end: straight on
            next.push_back(end);
            break;
        case 0b0110: // the pixels above left and below right meet at the corner
            next.push_back(append(pending, x));
            pending = prepend(end, x);
            break;
        case 0b1001: // the pixels below left and above right meet at the corner
            join(end, x, pending, true);
            here = newregion();
            pending = single(x, here);
            next.push_back(pending);
            break;
        default:
            assert(false); // an event where nothing changes
        }
    }
    assert(pending == none);
    assert(next.size() == above.size());
    std::swap(below, above);
    std::swap(ends, next);
    ++line;
}

void shapetracer::finish() {
    above.clear();
    endrow();
}

} // namespace rastlin
