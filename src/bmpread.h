// Monochrome (1 bit per pixel) Windows 3.0 bitmap reader: the two header records, the
// format tests, the colour table read past, and then the pixel rows in file order, read
// strictly sequentially from the first byte.
#pragma once

#include "rastlin.h"

#include <cstdint>
#include <memory>
#include <span>

namespace rastlin {

struct BITMAPFILEHEADER {
    std::uint16_t bfType = 0;
    std::uint32_t bfSize = 0;
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::uint32_t bfOffBits = 0;
};

struct BITMAPINFOHEADER {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

struct bmpheaders {
    BITMAPFILEHEADER bfh;
    BITMAPINFOHEADER bih;
};

// Reads the 14 + 40 header bytes. Fields missing at the end of a short file stay zero, and
// one cut in the middle keeps the bytes that arrived. Throws readerror if a read fails.
bmpheaders readheaders(source& in);

// Throws notwindows unless the file is a Windows 3.0 bitmap, then notmono unless it has
// one plane of one bit per pixel.
void checkheaders(const bmpheaders& hdr);

// Stores the colour count into biClrUsed (2 when it is 0) and returns the bytes of the
// colour table as the file is read past it: 4 per colour, modulo 65536.
std::uint16_t palettebytes(bmpheaders& hdr);

// Bytes per row: the declared file size less the headers and the full colour table, shared
// evenly among the rows (0 for no rows, or a size too small to hold the headers).
std::uint32_t getbytewidth(const bmpheaders& hdr);

// Rows in the file; a negative biHeight stores them top row first.
std::uint32_t rowcount(const BITMAPINFOHEADER& bih);
bool topdown(const BITMAPINFOHEADER& bih);

// Pixels per row, biWidth taken unsigned.
inline std::uint32_t pixelcount(const BITMAPINFOHEADER& bih) {
    return static_cast<std::uint32_t>(bih.biWidth);
}

// Bytes that one row's pixels occupy.
inline std::uint64_t pixelbytes(const BITMAPINFOHEADER& bih) {
    return (std::uint64_t{pixelcount(bih)} + 7) / 8;
}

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
    // Rows of `bytewidth` bytes of which the first `pixelbytes` hold pixels (at most
    // bytewidth), `rows` of them, through a block of about `block` bytes. Throws nomemory
    // if the block cannot be had.
    rowreader(source& in, std::uint32_t bytewidth, std::uint64_t pixelbytes, std::uint32_t rows,
              std::size_t block);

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
