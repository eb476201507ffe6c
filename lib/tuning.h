// The constants that exist for speed alone, with what they were measured on and what they
// bought. Measured with bench/run.sh on a shared virtual machine, ext4 on a virtual disk,
// Linux 6.x, 2 and 15 cores (docs/performance.md has the figures).
#pragma once

#include <cstddef>
#include <cstdint>

namespace rastlin::tuning {

// Text buffers handed to the writer thread, and the queue between them: one constant, so
// the queue can never hold fewer buffers than exist. Four kept formatting and writing
// overlapped; more bought nothing.
inline constexpr std::size_t buffers = 4;

// Buffers start on a page and go out exactly full, so every write starts and ends on a
// page of the file: the kernel then copies into whole pages, which measured up to a fifth
// faster than writes that straddle them (0.30 s against 0.26 s for 725 MB).
inline constexpr std::size_t page = 4096;

// The writer thread gathers what is waiting into one write that ends on a multiple of this,
// so the next one starts there too: whole large pages of the file, fewer calls.
inline constexpr std::uint64_t span = std::uint64_t{1} << 18;

// Rows are read into a block placed at the same offset within this many bytes as their data
// in the file, where the kernel's copy to user space is fastest.
inline constexpr std::size_t readalign = 64;

// A shape's corners are written from a table of the texts of the offsets, in pixel edges,
// from the item's first corner up to this many each way, each made once: 1 MiB. On the
// 8192 x 8192 logo (227,108 corners) it took the corners' text from 29 to 17 million
// instructions.
inline constexpr std::int64_t shapeoffsets = std::int64_t{1} << 15;

// A shapes conversion traces bands of rows on up to this many threads of their own, besides
// the one that reads and writes and the writer's, each band of at most `bandbytes`.
inline constexpr unsigned bandthreads = 6;
inline constexpr std::size_t bandbytes = std::size_t{1} << 20;
// The most text a band's kept shapes come to, about: bands are made higher while theirs is
// under a quarter of it and lower while over, so that the bands held at once hold a few MiB
// of text. Twice as much took the noise from 186 to 158 ms and its peak from 23 to 38 MB.
inline constexpr std::size_t bandtext = std::size_t{2} << 20;

} // namespace rastlin::tuning
