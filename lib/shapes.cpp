#include "shapes.h"

#include "fail.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace rastlin {

void faceshapes::take(shape rings, std::uint64_t) {
    if (rings.size() == 1 && rings[0].size() == 4) {
        // A rectangle, as most shapes of a fine pattern are.
        const point* const p = rings[0].data();
        const corner c[4] = {{p[0].x, p[0].y}, {p[1].x, p[1].y}, {p[2].x, p[2].y}, {p[3].x, p[3].y}};
        const std::uint32_t four = 4;
        out.take({std::span<const corner>(c), std::span<const std::uint32_t>(&four, 1)});
        return;
    }
    // The arrays only grow, had at once for a large shape, and their first parts are used.
    std::size_t all = 0;
    for (const std::span<const point> r : rings) {
        all += r.size();
    }
    if (corners.size() < all) {
        corners.reserve(all); // exactly: growing by resize alone may double
        corners.resize(all);
    }
    if (counts.size() < rings.size()) {
        counts.resize(rings.size());
    }
    corner* c = corners.data();
    for (std::size_t i = 0; i < rings.size(); ++i) {
        for (const point& p : rings[i]) {
            *c++ = {p.x, p.y};
        }
        counts[i] = static_cast<std::uint32_t>(rings[i].size());
    }
    out.take({std::span<const corner>(corners.data(), all),
              std::span<const std::uint32_t>(counts.data(), rings.size())});
}

shapetracer::shapetracer(ringsink& o, std::uint32_t n, bool down, std::size_t b,
                         std::uint32_t from)
    : out(&o), rows(n), topdown(down), budget(b), line(from) {}

// A record: one given back, else the next, in a new block when the last is full. Past the
// budget, or past `most` records, nomemory.
template <class T>
std::uint32_t shapetracer::take(pool<T>& p, std::uint32_t& free, std::uint32_t most) {
    if (const std::uint32_t i = free; i != none) {
        free = p[i].next;
        return i;
    }
    if (p.used == p.blocks.size() << pool<T>::shift) {
        constexpr std::size_t bytes = sizeof(T) << pool<T>::shift;
        if (budget - held < bytes || p.used >= most - (1u << pool<T>::shift)) {
            fail(fault::nomemory);
        }
        p.blocks.push_back(std::unique_ptr<T[]>(new T[std::size_t{1} << pool<T>::shift]));
        held += bytes;
    }
    return p.used++;
}

// An empty segment whose values will start at `at`: from the back for a head, from the
// front for a tail, from the middle for a chain that may grow either way.
std::uint32_t shapetracer::newsegment(unsigned at, unsigned phase) {
    const std::uint32_t i = take(segments, freesegment, segmentsmost);
    segment& g = segments[i];
    g.next = none;
    g.begin = g.end = static_cast<std::uint8_t>(at);
    g.phase = static_cast<std::uint8_t>(phase);
    return i;
}

std::uint32_t shapetracer::newregion() {
    const std::uint32_t r = take(regions, freeregion, fresh);
    regions[r] = {none, r, r, none};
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

// Room for `n` more in one of the holes' arrays, doubling, within the budget.
template <class V> void shapetracer::room(V& v, std::size_t n) {
    if (v.capacity() - v.size() >= n) {
        return;
    }
    const std::size_t want = std::max({v.size() + n, 2 * v.capacity(), std::size_t{16}});
    const std::size_t more = (want - v.capacity()) * sizeof(*v.data());
    if (budget - held < more) {
        fail(fault::nomemory);
    }
    v.reserve(want);
    held += more;
}

// The holes' store of root region `r`, made if it has none.
shapetracer::holestore& shapetracer::storeof(std::uint32_t r) {
    std::uint32_t& s = regions[r].store;
    if (s == none) {
        if (!freestores.empty()) {
            s = freestores.back();
            freestores.pop_back();
        } else {
            if (budget - held < sizeof(holestore)) {
                fail(fault::nomemory);
            }
            held += sizeof(holestore);
            stores.emplace_back();
            freestores.reserve(stores.size());
            s = static_cast<std::uint32_t>(stores.size() - 1);
        }
    }
    return stores[s];
}

// A store no region has now: kept for the next, unless it grew large.
void shapetracer::dropstore(std::uint32_t s) {
    holestore& h = stores[s];
    h.corners.clear();
    h.list.clear();
    if (h.corners.capacity() > 8192) {
        held -= h.corners.capacity() * sizeof(point) + h.list.capacity() * sizeof(hole);
        h = holestore{};
    }
    freestores.push_back(s);
}

// The regions of two chains just joined become one, with the holes of both: the fewer
// copied after the more.
std::uint32_t shapetracer::unite(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) {
        return a;
    }
    region& ra = regions[a];
    region& rb = regions[b];
    rb.parent = a;
    if (rb.store != none) {
        if (ra.store == none) {
            ra.store = rb.store;
        } else {
            if (stores[ra.store].corners.size() < stores[rb.store].corners.size()) {
                std::swap(ra.store, rb.store);
            }
            holestore& big = stores[ra.store];
            holestore& small = stores[rb.store];
            const std::size_t shift = big.corners.size();
            room(big.corners, small.corners.size());
            room(big.list, small.list.size());
            std::copy_n(small.corners.data(), small.corners.size(), big.corners.data() + shift);
            big.corners.resize(shift + small.corners.size());
            for (const hole& h : small.list) {
                big.list.push_back({h.key, h.from + shift, h.count});
            }
            dropstore(rb.store);
        }
        rb.store = none;
    }
    regions[ra.lastmember].next = b;
    ra.lastmember = rb.lastmember;
    return a;
}

// New segment `n` becomes a chain's end in place of `end`, with its tally unless `end` stays
// the other end.
void shapetracer::adopt(std::uint32_t n, std::uint32_t end) {
    const std::uint32_t far = segments[end].other;
    segment& g = segments[n];
    g.other = far;
    g.region = segments[end].region;
    g.tally = far == end ? 0 : segments[end].tally;
    segments[far].other = n;
}

// A value before a chain's head, or after its tail: the end's segment, which it is in. It
// is the other coordinate from the end's: the row edge for an end going up, the X for one
// along the frontier.
std::uint32_t shapetracer::prepend(std::uint32_t head, std::uint32_t v) {
    segment& h = segments[head];
    if (h.begin > 0) {
        h.at[--h.begin] = v;
        ++h.tally;
        return head;
    }
    const unsigned type = typeat(h, h.begin) ^ 1;
    const std::uint32_t n = newsegment(span, ((span - 1) & 1) ^ type);
    segment& g = segments[n];
    g.at[--g.begin] = v;
    g.next = head;
    adopt(n, head);
    ++g.tally;
    return n;
}
std::uint32_t shapetracer::append(std::uint32_t tail, std::uint32_t v) {
    segment& t = segments[tail];
    if (t.end < span) {
        t.at[t.end++] = v;
        ++t.tally;
        return tail;
    }
    const std::uint32_t n = newsegment(0, typeat(t, t.end - 1u) ^ 1);
    segment& g = segments[n];
    g.at[g.end++] = v;
    t.next = n;
    adopt(n, tail);
    ++g.tally;
    return n;
}

// A chain of one corner at x on the frontier, its head and tail: up from it and along the
// frontier from it (the row edge, then X, if its head is the end that travels), its two
// values from `at` in a segment of its own.
std::uint32_t shapetracer::single(std::uint32_t x, std::uint32_t r, bool headtravels,
                                  unsigned at) {
    assert(at + 2 <= span);
    const std::uint32_t n = newsegment(at, (at & 1) ^ unsigned{headtravels});
    segment& g = segments[n];
    g.at[g.end++] = headtravels ? line : x;
    g.at[g.end++] = headtravels ? x : line;
    g.other = n;
    g.region = r;
    g.tally = 2;
    return n;
}

// The values of the chain whose ends are `end` and `other`.
std::size_t shapetracer::valuesof(std::uint32_t end, std::uint32_t other) {
    const std::size_t n = segments[end].tally;
    return end == other ? n : n + segments[other].tally;
}

// A chain's tail to a chain's head through the corner at x on the frontier, which the two
// ends' values already make: one goes up at x, the other along the frontier. Where they are
// the ends of one chain it closes: at a corner of a set pixel (`outline`) the region's
// outline, which completes the region; at a corner of a clear one a hole.
void shapetracer::join(std::uint32_t tail, std::uint32_t x, std::uint32_t head, bool outline) {
    const std::uint32_t first = segments[tail].other;
    const std::uint32_t last = segments[head].other;
    assert(typeat(segments[tail], segments[tail].end - 1u) !=
           typeat(segments[head], segments[head].begin));
    segments[tail].next = head;
    if (first == head) {
        const std::size_t count = valuesof(head, tail);
        const std::uint32_t r = find(segments[tail].region);
        if (outline) {
            handout(r, head, count, std::uint64_t{line} << 32 | x);
        } else {
            closehole(r, head, std::uint64_t{line} << 32 | x, count);
        }
        return;
    }
    const std::size_t count = valuesof(first, tail) + valuesof(head, last);
    const std::uint32_t r = unite(segments[tail].region, segments[head].region);
    segment& f = segments[first];
    segment& l = segments[last];
    f.other = last;
    l.other = first;
    f.region = r;
    l.region = r;
    f.tally = static_cast<std::uint32_t>(count - l.tally);
}

// The chain of one corner at `lazy` made on this walk joined to `end`, before its head
// (`front`) or after its tail, put into end's segment if it has room for both its values;
// the chain takes end's region (`region` is the one it was given, none if it was to have
// its own). Whether they went in.
bool shapetracer::fold(std::uint32_t lazy, std::uint32_t end, bool front,
                       [[maybe_unused]] std::uint32_t region) {
    segment& e = segments[end];
    if (front ? e.begin < 2 : e.end + 2u > span) {
        return false;
    }
    if (front) {
        e.at[--e.begin] = line;
        e.at[--e.begin] = lazy;
    } else {
        e.at[e.end++] = line;
        e.at[e.end++] = lazy;
    }
    e.tally += 2;
    // A chain of one made where a run above ends over a run below is of that run's region
    // already, as is every chain along its edges.
    assert(region == none || find(region) == find(e.region));
    const std::uint32_t r = find(e.region);
    e.region = r;
    segments[e.other].region = r;
    return true;
}

// A closed ring's corners into `to`, which has room for them, as the face gives them: on the
// board's rows, the set pixels on the right, from the lowest corner the leftmost; how many.
// Its corners go back.
std::size_t shapetracer::ringout(std::uint32_t start, point* const to) {
    // Copied in the chain's order while the lowest corner on the board is found (the
    // highest row edge in file order for a top-down bitmap; the first met of equals).
    point* at = to;
    point* low = to;
    std::uint64_t lowest = ~std::uint64_t{0};
    // Each value after the first takes its coordinate's place in (x, y), which is then the
    // corner between it and the one before; the first again makes the last corner.
    const segment& s = segments[start];
    bool isy = typeat(s, s.begin) == 1;
    std::uint32_t x = s.at[s.begin], y = x;
    const auto corner = [&](std::uint32_t v) {
        isy = !isy;
        x = isy ? x : v;
        y = isy ? v : y;
        const std::uint64_t key = std::uint64_t{topdown ? ~y : y} << 32 | x;
        if (key < lowest) {
            lowest = key;
            low = at;
        }
        *at++ = {x, topdown ? rows - y : y};
    };
    std::uint32_t n = start, last;
    unsigned k = s.begin + 1u;
    do {
        const segment& g = segments[n];
        for (; k < g.end; ++k) {
            corner(g.at[k]);
        }
        last = n;
        n = g.next;
        k = segments[n].begin;
    } while (n != start);
    corner(s.at[s.begin]);
    // The ring, a cycle, goes back whole.
    segments[last].next = freesegment;
    freesegment = start;
    // Chains keep the set pixels on their left as rows come: on the board's rows that is on
    // the right only for a top-down bitmap, which they come mirrored from. Others are
    // written backwards.
    if (!topdown) {
        std::reverse(to, at);
        low = at - 1 - (low - to);
    }
    std::rotate(to, low, at);
    return static_cast<std::size_t>(at - to);
}

// Room for a hole of `count` corners that closed at `key` in the store of root region `r`,
// taken: where its corners go.
point* shapetracer::holeroom(std::uint32_t r, std::uint64_t key, std::size_t count) {
    holestore& s = storeof(r);
    room(s.corners, count);
    room(s.list, 1);
    const std::size_t from = s.corners.size();
    s.corners.resize(from + count);
    s.list.push_back({key, from, count});
    return s.corners.data() + from;
}

// A hole closed, at the corner of `key`, in a ring of `count` corners through segment
// `ring`: copied out to its region's store.
void shapetracer::closehole(std::uint32_t r, std::uint32_t ring, std::uint64_t key,
                            std::size_t count) {
    [[maybe_unused]] const std::size_t copied = ringout(ring, holeroom(r, key, count));
    assert(copied == count);
}

void shapetracer::adopthole(std::uint64_t key, std::span<const point> ring) {
    assert(key >> 32 == line);
    // The hole closed where a run below began under set pixels, at the right of its
    // pixel `c`, which is set now: the run over it is the region's.
    const std::uint32_t c = static_cast<std::uint32_t>(key) - 1;
    const auto at = static_cast<std::size_t>(
        std::upper_bound(below.begin(), below.end() - 1, c) - below.begin() - 1);
    assert(at < below.size() - 1 && at % 2 == 0 && c < below[at + 1]);
    assert(ends[at] != fresh && ends[at] != none);
    std::copy(ring.begin(), ring.end(), holeroom(find(segments[ends[at]].region), key, ring.size()));
}

// A region complete: its outline of `count` corners through segment `ring`, its holes in the
// order they closed, and its records back.
void shapetracer::handout(std::uint32_t r, std::uint32_t ring, std::size_t count,
                          std::uint64_t order) {
    // Room for the outline at once: growing as it came would copy a large shape's corners
    // over and over, into pages touched for nothing.
    if (corners.capacity() < count) {
        corners.renew(std::max(count, 2 * corners.capacity()));
    }
    [[maybe_unused]] const std::size_t copied = ringout(ring, corners.data());
    assert(copied == count);
    rings.clear();
    rings.emplace_back(corners.data(), count);
    const std::uint32_t st = regions[r].store;
    if (st != none) {
        // A region that never took another's holes, nor a band's, has them in order already.
        holestore& s = stores[st];
        const auto bykey = [](const hole& a, const hole& b) { return a.key < b.key; };
        if (!std::is_sorted(s.list.begin(), s.list.end(), bykey)) {
            std::sort(s.list.begin(), s.list.end(), bykey);
        }
        for (const hole& h : s.list) {
            rings.emplace_back(s.corners.data() + h.from, h.count);
        }
        regions[r].store = none;
    }
    // The regions joined under it are linked from it to its last member: they go back
    // whole, unwalked (a region that spans the dither has a million).
    assert(regions[regions[r].lastmember].next == none);
    regions[regions[r].lastmember].next = freeregion;
    freeregion = r;
    out->take(rings, order);
    if (st != none) {
        dropstore(st);
    }
}

// A run of the row below that touches nothing above or below: a rectangle between the
// frontier before and this one, from its lowest left corner clockwise on the board.
void shapetracer::box(std::uint32_t x0, std::uint32_t x1) {
    const std::uint32_t y = topdown ? rows - line : line - 1;
    boxcorners[0] = {x0, y};
    boxcorners[1] = {x0, y + 1};
    boxcorners[2] = {x1, y + 1};
    boxcorners[3] = {x1, y};
    const std::span<const point> ring(boxcorners);
    out->take({&ring, 1}, std::uint64_t{line} << 32 | x0);
}

// The chain a fresh run would have had since the frontier before, made now that something
// touches it: its left end, whose other is its right end.
std::uint32_t shapetracer::chainof(std::uint32_t x0, std::uint32_t x1) {
    const std::uint32_t left = single(x0, newregion(), false, span / 2);
    segments[left].at[segments[left].begin + 1] = line - 1;
    [[maybe_unused]] const std::uint32_t right = append(left, x1);
    assert(right == left);
    return left;
}

// The walk along the frontier. Which of the four pixels round an event are set (below left
// and right, above left and right) says which edges meet there, and how they pair.
void shapetracer::endrow() {
    above.push_back(past);
    if (freshes == 0 && above == below) {
        // Every run end goes straight on up: nothing turns, nothing closes.
        ++line;
        return;
    }
    next.resize(above.size());
    // The four rows' arrays keep their size through the walk.
    const std::uint32_t* const below = this->below.data();
    const std::uint32_t* const above = this->above.data();
    std::uint32_t* const ends = this->ends.data();
    std::uint32_t* const next = this->next.data();
    std::size_t nextfreshes = 0;
    std::size_t i = 0, j = 0;
    std::uint32_t pending = none; // the chain end travelling along the frontier
    // The region of the run above that is open: `here`, or if that is none the region of
    // segment `hereseg`, looked up only when it is asked for.
    std::uint32_t here = none, hereseg = none;
    // A chain of one corner made on this walk is most often joined at the next event, where
    // an edge moves a pixel a row: until then it is only its column, its region (none when
    // it is to have one of its own) and where in `next` it goes, and joined it goes into the
    // segment it reaches, with no segment or region made for it. Its head travels where it
    // is made over set pixels (a region given), its tail where over clear.
    bool lazy = false;
    std::uint32_t lazyx = 0, lazyregion = none;
    std::size_t lazyslot = 0;
    const auto later = [&](std::uint32_t x, std::uint32_t r) {
        lazy = true;
        lazyx = x;
        lazyregion = r;
        lazyslot = j - 1;
    };
    // Made, its segment's values start in the middle, for a chain that may grow either way,
    // or at `at`.
    const auto make = [&](unsigned at = span / 2) {
        if (lazy) {
            const bool headtravels = lazyregion != none;
            const std::uint32_t r = headtravels ? lazyregion : (here = newregion());
            pending = single(lazyx, r, headtravels, at);
            next[lazyslot] = pending;
            lazy = false;
        }
    };
    // The travelling chain's tail joined to `head` through a corner at x (`front`), or
    // `tail` to its head; a lazy one goes into the segment if it has room, else is made.
    const auto meet = [&](std::uint32_t end, std::uint32_t x, bool front) {
        assert(!lazy || front == (lazyregion == none));
        if (lazy && fold(lazyx, end, front, lazyregion)) {
            next[lazyslot] = end;
            lazy = false;
            if (front) {
                here = none;
                hereseg = end;
            }
            return;
        }
        // Joined, it is the end of a longer chain that grows one way only, so its values go
        // where the segment has room that way: in the middle the logo's segments held 14.
        make(front ? span - 2 : 0);
        if (front) {
            join(pending, x, end, false);
        } else {
            join(end, x, pending, true);
        }
    };
    for (;;) {
        const std::uint32_t bx = below[i], ax = above[j];
        const std::uint32_t x = std::min(bx, ax);
        if (x == past) {
            break;
        }
        const unsigned bl = i & 1, al = j & 1;
        const unsigned bc = bx == x, ac = ax == x;
        std::uint32_t end = bc ? ends[i] : none;
        i += bc;
        j += ac;
        if (end == fresh && bl == 0) {
            assert(ends[i] == fresh);
            if (al == 0 && ac == 0 && above[j] >= below[i]) {
                box(x, below[i]);
                ++i;
                continue;
            }
            end = chainof(x, below[i]);
            ends[i] = segments[end].other;
        }
        if (bl == 0 && bc == 0 && al == 0 && ac == 1 && below[i] >= above[j]) {
            // A run above over clear pixels alone: its chain waits for the next row.
            next[j - 1] = fresh;
            next[j] = fresh;
            nextfreshes += 2;
            ++j;
            continue;
        }
        switch (bl << 3 | (bl ^ bc) << 2 | al << 1 | (al ^ ac)) {
        case 0b0100: // a run below begins under clear: its top edge turns down
            pending = prepend(end, line);
            break;
        case 0b0111: // a run below begins under set: the bottom edge above turns down
            meet(end, x, true);
            pending = none;
            break;
        case 0b1000: // a run below ends under clear: up and along its top edge
            meet(end, x, false);
            pending = none;
            break;
        case 0b1011: // a run below ends under set: up and along the bottom edge above
            pending = append(end, line);
            break;
        case 0b0001: // a run above begins over clear: a chain of its own
            later(x, none);
            break;
        case 0b1101: // a run above begins over set: the top edge below turns up
            make();
            next[j - 1] = prepend(pending, x);
            here = none;
            hereseg = next[j - 1];
            pending = none;
            break;
        case 0b0010: // a run above ends over clear: its bottom edge turns up
            make();
            next[j - 1] = append(pending, x);
            pending = none;
            break;
        case 0b1110: // a run above ends over set: a chain from its right edge
            later(x, find(here != none ? here : segments[hereseg].region));
            break;
        case 0b0101: // both begin: straight on
            next[j - 1] = end;
            here = none;
            hereseg = end;
            break;
        case 0b1010: // both end: straight on
            next[j - 1] = end;
            break;
        case 0b0110: // the pixels above left and below right meet at the corner
            make();
            next[j - 1] = append(pending, x);
            pending = prepend(end, line);
            break;
        case 0b1001: // the pixels below left and above right meet at the corner
            meet(end, x, false);
            pending = none;
            later(x, none);
            break;
        default:
            assert(false); // an event where nothing changes
        }
    }
    assert(pending == none && !lazy);
    assert(i == this->below.size() - 1 && j == this->above.size() - 1);
    std::swap(this->below, this->above);
    std::swap(this->ends, this->next);
    freshes = nextfreshes;
    ++line;
}

void shapetracer::finish() {
    above.clear();
    endrow();
}

} // namespace rastlin
