// RASTLIN's library: a monochrome (1 bit per pixel) Windows 3.0 bitmap in, a PADS
// PowerPCB ASCII design (V2.1, mils) out, whose LINES section draws every run of set
// pixels in a pixel row as one open line of two corners.
//
// The conversion reads the bitmap once, from its first byte, through a byte source and
// writes the design once, in order, through a byte sink; its memory is fixed, whatever the
// size of the image. The command line, the preview's tests, the browser page's glue and
// the fuzzers all come in here.
#pragma once

#include "failure.h"

#include <cstddef>
#include <cstdint>

namespace rastlin {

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

  protected:
    ~sink() = default;
};

// Buffer sizes, in bytes. The defaults are what the program uses; smaller ones make small
// images cross every hand-over between buffers and every piece edge of a wide row, which
// tests and fuzzers want. A text buffer holds at least 4096 bytes and a read block at
// least 8 (one 64-pixel word); other sizes are rounded to a multiple of those.
struct sizes {
    std::size_t text = std::size_t{1} << 18; // one of the text buffers handed to the writer
    std::size_t read = std::size_t{1} << 18; // the block rows are read into
};

// Converts the bitmap that `in` delivers into a design written to `out`.
//
// Returns once the whole design, trailer included, has reached `out`. Otherwise throws
// failure, with the message and status of the first fault (failure.h), and `out` holds:
//   - nothing, after a fault in the headers or colour table, or nomemory (every buffer is
//     had before the first byte is written);
//   - the prologue, after shortrows;
//   - the prologue and the complete items of every row before the one that came up short,
//     after readerror: the text of an incomplete row is cut back off, and where `out`
//     keeps it (cut::kept), it keeps items of that row found before the failure;
//   - some prefix of the design, after writeerror, which is raised whenever `out` fails to
//     take a byte that is to stay, or fails to cut back.
void convert(source& in, sink& out, const settings& set, const sizes& size = {});

} // namespace rastlin
