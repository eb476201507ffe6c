#include "bands.h"

#include "bmpread.h"
#include "failure.h"
#include "platform.h"
#include "writer.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace rastlin {

namespace {

// Items per band: a band's text is then about one text buffer, so every worker formats
// its next band while the writer writes the current one.
constexpr std::uint64_t budget = 3000;
constexpr std::size_t queued = 4;      // bands waiting per worker
constexpr std::size_t textbuffers = 2; // per worker
constexpr std::size_t pastsize = rowreader::pastsize;
// A band of fewer items than this costs less to format than to hand to a worker, so the
// counter formats it itself: sparse images then run as the serial path does, with the
// reading on a thread of its own.
constexpr std::uint64_t ownband = 400;

struct band {
    const std::uint8_t* first = nullptr;    // the first row's first byte in the band
    const std::uint8_t* rowstart = nullptr; // the first row's byte 0, when rows > 1
    std::uint64_t stride = 0;               // from one row to the next in the block
    std::uint32_t row = 0;                  // file-order index of the first row
    std::uint32_t rows = 0;
    runstate st;            // the first row's state at `first`
    std::uint64_t to = 0;   // where the last row stops, in bytes from its start
    std::uint64_t item = 0; // number of the first item begun in the band
    std::size_t block = 0;
};

struct worker {
    band q[queued];
    std::size_t head = 0, n = 0;
    std::condition_variable cv;
    std::unique_ptr<padswriter> w;
};

class bandrun {
  public:
    bandrun(const bandjob& j, unsigned n) : job(j), nworkers(n), sink(j.out), writer(nullptr) {}
    bandrun(const bandrun&) = delete;
    bandrun& operator=(const bandrun&) = delete;
    ~bandrun() { shut(); }

    // Every buffer and thread; false if a thread cannot be had. Throws std::bad_alloc.
    bool setup();
    void run();

  private:
    enum class end { done, read, write };
    void work(unsigned i);
    void read();
    end countblocks();
    end countwide();
    std::size_t acquire();
    void release(std::size_t b);
    void emit(band b, bool mark, bool own = false);
    void trace(const band& b, padswriter& w);
    void shut() noexcept;

    const bandjob job;
    const unsigned nworkers;
    blockwriter sink; // the workers' writers rely on its thread, so it stops after them
    std::unique_ptr<padswriter> writer;
    std::unique_ptr<worker[]> crew;
    std::vector<std::thread> threads;
    std::thread reader; // rows that fit a block are read ahead on a thread of their own

    std::size_t nblocks = 0;
    std::unique_ptr<std::uint8_t[]> mem;
    std::uint8_t* blocks = nullptr; // 64-byte aligned, nblocks of bandblock + 64
    std::unique_ptr<unsigned[]> refs;
    std::unique_ptr<std::uint8_t[]> past;

    std::mutex m;
    std::condition_variable counter;
    std::condition_variable readercv;
    bool closing = false;
    // Blocks filled by the reader, in turn: bytes wanted and got, and where they went.
    std::unique_ptr<bool[]> filled;
    std::unique_ptr<std::size_t[]> wanted, got;
    std::unique_ptr<std::uint8_t*[]> where;

    std::uint64_t bands = 0;
    std::uint64_t item = 0;
    std::uint64_t at = 0;  // file offset of the next read
    bool rowopen = false;  // bands of a long row went out before it was read to its end
    bool mainopen = false; // the counter's own text has the current turn
};

bool bandrun::setup() {
    try {
        nblocks = nworkers + 3;
        const std::size_t bstride = bandblock + 64;
        mem.reset(new std::uint8_t[nblocks * bstride + 64]);
        blocks = mem.get() + (64 - reinterpret_cast<std::uintptr_t>(mem.get()) % 64) % 64;
        refs.reset(new unsigned[nblocks]());
        filled.reset(new bool[nblocks]());
        wanted.reset(new std::size_t[nblocks]());
        got.reset(new std::size_t[nblocks]());
        where.reset(new std::uint8_t*[nblocks]());
        past.reset(new std::uint8_t[pastsize]);
        writer = std::make_unique<padswriter>(sink, blockwriter::mainlane, job.set, 2);
        crew.reset(new worker[nworkers]);
        for (unsigned i = 0; i < nworkers; ++i) {
            crew[i].w =
                std::make_unique<padswriter>(sink, static_cast<int>(i), job.set, textbuffers);
        }
        threads.reserve(nworkers);
        if (!sink.start()) {
            return false;
        }
        for (unsigned i = 0; i < nworkers; ++i) {
            threads.emplace_back([this, i] { work(i); });
        }
        const long pos = std::ftell(job.in);
        at = pos > 0 ? static_cast<std::uint64_t>(pos) : 0;
        if (job.bytewidth <= bandblock) {
            reader = std::thread([this] { read(); });
        }
        return true;
    } catch (const std::system_error&) {
        // No thread to be had: the serial path needs none. (Memory that cannot be had
        // ends the run as "Not enough memory." before anything is written.)
        return false;
    }
}

void bandrun::shut() noexcept {
    {
        std::lock_guard lk(m);
        closing = true;
    }
    for (unsigned i = 0; crew && i < nworkers; ++i) {
        crew[i].cv.notify_all();
    }
    readercv.notify_all();
    if (reader.joinable()) {
        reader.join();
    }
    for (std::thread& t : threads) {
        t.join();
    }
    threads.clear();
    sink.stop();
}

// Fills the blocks in turn, each with as many whole rows as it holds, until the rows are
// read or the file ends; the counter takes them in the same turn.
void bandrun::read() {
    const std::uint32_t bw = job.bytewidth;
    const std::size_t perblock = std::min<std::size_t>(bandblock / bw, job.rows);
    std::uint32_t i = 0;
    for (std::uint64_t j = 0; i < job.rows; ++j) {
        const std::size_t b = j % nblocks;
        {
            std::unique_lock lk(m);
            readercv.wait(lk, [&] { return closing || (refs[b] == 0 && !filled[b]); });
            if (closing) {
                return;
            }
        }
        std::uint8_t* const data = placed(blocks + b * (bandblock + 64), at);
        const std::size_t want = std::min<std::size_t>(perblock, job.rows - i) * bw;
        const std::size_t n = std::fread(data, 1, want, job.in);
        at += n;
        i += static_cast<std::uint32_t>(n / bw);
        {
            std::lock_guard lk(m);
            filled[b] = true;
            wanted[b] = want;
            got[b] = n;
            where[b] = data;
        }
        counter.notify_one();
        if (n < want) {
            return;
        }
    }
}

void bandrun::work(unsigned i) {
    worker& me = crew[i];
    padswriter& w = *me.w;
    for (;;) {
        band b;
        {
            std::unique_lock lk(m);
            me.cv.wait(lk, [&] { return me.n > 0 || closing; });
            if (me.n == 0) {
                return;
            }
            b = me.q[me.head];
        }
        // Once a write failed, the text would only be discarded.
        if (!sink.failed()) {
            trace(b, w);
        }
        w.endturn();
        {
            std::lock_guard lk(m);
            me.head = (me.head + 1) % queued;
            --me.n;
        }
        release(b.block);
        counter.notify_one();
    }
}

std::size_t bandrun::acquire() {
    std::unique_lock lk(m);
    for (;;) {
        for (std::size_t b = 0; b < nblocks; ++b) {
            if (refs[b] == 0) {
                refs[b] = 1; // the counter's own hold
                return b;
            }
        }
        counter.wait(lk);
    }
}

void bandrun::release(std::size_t b) {
    bool free = false;
    {
        std::lock_guard lk(m);
        free = --refs[b] == 0;
    }
    if (free) {
        readercv.notify_one();
    }
}

void bandrun::trace(const band& b, padswriter& w) {
    w.numberfrom(b.item);
    for (std::uint32_t r = 0; r < b.rows; ++r) {
        const std::uint32_t i = b.row + r;
        const std::uint32_t h = job.flip ? job.rows - 1 - i : i;
        const std::uint64_t from = r == 0 ? b.st.base / 8 : 0;
        const std::uint64_t to = r + 1 == b.rows ? b.to : job.need;
        const std::uint8_t* p = r == 0 ? b.first : b.rowstart + r * b.stride;
        rowtracer t(w, job.pixels, h, r == 0 ? b.st : runstate{});
        t.feed({p, static_cast<std::size_t>(to - from)});
        if (to == job.need) {
            t.finish();
        }
    }
}

void bandrun::emit(band b, bool mark, bool own) {
    if (own) {
        // Into the counter's own text, which the writer takes in the band's turn.
        if (!mainopen) {
            sink.turn(blockwriter::mainlane);
            mainopen = true;
        }
        trace(b, *writer);
        return;
    }
    if (mainopen) {
        writer->endturn();
        mainopen = false;
    }
    const unsigned i = static_cast<unsigned>(bands++ % nworkers);
    worker& wk = crew[i];
    {
        std::unique_lock lk(m);
        counter.wait(lk, [&] { return wk.n < queued; });
        ++refs[b.block];
        wk.q[(wk.head + wk.n) % queued] = b;
        ++wk.n;
    }
    sink.turn(static_cast<int>(i), mark);
    wk.cv.notify_one();
}

// Rows that fit a block come many at a time straight into it, from the reader.
bandrun::end bandrun::countblocks() {
    const std::uint32_t bw = job.bytewidth;
    bool sparse = false;
    for (std::uint32_t i = 0, j = 0; i < job.rows; ++j) {
        if (sink.failed()) {
            return end::write;
        }
        const std::size_t blk = j % nblocks;
        std::uint8_t* data;
        std::size_t want, n;
        {
            std::unique_lock lk(m);
            counter.wait(lk, [&] { return filled[blk]; });
            filled[blk] = false;
            refs[blk] = 1; // the counter's own hold
            data = where[blk];
            want = wanted[blk];
            n = got[blk];
        }
        const auto have = static_cast<std::uint32_t>(n / bw);
        const std::uint64_t blockitem = item;
        if (sparse && have > 0) {
            // After a block of few items, the next is traced at once, without counting;
            // the writer counts its items.
            band whole;
            whole.first = whole.rowstart = data;
            whole.stride = bw;
            whole.row = i;
            whole.rows = have;
            whole.to = job.need;
            whole.item = item;
            whole.block = blk;
            const std::uint64_t before = writer->polycount();
            emit(whole, false, true);
            item += writer->polycount() - before;
            sparse = item - blockitem < ownband;
            release(blk);
            i += have;
            if (n < want) {
                return end::read;
            }
            continue;
        }

        band b;
        b.first = b.rowstart = data;
        b.stride = bw;
        b.row = i;
        b.block = blk;
        b.item = item;
        for (std::uint32_t r = 0; r < have; ++r) {
            const std::uint8_t* row = data + std::size_t{r} * bw;
            runstate st;
            std::uint64_t off = 0;
            for (;;) {
                off += countruns({row + off, static_cast<std::size_t>(job.need - off)}, job.pixels,
                                 st, item, b.item + budget);
                if (off == job.need) {
                    break;
                }
                // A cut inside the row: the rest goes on in the next band.
                b.rows = r + 1 - (b.row - i);
                b.to = off;
                emit(b, false, item - b.item < ownband);
                b = band{};
                b.first = row + off;
                b.rowstart = row;
                b.stride = bw;
                b.row = i + r;
                b.block = blk;
                b.st = st;
                b.item = item;
            }
            if (item >= b.item + budget || r + 1 == have) {
                b.rows = r + 1 - (b.row - i);
                b.to = job.need;
                if (item > b.item || b.st.inrun) {
                    emit(b, false, item - b.item < ownband);
                }
                b = band{};
                b.first = b.rowstart = data + std::size_t{r + 1} * bw;
                b.stride = bw;
                b.row = i + r + 1;
                b.block = blk;
                b.item = item;
            }
        }
        sparse = item - blockitem < ownband;
        release(blk);
        i += have;
        if (n < want) {
            return end::read; // only whole rows went out
        }
    }
    return end::done;
}

// A row longer than a block comes in pieces of one block each; bands of it go out as
// they are counted, and are cut back off the output if the row turns out short.
bandrun::end bandrun::countwide() {
    for (std::uint32_t i = 0; i < job.rows; ++i) {
        runstate st;
        bool marked = false;
        rowopen = false;
        for (std::uint64_t off = 0; off < job.need;) {
            if (sink.failed()) {
                return end::write;
            }
            const std::size_t blk = acquire();
            std::uint8_t* const data = placed(blocks + blk * (bandblock + 64), at);
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(job.need - off, bandblock));
            if (std::fread(data, 1, n, job.in) != n) {
                release(blk);
                return end::read;
            }
            at += n;
            std::size_t pos = 0;
            while (pos < n) {
                band b;
                b.first = data + pos;
                b.row = i;
                b.rows = 1;
                b.block = blk;
                b.st = st;
                b.item = item;
                pos += countruns({data + pos, n - pos}, job.pixels, st, item, b.item + budget);
                b.to = off + pos;
                if (item > b.item || b.st.inrun) {
                    emit(b, !marked);
                    marked = rowopen = true;
                }
            }
            release(blk);
            off += n;
        }
        if (!skipbytes(job.in, job.bytewidth - job.need, {past.get(), pastsize})) {
            return end::read;
        }
        at += job.bytewidth - job.need;
        rowopen = false;
    }
    return end::done;
}

void bandrun::run() {
    padswriter& w = *writer;
    w.writeheader();
    sink.turn(blockwriter::mainlane);
    mainopen = true;
    const end e = job.bytewidth <= bandblock ? countblocks() : countwide();
    {
        std::lock_guard lk(m);
        closing = true;
    }
    readercv.notify_all();
    if (reader.joinable()) {
        reader.join();
    }
    if (e == end::done) {
        if (!mainopen) {
            sink.turn(blockwriter::mainlane);
            mainopen = true;
        }
        w.writetrailer();
    }
    if (mainopen) {
        w.endturn();
        mainopen = false;
    }
    {
        std::lock_guard lk(m);
        closing = true;
    }
    for (unsigned i = 0; i < nworkers; ++i) {
        crew[i].cv.notify_all();
    }
    for (std::thread& t : threads) {
        t.join();
    }
    threads.clear();
    sink.await();
    if (sink.failed()) {
        throw failure{"Error writing file.", -3};
    }
    if (e == end::read) {
        // A long row's items that went out before it turned out short are taken back.
        if (rowopen) {
            (void)platform::truncate(job.out, sink.marked());
        }
        throw failure{"Error reading file.", -3};
    }
    if (std::fflush(job.out) != 0 || std::ferror(job.out)) {
        throw failure{"Error writing file.", -3};
    }
}

} // namespace

bool convertbands(const bandjob& job, unsigned workers) {
    bandrun r(job, std::clamp(workers, 1u, unsigned{blockwriter::mainlane}));
    if (!r.setup()) {
        return false;
    }
    r.run();
    return true;
}

} // namespace rastlin
