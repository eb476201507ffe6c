// Monochrome (1 bit per pixel) Windows 3.0 bitmap reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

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

// Fields missing at the end of a short file stay zero. Throws failure (-3) if a read
// fails with an error rather than at the end of the file.
bmpheaders readheaders(std::FILE* in);

// Throws failure (-1) unless the file is a Windows 3.0 bitmap of one bit per pixel.
void checkheaders(const bmpheaders& hdr);

// Reads past the colour table; stores the derived colour count into biClrUsed. A table
// cut short by the end of the file is no failure here; a read error throws failure (-3).
std::vector<std::uint8_t> readpalette(std::FILE* in, bmpheaders& hdr);

// Bytes per row as the declared file size shares them among the rows.
std::uint32_t getbytewidth(const bmpheaders& hdr);

// Rows in the file; a negative biHeight stores them top row first.
std::uint32_t rowcount(const BITMAPINFOHEADER& bih);
bool topdown(const BITMAPINFOHEADER& bih);

// Pixels per row.
inline std::uint32_t pixelcount(const BITMAPINFOHEADER& bih) {
    return static_cast<std::uint32_t>(bih.biWidth);
}

// Bytes that one row's pixels occupy.
inline std::uint64_t pixelbytes(const BITMAPINFOHEADER& bih) {
    return (std::uint64_t{pixelcount(bih)} + 7) / 8;
}

// Reads one row of bytewidth bytes: its first bmap.size() bytes into bmap, the rest
// read past. Throws failure (-3) if the file ends, or a read fails, first.
void readrow(std::FILE* in, std::span<std::uint8_t> bmap, std::uint32_t bytewidth);

// Reads past n bytes through `scratch`, never seeking, so the reader stays strictly
// sequential; false if the file ends or a read fails first.
bool skipbytes(std::FILE* in, std::uint64_t n, std::span<std::uint8_t> scratch);

// Where data that sits at file offset `at` goes in a 64-byte aligned block: at the same
// offset within 64 bytes, where the kernel copies fastest.
inline std::uint8_t* placed(std::uint8_t* base, std::uint64_t at) {
    return base + at % 64;
}

// A stretch of one row's pixel bytes; `last` when it ends the row.
struct rowpiece {
    std::span<const std::uint8_t> bytes;
    bool last = true;
};

// Delivers the rows in file order through one block of fixed size, whatever the image.
// Rows that fit are read many at a time straight into the block, so a row costs neither a
// system call nor a copy. A longer row comes in pieces of at most one block, each a whole
// number of 64-pixel words but the last, and the bytes past its pixels are read past.
// Each read lands at the same offset within 64 bytes as its data in the file, where the
// kernel copies fastest.
class rowreader {
  public:
    static constexpr std::size_t blocksize = std::size_t{1} << 18;
    static constexpr std::size_t pastsize = std::size_t{1} << 16; // room for padding read past

    // Throws failure (-2) if the block cannot be had.
    rowreader(std::FILE* in, std::uint32_t bytewidth, std::uint64_t need, std::uint32_t rows);

    // The next piece of the current row; a row that fits the block is one piece of its
    // first `need` bytes. Throws failure (-3) if the file ends, or a read fails, first.
    // Valid until the next call.
    rowpiece readpiece();

  private:
    std::FILE* in;
    std::uint32_t bytewidth;
    std::uint64_t need;
    std::uint32_t left; // rows not yet read from the file
    std::size_t batch;  // rows per block; 0 for rows read in pieces
    std::size_t size;   // bytes of the block
    std::unique_ptr<std::uint8_t[]> mem;
    std::uint8_t* base;     // 64-byte aligned within mem
    std::uint8_t* buf;      // where the current fill went
    std::uint64_t at;       // file offset of the next read
    std::size_t have = 0;   // complete rows in the block
    std::size_t next = 0;   // the next of them to deliver
    bool ended = false;     // the last fill came up short
    std::uint64_t done = 0; // pixel bytes of the current long row delivered so far
};

} // namespace rastlin
