// Run tracer and PADS PowerPCB ASCII (V2.1, mils) writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

namespace rastlin {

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

// Writes the design text to a stream it borrows, through a large buffer of its own.
// Coordinates and item numbers are 64-bit, so they never wrap. A failed write throws
// failure (-3); whatever is still buffered when the writer is destroyed is written on a
// best-effort basis, so an early end keeps every complete item.
class padswriter {
  public:
    padswriter(std::FILE* out, const settings& s);
    padswriter(const padswriter&) = delete;
    padswriter& operator=(const padswriter&) = delete;
    ~padswriter();

    void writeheader();
    void startline(std::int64_t xloc, std::int64_t yloc);
    void endline(std::int64_t endx);
    void writetrailer();
    // Hands everything to the stream and flushes it; throws failure if any write failed.
    void flush();

    const settings& config() const { return set; }
    std::uint64_t polycount() const { return count; }

  private:
    friend void tracerow(padswriter& w, std::span<const std::uint8_t> bmap, std::uint32_t pixels,
                         std::uint32_t h);
    void begin(std::int64_t xloc, std::int64_t yloc);
    void finish(std::int64_t endx);
    void drain();
    void room();
    void setrow(std::int64_t yloc);

    std::FILE* out;
    settings set;
    std::unique_ptr<char[]> buf;
    std::size_t pos = 0;
    bool failed = false;

    std::uint64_t count = 0;
    itemnumber number;

    // The text after XLOC, which is the same for every item of a row: the YLOC, the piece
    // line and the first corner.
    std::int64_t rowy = 0;
    char rowtext[96] = {};
    std::size_t rowlen = 0;
};

// Writes one item per run of set pixels among the first `pixels` pixels of row h.
// Reads at most bmap.size() bytes; pixels beyond them count as clear.
void tracerow(padswriter& w, std::span<const std::uint8_t> bmap, std::uint32_t pixels,
              std::uint32_t h);

} // namespace rastlin
