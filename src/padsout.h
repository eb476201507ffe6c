// Run tracer and PADS PowerPCB ASCII (V2.1, mils) writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

namespace rastlin {

class blockwriter;

struct settings {
    std::int16_t width = 0; // mils per pixel, and the width of every line
    std::int16_t level = 0;
    std::int16_t startXloc = 0; // X of the leftmost column
    std::int16_t startYloc = 0; // Y of the bottom row
};

// The item number as text, at least 8 digits, zero-filled, advanced in place so that
// numbering costs no formatting.
struct itemnumber {
    explicit itemnumber(std::uint64_t n = 0);
    void advance();
    char text[24] = {}; // left-aligned; only the first `digits` count
    std::size_t digits = 0;
};

// Writes the design text to a stream it borrows, through large buffers of its own.
// Coordinates and item numbers are 64-bit, so they never wrap. A failed write throws
// failure (-3); whatever is still buffered when the writer is destroyed is written on a
// best-effort basis, unless a write failed.
//
// With a blockwriter, full buffers go to its thread, started once the first buffer is
// full (so small designs never start it), while the next one fills. Without a thread the
// writer writes for itself.
class padswriter {
  public:
    // Throws std::bad_alloc if its buffers cannot be had.
    padswriter(std::FILE* out, const settings& s, blockwriter* sink = nullptr,
               std::size_t buffers = 4);
    // A parallel worker's writer: every buffer goes to `sink` on `lane`, whose thread
    // runs already; it never throws, and discards its text once a write failed.
    padswriter(blockwriter& sink, int lane, const settings& s, std::size_t buffers);
    padswriter(const padswriter&) = delete;
    padswriter& operator=(const padswriter&) = delete;
    ~padswriter();

    void writeheader();
    void startline(std::int64_t xloc, std::int64_t yloc);
    void endline(std::int64_t endx);
    void writetrailer();
    // Hands everything to the stream and flushes it; throws failure if any write failed.
    void flush();

    // Remembers where the output stands, so that a row that turns out incomplete can be
    // taken back: its text is dropped from the buffer, and what of it was already written
    // is cut off a regular file again. (A pipe keeps what it was given.) If a write
    // failed, rollback throws that failure, which then is the one to report.
    void mark() { marked = drained + pos; }
    void rollback();

    // The parallel path: item numbers go on from `n`; endturn() hands over the text so
    // far as the end of the lane's turn.
    void numberfrom(std::uint64_t n) { number = itemnumber{n}; }
    void endturn();

    const settings& config() const { return set; }
    std::uint64_t polycount() const { return count; }

  private:
    friend class rowtracer;
    void begin(std::int64_t xloc, std::int64_t yloc);
    void finish(std::int64_t endx);
    void drain(bool full);
    void handover(bool last, std::size_t n);
    void room();
    void setrow(std::int64_t yloc);

    std::FILE* out;
    settings set;
    blockwriter* sink;
    int lane;
    bool worker = false;
    bool started = false; // the sink's thread runs, and this writer has its turn
    std::size_t nbuf;
    std::unique_ptr<char[]> bufs;
    char* base; // the first buffer, on a page boundary
    char* buf;
    std::uint64_t blocks = 0; // buffers handed over
    std::size_t pos = 0;
    bool failed = false;
    std::uint64_t drained = 0; // bytes handed to the stream or the sink
    std::uint64_t marked = 0;

    std::uint64_t count = 0;
    itemnumber number;

    // The text after XLOC, which is the same for every item of a row: the YLOC, the piece
    // line and the first corner.
    std::int64_t rowy = 0;
    char rowtext[96] = {};
    std::size_t rowlen = 0;
};

// Where a row's tracing stands between two pieces: the column of the next piece, and
// the run open there and where it began.
struct runstate {
    std::uint64_t base = 0;
    bool inrun = false;
    std::uint64_t dsave = 0;
};

// Traces one row handed over in pieces, carrying an open run from one piece into the
// next, so that a row of any width needs no more than one piece in memory.
class rowtracer {
  public:
    rowtracer(padswriter& w, std::uint32_t pixels, std::uint32_t h, const runstate& from = {});

    // The row's next bytes. Every piece but the last must be a whole number of 64-pixel
    // words (8 bytes); pixels past the first `pixels` are ignored.
    void feed(std::span<const std::uint8_t> bytes);

    // Ends the row, closing a run that reaches its last pixel read.
    void finish();

  private:
    padswriter& w;
    std::uint64_t pixels;
    std::int64_t y;
    std::uint64_t base = 0; // column of the next piece's first pixel
    bool inrun = false;
    std::uint64_t dsave = 0; // column where the open run began
};

// Counts the items a rowtracer fed `bytes` from state `st` would start, adding them to
// `items`, and moves `st` past what it counted. Stops early at the first whole word after
// which `items` reaches `limit` and pixels remain, so that the rest can go elsewhere;
// returns the bytes counted, a multiple of 8 when it stops early.
std::size_t countruns(std::span<const std::uint8_t> bytes, std::uint32_t pixels, runstate& st,
                      std::uint64_t& items, std::uint64_t limit);

// Writes one item per run of set pixels among the first `pixels` pixels of row h.
// Reads at most bmap.size() bytes; pixels beyond them count as clear.
void tracerow(padswriter& w, std::span<const std::uint8_t> bmap, std::uint32_t pixels,
              std::uint32_t h);

} // namespace rastlin
