// Bands: the shapes of a tall bitmap traced and formatted on several threads, and still
// written as one pass writes them.
//
// How. The rows are read in bands of a few rows to a few hundred. Each band is traced on a
// thread of its own, as if the rows round it were clear. A region that touches neither the band's first
// row nor its last (where those are not the bitmap's own) lies wholly inside the band, so
// the band's trace of it is exactly the one pass's: it is kept, its items formatted there
// but for their names, with where it closed, and its pixels are cleared from the band's
// rows (the kept rings filled even-odd). Every hole the band closes lies inside it too, and
// is the one pass's: a hole of a region that crosses the band's edges is kept with where it
// closed, and filled in the rows. What is left of the rows are the regions that cross a
// band's edge, whole but for those holes, and the one pass traces only those, taking each
// kept hole into the region round it as it comes to the line the hole closed on (the
// pixel under the corner where it closed is the region's now). The kept shapes go out
// among its own by where each closed (frontier line, then column), which is the order the
// one pass would have handed them all out in, and get their names there. A band that fails
// on its thread (out of memory) keeps nothing, and the one pass traces all of it.
//
// Twice. A region that crosses the edge between two bands but is not tall lies inside a
// band of a second set, each over the edge between two of the first (the upper half of the
// one and the lower half of the other). So the rows the first set leaves are traced again
// in those bands, which take the holes the first set kept into the regions round them, as
// the one pass would, before they keep shapes and holes in turn: they never flip a hole
// they were given, which is filled already. The one pass traces what crosses both sets'
// edges and takes its holes from the second set alone.
#pragma once

#include "heaparray.h"
#include "output.h"
#include "padsshapes.h"
#include "shapes.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

namespace rastlin {

// The rows' shape, as every band of a bitmap shares it.
struct bandgrid {
    std::uint32_t rows;        // in the bitmap
    std::uint32_t pixels;      // a row
    std::size_t stride;        // bytes a row in a band: its pixel bytes
    bool topdown;
};

// A band's shapes that lie inside it, in the order they closed: their items, one a drawing
// each, unnamed.
struct keptshapes {
    struct entry {
        std::uint64_t order;
        std::uint32_t rings;
    };
    std::vector<entry> shapes;
    textbuf items;
    void clear() {
        shapes.clear();
        items.clear();
    }
};

// The holes a band closed in regions that cross its edges, by where each closed (frontier
// line, then column): their rings, one after another.
struct keptholes {
    struct entry {
        std::uint64_t key;
        std::size_t from, count;
        // The line it closed on, under which its top row lies.
        std::uint32_t line() const { return static_cast<std::uint32_t>(key >> 32); }
    };
    static bool bykey(const entry& a, const entry& b) { return a.key < b.key; }
    std::vector<entry> holes;
    std::vector<point> corners;
    void clear() {
        holes.clear();
        corners.clear();
    }
    void add(std::uint64_t key, std::span<const point> ring) {
        holes.push_back({key, corners.size(), ring.size()});
        corners.insert(corners.end(), ring.begin(), ring.end());
    }
    std::span<const point> ring(const entry& e) const { return {corners.data() + e.from, e.count}; }
    // Those from entry `i` on that closed on `line`, each to f(entry): the entry after them.
    template <class F> std::size_t online(std::size_t i, std::uint32_t line, F f) const {
        assert(i == holes.size() || holes[i].line() >= line);
        for (; i < holes.size() && holes[i].line() == line; ++i) {
            f(holes[i]);
        }
        return i;
    }
};

// Rows `first` on of the bitmap, `count` of them in `bytes`; once traced, the runs that were
// in them (`runs`), the shapes kept and the holes of the others, and where `kept` is true,
// the rows without the shapes and with the holes filled, and how many corners the kept
// shapes other than rectangles and the holes have (`traced`: the work taken off the one
// pass). `done` belongs to the pool.
struct band {
    heaparray<std::uint8_t> bytes; // never zeroed: only the rows a band has are touched
    std::uint32_t first = 0, count = 0;
    std::uint64_t runs = 0, traced = 0;
    bool kept = false;
    bool done = true;
    keptshapes shapes;
    keptholes holes;
    // Holes kept by the bands under this one, already filled in its rows, that close on its
    // lines: its trace takes each into the region round it, as the one pass does.
    keptholes given;
    bool weighed = false; // the band's height was the next one's too
    std::uint8_t* row(std::size_t k, const bandgrid& g) { return bytes.data() + k * g.stride; }
};

// What a thread that traces bands keeps from one to the next: a text buffer (a band's own is
// swapped in while it is traced), the formatter with its table of offsets' texts, and the
// pixels to flip, for a bitmap whose corners lie `edges` pixel edges apart at most. Throws
// nomemory.
struct bandwork {
    bandwork(const settings& s, const design& d, std::uint64_t edges) : text(items, s, d, false) {
        text.reach(edges);
        text.prepare();
    }
    textbuf items;
    padsshapes<textbuf> text;
    std::vector<std::uint8_t> flips;
};

// A part of a large shape's text, formatted on a band's thread into `text`, which has room
// for it: drawing `drawing` of `rings` from `from` to `to`. `done` belongs to the pool.
struct piecejob {
    shape rings;
    std::size_t drawing = 0;
    ringat from{}, to{};
    heaparray<char> text;
    bool done = true;
};

// Traces `b` as said above: afterwards it holds its kept shapes, or kept is false and it is
// as it came. Throws nothing.
void traceband(band& b, const bandgrid& g, bandwork& w) noexcept;

// Threads that trace bands handed to them, and format parts of shapes, oldest first,
// formatting as `set` and `what` say.
class bandpool {
  public:
    // Up to `workers` threads, as many as can be had with what each keeps: perhaps none; at
    // most `most` bands and a part for each thread handed over at once. Throws bad_alloc if
    // the queue cannot be had.
    bandpool(const bandgrid& g, const settings& set, const design& what, unsigned workers,
             std::size_t most);
    ~bandpool();
    bandpool(const bandpool&) = delete;
    bandpool& operator=(const bandpool&) = delete;

    std::size_t size() const { return threads.size(); }
    // `b` goes to the next free thread. It stays out of the caller's hands until await(b).
    // Never throws.
    void submit(band& b);
    void submit(piecejob& p);
    void await(band& b);
    void await(piecejob& p);
    // Whether `b` is traced, without waiting.
    bool ready(band& b);

  private:
    struct task {
        band* b;
        piecejob* p;
    };
    void put(task t, bool& done);
    void wait(const bool& done);
    void loop(bandwork& w);

    bandgrid grid;
    std::mutex m;
    std::condition_variable work, done;
    // What was handed over and not taken yet, oldest at `first`, in a ring.
    std::vector<task> queue;
    std::size_t first = 0, waiting = 0;
    bool stopping = false;
    std::vector<std::unique_ptr<bandwork>> works;
    std::vector<std::thread> threads;
};

// The one pass's shapes with a band's kept ones put among them, to `out`; meanwhile, while
// `probe` is not 0, the corners of its own shapes other than rectangles that span at most
// `probe` rows (with an outline of at most 16 corners for each): the work bands would have
// taken off it. While `pool` is set, a shape of more text than two parts of `partbytes` is
// formatted a part at a time on its threads, a part for each thread at once.
class bandmerge final : public ringsink, partsource {
  public:
    bandmerge(padsshapes<output>& o, std::size_t drawings, std::size_t partbytes)
        : out(o), drawings(drawings), partbytes(std::max<std::size_t>(partbytes, 4096)) {}
    // The parts the output still has are written first.
    ~bandmerge() { out.written(); }
    bandmerge(const bandmerge&) = delete;
    bandmerge& operator=(const bandmerge&) = delete;
    // The rows that come next are those of a band over the edge between two bands under it:
    // `first`, the kept shapes of the upper of those (the lower's go on), and `second`, the
    // band's own. None for either where there is none.
    void use(const keptshapes* first, const keptshapes* second);
    void take(shape rings, std::uint64_t order) override;
    // The kept shapes that closed on the frontier lines up to `line`.
    void through(std::uint32_t line) { pass(std::uint64_t{line + 1ull} << 32); }
    bool drained() const { return older.done() && newer.done() && own.done(); }

    std::uint32_t probe = 0;
    std::uint64_t corners = 0;
    bandpool* pool = nullptr;

  private:
    void pass(std::uint64_t before);
    bool inparts(shape rings);
    std::string_view text(std::size_t drawing, std::size_t part) override;
    void send(std::size_t j);

    // Where a band's kept shapes stand: the next to go out, and its first item.
    struct cursor {
        const keptshapes* kept = nullptr;
        std::size_t next = 0, item = 0;
        bool done() const { return kept == nullptr || next == kept->shapes.size(); }
    };
    void paste(cursor& c);

    padsshapes<output>& out;
    // The two bands of the first set whose lines the rows cross, and the second's band.
    cursor older, newer, own;
    std::size_t drawings;
    // The shape being formatted in parts: where it is cut, the parts (drawing by drawing)
    // and the jobs they go round, as many at once as the pool has threads (`window`); a job
    // for each where the output keeps them.
    std::size_t partbytes;
    shape big;
    std::vector<ringat> cuts;
    std::size_t parts = 0, total = 0, window = 0;
    std::vector<piecejob> jobs;
};

} // namespace rastlin
