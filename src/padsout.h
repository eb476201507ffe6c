// Run tracer and PADS PowerPCB ASCII (V2.1, mils) writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

namespace rastlin {

struct settings {
    std::int16_t width = 0; // mils per pixel, and the width of every line
    std::int16_t level = 0;
    std::int16_t startXloc = 0; // X of the leftmost column
    std::int16_t startYloc = 0; // Y of the bottom row
};

// Writes the design text to a stream it borrows. Coordinates and item numbers are
// 64-bit, so they never wrap. A failed write throws failure (-3); whatever is still
// buffered when the writer is destroyed is flushed on a best-effort basis.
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
    // Hands everything to the stream; throws failure if any write failed.
    void flush();

    const settings& config() const { return set; }
    std::uint64_t polycount() const { return count; }

private:
    std::FILE* out;
    settings set;
    std::uint64_t count = 0;
    bool failed = false;
};

// Writes one item per run of set pixels among the first `pixels` pixels of row h.
// Reads at most bmap.size() bytes; pixels beyond them count as clear.
void tracerow(padswriter& w, std::span<const std::uint8_t> bmap, std::uint32_t pixels,
              std::uint32_t h);

} // namespace rastlin
