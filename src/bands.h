// The parallel path: one pass reads the rows in order and counts their runs, cutting them
// into bands of known first item numbers; workers format the bands, and the writer thread
// writes them strictly in order. The output is the serial path's, byte for byte.
#pragma once

#include "padsout.h"

#include <cstdint>
#include <cstdio>

namespace rastlin {

struct bandjob {
    std::FILE* in = nullptr; // positioned at the first row
    std::FILE* out = nullptr;
    settings set;
    std::uint32_t bytewidth = 0;
    std::uint32_t rows = 0;
    std::uint32_t pixels = 0;
    std::uint64_t need = 0; // pixel bytes of a row, at most bytewidth and more than 0
    bool flip = false;
};

// Input bytes of one block; rows longer than this come in pieces of it.
inline constexpr std::size_t bandblock = std::size_t{1} << 16;

// Converts with `workers` workers (1 to 7). Returns false, having written nothing, if its
// threads cannot be had; then the serial path is to run. Throws std::bad_alloc, having
// written nothing, if its buffers cannot be had. Otherwise writes the
// design and returns true, or throws failure as the serial path would, with the same
// output. Rows longer than bandblock need a regular output file, which can be cut back.
bool convertbands(const bandjob& job, unsigned workers);

} // namespace rastlin
