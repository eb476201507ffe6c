// Monochrome (1 bit per pixel) Windows 3.0 bitmap reader: the header fields, the layout
// they give (the format tests, the colour table, where and how long the rows are), and
// then the pixel rows in file order, read strictly sequentially from the first byte.
#pragma once

#include "rastlin.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace rastlin {

// The 14-byte BITMAPFILEHEADER and the 40-byte BITMAPINFOHEADER after it, field by field
// as they lie in the file, little-endian and without gaps: the one table of them, which
// the reader reads and the tests' bitmaps are written from.
enum class hf {
    bfType, bfSize, bfReserved1, bfReserved2, bfOffBits,
    biSize, biWidth, biHeight, biPlanes, biBitCount, biCompression, biSizeImage,
    biXPelsPerMeter, biYPelsPerMeter, biClrUsed, biClrImportant,
};

struct headerfield {
    hf id;
    const char* name;
    std::uint8_t at;    // offset in the file
    std::uint8_t width; // bytes
};

inline constexpr headerfield headerfields[] = {
    {hf::bfType, "bfType", 0, 2},
    {hf::bfSize, "bfSize", 2, 4},
    {hf::bfReserved1, "bfReserved1", 6, 2},
    {hf::bfReserved2, "bfReserved2", 8, 2},
    {hf::bfOffBits, "bfOffBits", 10, 4},
    {hf::biSize, "biSize", 14, 4},
    {hf::biWidth, "biWidth", 18, 4},
    {hf::biHeight, "biHeight", 22, 4},
    {hf::biPlanes, "biPlanes", 26, 2},
    {hf::biBitCount, "biBitCount", 28, 2},
    {hf::biCompression, "biCompression", 30, 4},
    {hf::biSizeImage, "biSizeImage", 34, 4},
    {hf::biXPelsPerMeter, "biXPelsPerMeter", 38, 4},
    {hf::biYPelsPerMeter, "biYPelsPerMeter", 42, 4},
    {hf::biClrUsed, "biClrUsed", 46, 4},
    {hf::biClrImportant, "biClrImportant", 50, 4},
};

inline constexpr std::size_t headerbytes = 14 + 40;
using headers = std::array<std::uint8_t, headerbytes>;

constexpr const headerfield& fieldof(hf f) {
    return headerfields[static_cast<int>(f)];
}

// The table is in the order of the names and tiles the 54 bytes exactly.
static_assert([] {
    std::size_t at = 0;
    for (std::size_t i = 0; i < std::size(headerfields); ++i) {
        const headerfield& f = headerfields[i];
        if (static_cast<std::size_t>(f.id) != i || f.at != at) {
            return false;
        }
        at += f.width;
    }
    return at == headerbytes;
}());

// A field's value, unsigned, as the file holds it.
constexpr std::uint32_t headerget(const headers& h, hf id) {
    const headerfield& f = fieldof(id);
    std::uint32_t v = 0;
    for (int i = f.width - 1; i >= 0; --i) {
        v = v << 8 | h[f.at + static_cast<std::size_t>(i)];
    }
    return v;
}

// Stores a field's value, its low bytes as the field is wide: the one packer of the
// headers, which every bitmap the tests, the fuzz seeds and the benchmark make goes
// through.
constexpr void headerput(headers& h, hf id, std::uint32_t v) {
    const headerfield& f = fieldof(id);
    for (std::size_t i = 0; i < f.width; ++i) {
        h[f.at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Reads the 54 header bytes. A file that ends early leaves the rest zero, and a field cut
// in the middle keeps the bytes that arrived. Throws readerror if a read fails.
headers readheaders(source& in);

// What the headers say, with no side effect: the format tests, then the colour table and
// the rows (rastlin.h says what each number is).
layout readlayout(const headers& h);

// A stretch of one row's pixel bytes; `last` when it ends the row.
struct rowpiece {
    std::span<const std::uint8_t> bytes;
    bool last = true;
};

// Delivers the rows through one block of fixed size, whatever the image. Rows that fit are
// read many at a time straight into the block, so a row costs neither a read nor a copy of
// its own. A longer row comes in pieces of at most one block, each a whole number of
// 64-pixel words but the last, and the bytes past its pixels are read past.
class rowreader {
  public:
    // The rows of a layout that passed its tests (rows of at least `pixelbytes` bytes),
    // read from just after the headers through a block of about `block` bytes. Throws
    // nomemory if the block cannot be had.
    rowreader(source& in, const layout& l, std::size_t block);

    // Reads past n bytes. The end of the file is no failure here, only a read error
    // (readerror): what is missing then makes the first row come up short.
    void skip(std::uint64_t n);

    // The next piece of the current row; a row that fits the block is one piece of its
    // first `pixelbytes` bytes. Valid until the next call. Throws readerror if the file
    // ends, or a read fails, first.
    rowpiece readpiece();

  private:
    std::size_t fill(std::uint8_t* p, std::size_t n);
    void readall(std::uint8_t* p, std::size_t n);

    source& in;
    std::uint32_t bytewidth;
    std::uint64_t usedbytes; // bytes of a row that hold its pixels
    std::uint32_t left;      // rows not yet read from the file
    std::size_t batch;       // rows per block; 0 for rows read in pieces
    std::size_t size;        // bytes of the block
    std::size_t past;        // room behind the block for padding read past
    std::unique_ptr<std::uint8_t[]> mem;
    std::uint8_t* aligned;  // the block's start, aligned within mem
    std::uint8_t* buf;      // where the current fill went
    std::uint64_t at = 0;   // bytes of the file read so far
    std::size_t have = 0;   // complete rows in the block
    std::size_t next = 0;   // the next of them to deliver
    bool ended = false;     // the last fill came up short
    std::uint64_t done = 0; // pixel bytes of the current long row delivered so far
};

} // namespace rastlin
