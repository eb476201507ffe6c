// RASTLIN's library: a monochrome (1 bit per pixel) Windows 3.0 bitmap in, a PADS
// PowerPCB ASCII design (V2.1, mils; a part in V5.0) out, whose LINES section draws every
// run of set pixels in a pixel row as one open line of two corners.
//
// A conversion reads the bitmap once, from its first byte, through a byte source and
// writes the design once, in order, through a byte sink; its memory is fixed, whatever the
// size of the image. Every function here reports a failure as a fault code and never
// throws; what the output then holds is stated with each. The command line, the browser
// page's glue, the tests and the fuzzers all come in here, and only here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rastlin {

// How a call can fail.
enum class fault : std::uint8_t {
    none,
    notwindows, // not a BMP with a 40-byte info header
    notmono,    // not one plane of one bit per pixel
    nomemory,   // a buffer cannot be had
    shortrows,  // the declared rows hold fewer bytes than the width needs
    readerror,  // the file ends inside a pixel row, or a read fails
    writeerror, // the output does not take what is written, or cannot be cut back
    narrowlevel, // a shapes design with a drawing narrower than the scale (penof < 0)
};

// The four numbers of a conversion, as the command line reads them.
struct settings {
    std::int16_t width = 0;     // the scale: mils per pixel, and the width of every line
    std::int16_t level = 0;     // PADS level of every line
    std::int16_t startXloc = 0; // X, in mils, of the leftmost pixel column
    std::int16_t startYloc = 0; // Y, in mils, of the bottom pixel row
};

// Decimal text to a setting: leading blanks and tabs, one optional sign, digits up to the
// first other character, the value taken modulo 65536 as a signed 16-bit number. Never
// refuses a text: one without digits gives 0.
std::int16_t readsetting(const char* text);

// Where the bitmap comes from.
struct source {
    // Reads up to n bytes into p and returns how many arrived: fewer than n only at the end
    // of the input or when a read failed, which error() then tells. Never throws.
    virtual std::size_t read(std::uint8_t* p, std::size_t n) = 0;
    // Whether a read has failed (rather than found the end).
    virtual bool error() const = 0;

  protected:
    ~source() = default;
};

// Bytes in memory as a source, read in order from the first; it never fails. The bytes
// must outlive it.
class memorysource final : public source {
  public:
    explicit memorysource(std::span<const std::uint8_t> bytes) : bytes(bytes) {}
    std::size_t read(std::uint8_t* p, std::size_t n) override;
    bool error() const override { return false; }

  private:
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

// A stretch of output bytes.
struct piece {
    const char* p;
    std::size_t n;
};

// Where the design goes. The conversion calls it from one thread at a time, but that may
// be a writer thread of its own rather than the caller's.
struct sink {
    // Writes the pieces in order and returns how many bytes reached the output: their sum
    // unless a write failed. Never throws.
    virtual std::size_t write(const piece* v, std::size_t count) = 0;

    enum class cut { done, kept, failed };
    // Takes the output back to its first `size` bytes, all of which it was given, so that
    // the next write goes on from there: done; kept if the output cannot be taken back (a
    // pipe keeps what it was given); failed if that went wrong. Never throws.
    virtual cut cutback(std::uint64_t size) = 0;

    // Whether cutback can take the output back at all: false for one that keeps all it is
    // given (a pipe, a device), which the conversion then gives whole items only, the rest
    // of an item waiting for the next write, so that whatever it keeps ends where an item
    // does. Never throws.
    virtual bool cancut() const { return true; }

    // Writes `p` over the bytes from `at` on, all of which the output was given, leaving
    // where the next write goes as it was: true if done, false if the output cannot (a
    // pipe) or that went wrong. Called only for the part form, once the decal's last byte
    // is written or on its way, and before the part type: it fills in the decal's piece
    // count, or asks with nothing (at 0, p.n 0) whether the output can be written over
    // at all where the count has not reached it yet. Never throws.
    virtual bool rewrite(std::uint64_t at, piece p) {
        (void)at, (void)p;
        return false;
    }

  protected:
    ~sink() = default;
};

// Buffer sizes, in bytes. The defaults are what the program uses and were measured
// fastest; smaller ones cost speed and save memory, and make a small image cross every
// hand-over between buffers and every piece edge of a wide row, which the tests and the
// fuzzers want. A text buffer holds at least 4096 bytes and a read block at least 8 (one
// 64-pixel word); other sizes are rounded to a multiple of those.
struct sizes {
    std::size_t text = std::size_t{1} << 18; // one of the text buffers handed to the writer
    std::size_t read = std::size_t{1} << 18; // the block rows are read into
    // The most a shape trace may hold of the outlines still open (their corners and regions
    // in blocks of 64 KiB, their closed holes in arrays that double); past it the trace
    // fails with nomemory.
    std::size_t outlines = SIZE_MAX;
    // Rows a band holds where a shapes conversion traces bands of rows on threads of their
    // own: with no budget on the outlines, bands of at most 1 MiB and at least two of them,
    // and where the first rows show that bands would take work off the calling thread.
    // 0 traces every row on the calling thread. The design is the same byte for byte.
    std::uint32_t bandrows = 128;
    // Threads that trace bands: 0 for one fewer than the cores, up to 6, and none on fewer
    // than three cores.
    unsigned bandthreads = 0;
};

// The bitmap as a conversion reads it, from its 54 header bytes alone. The pixel rows are
// taken to follow the colour table directly, and their length comes from the declared
// file size, not from the width.
struct layout {
    // What a conversion of this bitmap reports before it reads a row: notwindows, notmono
    // or shortrows (which leaves the prologue); readerror if the headers could not be read;
    // none when the rows are read. After notwindows or notmono the numbers from `colours`
    // on are 0.
    fault problem = fault::none;
    std::uint32_t infosize = 0;   // biSize as read: 40 for the Windows 3.0 header
    std::uint16_t planes = 0;     // biPlanes as read
    std::uint16_t bitcount = 0;   // biBitCount as read
    std::uint32_t colours = 0;    // colour-table entries: biClrUsed, or 2 when it is 0
    std::uint16_t tablebytes = 0; // bytes read past as the colour table: 4 a colour, mod 65536
    std::uint32_t rowstart = 0;   // where the first row begins in the file: 54 + tablebytes
    // Bytes a row: bfSize less the headers and 4 bytes a colour (in 32 bits, so a count of
    // 2^30 deducts nothing), shared evenly among the rows; 0 for no rows, or a bfSize too
    // small for what it deducts. Rows of 0 bytes hold no pixels and always read.
    std::uint32_t rowbytes = 0;
    std::uint32_t rows = 0;        // rows in the file: biHeight, or -biHeight top-down
    std::uint32_t pixels = 0;      // pixels a row: biWidth taken unsigned
    std::uint64_t pixelbytes = 0;  // bytes of a row that hold them; 0 without rows
    bool topdown = false;          // the rows are stored top row first (biHeight < 0)
};

// Reads the bitmap's 54 header bytes from `in` and returns its layout. A file that ends
// early leaves the rest of the fields zero, a field cut in the middle keeping the bytes
// that arrived. Reads nothing more.
layout inspect(source& in);

// A run of set pixels: `length` (at least 1) pixels from `column` of row `row`, rows
// counted from the bottom of the image whichever way the file stores them.
struct run {
    std::uint32_t row;
    std::uint64_t column;
    std::uint64_t length;
};

// Where the items of a conversion with settings `s` lie on the board, in mils: the run of n
// pixels from column d of row h is the line from (x + pitch * d, y + pitch * h), its
// item's XLOC and YLOC, to `pitch * (n - 1) + reach` mils to the right of it, `width` wide.
// Numbers are 64-bit, so they never wrap.
struct placement {
    std::int64_t x, y, pitch, width, reach;
};
constexpr placement placementof(const settings& s) {
    // The added mil gives a run of one pixel a line of its own.
    return {s.startXloc, s.startYloc, s.width, s.width, 1};
}

// Where the runs of a trace go, a batch at a time, in order: bottom row first as numbered
// (top row first for a top-down bitmap, whose rows are numbered from the bottom all the
// same), and left to right within a row. Never throws.
struct runsink {
    virtual void take(const run* v, std::size_t count) = 0;

  protected:
    ~runsink() = default;
};

// One drawing of the runs: every run drawn on `level` with lines `width` mils wide.
struct drawing {
    std::int16_t level = 0;
    std::int16_t width = 0;
};

// Whether `level` is copper in PADS's default numbering: its electrical layers, 1 to 20.
// 21 to 30 are its documentation layers (solder mask, silkscreen, ...).
constexpr bool copperlevel(std::int16_t level) {
    return level >= 1 && level <= 20;
}

// What the design holds besides the settings. Every drawing has the same runs at the same
// places; only level and width differ. The first drawing is the settings' own: on their
// level, as wide as the scale.
struct design {
    enum class form : std::uint8_t {
        // The runs as loose LINES items: each run once per drawing, its items one after
        // another, numbered on across drawings and rows.
        lines,
        // The runs as one part, in the records of format V5.0: a part decal whose pieces
        // are the runs (each run once per drawing, relative to the decal's origin at the
        // bottom-left pixel's position), then one terminal at that origin with a pad
        // stack of size 0 on every level, which adds no copper; a part type of that decal
        // with no pins, and one part of that type placed at the settings' offsets,
        // neither turned nor mirrored. The decal's header states its piece count before
        // the pieces: it is written blank and filled in through sink::rewrite once the
        // decal is written, before the part type, so the part form needs a sink that can
        // rewrite.
        part,
    };
    form shape = form::lines;
    std::span<const drawing> more; // drawings after the settings' own
    std::string_view name;         // the part's name as given; partname() makes it PADS's
    // Drawings on a copper level (copperlevel) as copper: in the lines form COPPER items
    // of COPOPN pieces, in a decal COPOPN pieces. Otherwise, and on every other level,
    // they are 2D lines (LINES items, OPEN pieces), which the format takes for drafting,
    // not copper: what the command of six arguments has always written.
    bool copper = false;
    // What the set pixels become.
    enum class art : std::uint8_t {
        strokes, // the runs, as above
        // Each 4-connected region, as traceshapes hands it over, as one filled copper shape
        // for each drawing: in the lines form a COPPER item (numbered on as the runs' items
        // are) of a COPCLS piece, its outline, and a COPCUT piece a hole; in the part form
        // those pieces in the decal. Corners lie as shapeat() says; every ring repeats its
        // first corner last, as closed pieces in PADS do. Each drawing's pen is penof().
        shapes,
    };
    art drawn = art::strokes;
};

// What a design comes to of `runs` runs, or of `shapes` shapes with `rings` outlines and
// holes in all: its items in the lines form, its decal's pieces in the part form. Each
// run, or each shape (lines form) or ring (part form), once per drawing.
constexpr std::uint64_t itemsof(const design& what, std::uint64_t runs, std::uint64_t shapes,
                                std::uint64_t rings) {
    const std::uint64_t each = what.drawn == design::art::strokes ? runs
                               : what.shape == design::form::part ? rings
                                                                  : shapes;
    return each * (1 + what.more.size());
}

// Whether the design writes its drawing on `level` as copper (COPPER items, COP pieces):
// every filled shape is; strokes are on a copper level where the design says so.
constexpr bool ascopper(const design& d, std::int16_t level) {
    return d.drawn == design::art::shapes || (d.copper && copperlevel(level));
}

// Where a shape's corner on the pixel edges lies on the board, in mils, along X (from
// `startXloc`) or Y (from `startYloc`): pixel d's square, of side the scale, is centred
// where the runs put its centre, so its edges are at x + scale * d - floor(scale / 2) and
// the next, and neighbouring squares share their edges exactly.
constexpr std::int64_t shapeat(std::int64_t start, std::int64_t scale, std::uint64_t edge) {
    const std::int64_t half = scale >= 0 ? scale / 2 : (scale - 1) / 2;
    return start + scale * static_cast<std::int64_t>(edge) - half;
}

// The pen a drawing's shapes are drawn with: PADS draws a closed piece as its fill and its
// outline with the pen centred on it, so the settings' own drawing (as wide as the scale)
// gets no pen and its copper is exactly the pixels' squares, and a drawing of width w
// grows each shape by (w - scale) / 2 all round, as a wider stroke grows a run. A drawing
// narrower than the scale would need a negative pen: convert refuses it (narrowlevel).
constexpr std::int64_t penof(const settings& s, const drawing& d) {
    return std::int64_t{d.width} - s.width;
}

// The name a part gets from `text`: decal, part type and reference alike. Letters go
// upper-case, digits and '_' stay, any other character (of however many UTF-8 bytes)
// becomes '_', and it is cut to the 16 characters of PADS's older limit; with nothing left
// it is "RASTLIN".
std::string partname(std::string_view text);

// Converts the bitmap that `in` delivers into a design written to `out`.
//
// Returns none once the whole design, trailer included, has reached `out`. Otherwise
// returns the first fault, and `out` holds:
//   - nothing, after notwindows, notmono, a readerror in the headers or colour table, or
//     nomemory (every buffer is had before the first byte is written), and after
//     narrowlevel, which is found before anything is read;
//   - in the shapes form, after nomemory once the rows are read (the open outlines
//     outgrew memory or `size.outlines`): the beginning and the items (pieces) of every
//     shape closed by the rows before the one being read, as after readerror;
//   - the beginning, after shortrows: the prologue, and in the part form the decal's
//     header with its piece count blank;
//   - the beginning and the complete items (part form: pieces) of every row before the
//     one that came up short, after readerror: the text of an incomplete row is cut back
//     off, and where `out` keeps it (cut::kept), it keeps items of that row found before
//     the failure, whole ones if it says it cannot cut (cancut);
//   - some prefix of the design, after writeerror, which is returned whenever `out` fails
//     to take a byte that is to stay, fails to cut back, or (part form) fails to rewrite
//     the piece count; the design then ends with the decal's pad stack, as much of it
//     as the output takes, its count blank, and the part type, the part and the trailer
//     are missing.
// Nothing but the trailer follows the rows in the lines form; in the part form the
// decal's terminal and pad stack, the part type and the part follow them, and after a
// failure none of them is there but as just said.
fault convert(source& in, sink& out, const settings& set, const design& what,
              const sizes& size = {});
// The lines form with the settings' drawing alone: the design as the command line of
// six arguments writes it.
fault convert(source& in, sink& out, const settings& set, const sizes& size = {});

// The runs a conversion of `in` writes items for, handed to `out` in the order of the
// items, with the same faults but writeerror. Returns none once every row was traced;
// after a fault `out` has had the runs of every whole row before it, and after readerror
// possibly some of the row that came up short.
fault trace(source& in, runsink& out, const sizes& size = {});

// A corner of a shape's outline, on the grid of pixel edges: column x is the left edge of
// pixel column x (the image's width is its right edge), row y the bottom edge of pixel row y,
// counted from the bottom as runs are.
struct corner {
    std::uint64_t x;
    std::uint32_t y;
    bool operator==(const corner&) const = default;
};

// A 4-connected region of set pixels (pixels that share an edge) as rings of corners along
// the pixels' edges, a corner only where a ring turns. `rings` gives how many of `corners`
// each ring takes, in order: first the outline, then one cutout for each hole. Every ring
// keeps the set pixels on its right as it goes, so the outline runs clockwise and the
// cutouts counter-clockwise as the image is seen (Y up), as pcb-rnd writes a polygon it
// made; each starts at its lowest corner, the leftmost of those, and does not repeat it at
// the end. Where two set pixels meet only at a corner, rings meet at that point and never
// cross there: each turns round its own pixel. Filled even-odd, the rings of all shapes
// cover exactly the set pixels.
struct outline {
    std::span<const corner> corners;
    std::span<const std::uint32_t> rings;
};

// Where the shapes of a trace go, one at a time, each as soon as the row after its top
// row (in file order) has been read and touches it: so in order of that row, and within a
// row in the order of their last corner from the left. For a top-down bitmap "top" is its
// bottom, and so on: the order is that of the file. Holes come in the same order, of the
// row that closes each. The corners are valid during the call only. Never throws.
struct shapesink {
    virtual void take(const outline& s) = 0;

  protected:
    ~shapesink() = default;
};

// The shapes of the set pixels of `in`, handed to `out`, reading the bitmap once and holding
// only the outlines of the shapes still open (and their holes), never the whole image.
// Fails as trace does, and with nomemory when those outlines outgrow the memory there is or
// `size.outlines`. Returns none once every shape was handed out; after a fault `out` has had
// every shape closed by a row read whole (the row after its top row, in file order), and
// nothing of the others.
fault traceshapes(source& in, shapesink& out, const sizes& size = {});

} // namespace rastlin
