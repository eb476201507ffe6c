#include "padsout.h"

#include "failure.h"
#include "platform.h"
#include "writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <new>

namespace rastlin {

namespace {

const failure writeerror{"Error writing file.", -3};

// Text is gathered in blocks of this size; the slack behind it takes one whole item
// plus the fixed-size copies below, so an item is checked for room once.
constexpr std::size_t blocksize = std::size_t{1} << 18;
constexpr std::size_t slack = 512;

constexpr char prologue[] = "!PADS-POWERPCB-V2.1-MILS! DESIGN DATABASE ASCII FILE 1.0\n"
                            "*LINES*      LINES ITEMS\n"
                            "\n"
                            "*REMARK*  NAME  TYPE  XLOC YLOC PIECES TEXT\n"
                            "*REMARK*  PIECETYPE  CORNERS WIDTH LEVEL PINNUM\n"
                            "*REMARK*  XLOC YLOC BEGINANGLE DELTAANGLE\n"
                            "*REMARK*  XLOC YLOC ORI  LEVEL  HEIGHT WIDTH  MIRRORED\n"
                            "\n";
constexpr char trailer[] = "\n*END*     OF ASCII OUTPUT FILE\n\n";

template <std::size_t N> char* put(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

// Decimal text of v, two digits at a time: numbers are most of what is formatted.
constexpr auto pairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[2 * i] = static_cast<char>('0' + i / 10);
        t[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

constexpr auto powers = [] {
    std::array<std::uint64_t, 20> t{};
    t[0] = 1;
    for (std::size_t i = 1; i < t.size(); ++i) {
        t[i] = t[i - 1] * 10;
    }
    return t;
}();

char* put(char* p, std::int64_t v) {
    auto u = static_cast<std::uint64_t>(v);
    if (v < 0) {
        *p++ = '-';
        u = 0 - u;
    }
    std::size_t n = 1;
    while (n < powers.size() && u >= powers[n]) {
        ++n;
    }
    char* const end = p + n;
    char* q = end;
    for (; u >= 100; u /= 100) {
        q -= 2;
        std::memcpy(q, &pairs[2 * (u % 100)], 2);
    }
    if (u >= 10) {
        std::memcpy(q - 2, &pairs[2 * u], 2);
    } else {
        q[-1] = static_cast<char>('0' + u);
    }
    return end;
}

} // namespace

itemnumber::itemnumber(std::uint64_t n) {
    char* e = std::to_chars(text, text + sizeof text, n).ptr;
    digits = static_cast<std::size_t>(e - text);
    if (digits < 8) {
        std::memmove(text + 8 - digits, text, digits);
        std::memset(text, '0', 8 - digits);
        digits = 8;
    }
}

void itemnumber::advance() {
    std::size_t i = digits;
    while (i > 0 && text[i - 1] == '9') {
        text[--i] = '0';
    }
    if (i > 0) {
        ++text[i - 1];
    } else { // 99...9 became 00...0: one digit more
        text[0] = '1';
        text[digits++] = '0';
    }
}

namespace {
// Each buffer starts on a page and is handed over exactly full, so that every write
// starts and ends on a page of the file: the kernel copies into whole pages then, which
// measured up to a fifth faster than writes that straddle them.
constexpr std::size_t page = 4096;
constexpr std::size_t stride = blocksize + (slack + page - 1) / page * page;

char* pagealigned(char* p) {
    return p + (page - reinterpret_cast<std::uintptr_t>(p) % page) % page;
}
} // namespace

padswriter::padswriter(std::FILE* o, const settings& s, blockwriter* k, std::size_t n)
    : out(o), set(s), sink(k), lane(blockwriter::mainlane), nbuf(k ? n : 1),
      bufs(new char[nbuf * stride + page]), base(pagealigned(bufs.get())), buf(base) {
    setrow(0);
}

padswriter::padswriter(blockwriter& k, int l, const settings& s, std::size_t n)
    : out(nullptr), set(s), sink(&k), lane(l), worker(true), started(true), nbuf(n),
      bufs(new char[nbuf * stride + page]), base(pagealigned(bufs.get())), buf(base) {
    setrow(0);
}

padswriter::~padswriter() {
    if (worker) {
        return;
    }
    if (started) {
        sink->await(); // the blocks before this text first
        failed = failed || sink->failed();
    }
    if (!failed && pos > 0) {
        (void)std::fwrite(buf, 1, pos, out);
    }
}

void padswriter::drain(bool full) {
    if (failed) {
        throw writeerror; // nothing more is written after a failed write
    }
    if (pos == 0) {
        return;
    }
    // The thread pays only for text that fills more than one buffer.
    if (sink && !started && full) {
        bool ok = false;
        try {
            ok = sink->start();
        } catch (const std::bad_alloc&) {
            // Nothing is written yet, and nothing will be: the output stays empty.
            failed = true;
            throw;
        }
        if (ok) {
            started = true;
            sink->turn(lane);
        } else {
            sink = nullptr;
        }
    }
    // A full buffer goes out as exactly one block; the item that overflowed it moves on.
    const std::size_t n = full ? blocksize : pos;
    if (started) {
        handover(false, n);
        return;
    }
    if (std::fwrite(buf, 1, n, out) != n) {
        failed = true;
        throw writeerror;
    }
    drained += n;
    pos -= n;
    std::memmove(buf, buf + n, pos);
}

void padswriter::handover(bool last, std::size_t n) {
    sink->put(lane, buf, n, last);
    drained += n;
    char* const from = buf + n;
    const std::size_t rest = pos - n;
    ++blocks;
    buf = base + blocks % nbuf * stride;
    if (blocks >= nbuf) {
        sink->reclaim(lane, blocks - nbuf + 1);
    }
    // The writer only reads the block just handed over, so its tail can be read too.
    std::memcpy(buf, from, rest);
    pos = rest;
    if (!worker && sink->failed()) {
        failed = true;
        throw writeerror;
    }
}

void padswriter::endturn() {
    handover(true, pos);
}

void padswriter::room() {
    if (pos >= blocksize) {
        drain(true);
    }
}

void padswriter::setrow(std::int64_t yloc) {
    rowy = yloc;
    char* p = rowtext;
    p = put(p, "    ");
    p = put(p, yloc);
    p = put(p, "   1\nOPEN   2   ");
    p = put(p, set.width);
    p = put(p, "  ");
    p = put(p, set.level);
    p = put(p, "\n0      0\n");
    rowlen = static_cast<std::size_t>(p - rowtext);
}

void padswriter::writeheader() {
    count = 0;
    number = itemnumber{};
    room();
    pos = static_cast<std::size_t>(put(buf + pos, prologue) - buf);
}

void padswriter::startline(std::int64_t xloc, std::int64_t yloc) {
    begin(xloc, yloc);
}

void padswriter::endline(std::int64_t endx) {
    finish(endx);
}

// The tracer's path to the same two steps, inlined into its loop.
inline void padswriter::begin(std::int64_t xloc, std::int64_t yloc) {
    room();
    if (yloc != rowy) {
        setrow(yloc);
    }
    char* p = put(buf + pos, "QXPOLY");
    std::memcpy(p, number.text, sizeof number.text); // fixed size: its digits count
    p = put(p + number.digits, "          LINES    ");
    p = put(p, xloc);
    std::memcpy(p, rowtext, sizeof rowtext);
    pos = static_cast<std::size_t>(p + rowlen - buf);

    ++count;
    number.advance();
}

inline void padswriter::finish(std::int64_t endx) {
    room();
    char* p = put(buf + pos, endx);
    p = put(p, "     0\n");
    pos = static_cast<std::size_t>(p - buf);
}

void padswriter::writetrailer() {
    room();
    pos = static_cast<std::size_t>(put(buf + pos, trailer) - buf);
}

void padswriter::rollback() {
    if (marked >= drained) {
        pos = static_cast<std::size_t>(marked - drained);
        return;
    }
    pos = 0;
    if (started) {
        sink->await(); // a write that failed before the cut is what is reported
        failed = failed || sink->failed();
    }
    if (failed) {
        throw writeerror;
    }
    if (platform::truncate(out, marked)) {
        drained = marked;
        if (started) {
            sink->cut(marked);
        }
    }
}

void padswriter::flush() {
    drain(false);
    if (started) {
        sink->await();
        if (sink->failed()) {
            failed = true;
            throw writeerror;
        }
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        failed = true;
        throw writeerror;
    }
}

namespace {

// The row's bytes as 64-pixel words, leftmost pixel in the most significant bit.
struct rowwords {
    std::span<const std::uint8_t> bytes;

    std::size_t full() const { return bytes.size() / 8; }

    // Word k as stored, which is enough to compare with all clear or all set.
    std::uint64_t raw(std::size_t k) const {
        std::uint64_t v;
        std::memcpy(&v, bytes.data() + k * 8, 8);
        return v;
    }

    // Whether the four whole words from k are all clear, or all set.
    bool allclear(std::size_t k) const {
        return (raw(k) | raw(k + 1) | raw(k + 2) | raw(k + 3)) == 0;
    }
    bool allset(std::size_t k) const {
        return (raw(k) & raw(k + 1) & raw(k + 2) & raw(k + 3)) == ~std::uint64_t{0};
    }

    // Word k in pixel order; bytes past the row read as clear.
    std::uint64_t word(std::size_t k) const {
        if (k < full()) {
            const std::uint64_t v = raw(k);
            if constexpr (std::endian::native == std::endian::little) {
                return __builtin_bswap64(v);
            }
            return v;
        }
        std::uint64_t v = 0;
        for (std::size_t i = k * 8; i < bytes.size(); ++i) {
            v |= std::uint64_t{bytes[i]} << (56 - 8 * (i - k * 8));
        }
        return v;
    }
};

// Scans the first `end` pixels of a piece for edges: a run starts or ends wherever a pixel
// differs from the one on its left, and with the previous pixel shifted in from the left
// those are the set bits of v ^ (v >> 1). `visit(k, edges)` takes word k's edges (leftmost
// pixel in the top bit), keeps `inrun` up to date, and says whether the scan may stop
// after that word. Stretches all clear outside a run, all set inside one, have no edges
// and are passed four words at a time. Returns the words scanned if it stopped early with
// pixels left, else 0.
template <class Visit>
std::size_t scanedges(std::span<const std::uint8_t> bytes, std::uint64_t end, bool& inrun,
                      Visit visit) {
    const rowwords row{bytes};
    const std::size_t words = static_cast<std::size_t>((end + 63) / 64);
    // Whole words before the last one, which alone holds padding bits to mask off.
    const std::size_t plain = std::min(row.full(), words - 1);
    for (std::size_t k = 0; k < words; ++k) {
        std::uint64_t v = row.word(k);
        if (k == words - 1 && end % 64 != 0) {
            v &= ~std::uint64_t{0} << (64 - end % 64);
        }
        // At a word's start, the previous pixel is set exactly when a run is open.
        const std::uint64_t edges = v ^ (v >> 1 | (inrun ? std::uint64_t{1} << 63 : 0));
        const bool stop = visit(k, edges);
        while (k + 5 <= plain && (inrun ? row.allset(k + 1) : row.allclear(k + 1))) {
            k += 4;
        }
        if (stop && k + 1 < words) {
            return k + 1;
        }
    }
    return 0;
}

} // namespace

rowtracer::rowtracer(padswriter& wr, std::uint32_t n, std::uint32_t h, const runstate& from)
    : w(wr), pixels(n), y(wr.set.startYloc + std::int64_t{wr.set.width} * h), base(from.base),
      inrun(from.inrun), dsave(from.dsave) {}

void rowtracer::feed(std::span<const std::uint8_t> bytes) {
    const std::uint64_t start = base;
    base += std::uint64_t{bytes.size()} * 8;
    if (start >= pixels) {
        return;
    }
    const std::uint64_t end =
        std::min<std::uint64_t>(pixels - start, std::uint64_t{bytes.size()} * 8);
    const settings& s = w.set;
    const std::int64_t width = s.width;
    // Kept in locals, which the text written through char pointers cannot alias.
    bool run = inrun;
    std::uint64_t from = dsave;
    scanedges(bytes, end, run, [&](std::size_t k, std::uint64_t edges) {
        while (edges != 0) {
            const auto at = static_cast<unsigned>(std::countl_zero(edges));
            edges ^= std::uint64_t{1} << 63 >> at;
            const std::uint64_t d = start + std::uint64_t{k} * 64 + at;
            if (run) {
                w.finish(static_cast<std::int64_t>(d - from - 1) * width + 1);
            } else {
                w.begin(s.startXloc + width * static_cast<std::int64_t>(d), y);
                from = d;
            }
            run = !run;
        }
        return false;
    });
    inrun = run;
    dsave = from;
}

void rowtracer::finish() {
    if (inrun) {
        const std::uint64_t end = std::min(pixels, base);
        w.finish(static_cast<std::int64_t>(end - dsave - 1) * w.set.width + 1);
        inrun = false;
    }
}

std::size_t countruns(std::span<const std::uint8_t> bytes, std::uint32_t pixels, runstate& st,
                      std::uint64_t& items, std::uint64_t limit) {
    const std::uint64_t start = st.base;
    st.base += std::uint64_t{bytes.size()} * 8;
    if (start >= pixels) {
        return bytes.size();
    }
    const std::uint64_t end =
        std::min<std::uint64_t>(pixels - start, std::uint64_t{bytes.size()} * 8);
    // The same edges as rowtracer::feed finds, only counted: every other edge starts a run.
    const std::size_t stopped =
        scanedges(bytes, end, st.inrun, [&](std::size_t k, std::uint64_t edges) {
            if (edges != 0) {
                const auto e = static_cast<unsigned>(std::popcount(edges));
                items += st.inrun ? e / 2 : (e + 1) / 2;
                if ((e & 1) != 0) {
                    st.inrun = !st.inrun;
                }
                if (st.inrun) { // the last edge started the open run
                    st.dsave = start + std::uint64_t{k} * 64 + 63 -
                               static_cast<unsigned>(std::countr_zero(edges));
                }
            }
            return items >= limit;
        });
    if (stopped == 0) {
        return bytes.size();
    }
    st.base = start + std::uint64_t{stopped} * 64;
    return stopped * 8;
}

void tracerow(padswriter& w, std::span<const std::uint8_t> bmap, std::uint32_t pixels,
              std::uint32_t h) {
    rowtracer t(w, pixels, h);
    t.feed(bmap);
    t.finish();
}

} // namespace rastlin
