#include "files.h"

#include "platform.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace rastlin {

namespace {

// On ext4 and XFS, reserving space ahead of the writes (fallocate, keeping the size)
// spares the file system part of its delayed-allocation bookkeeping: about a tenth of the
// writing time (bench/run.sh, docs/performance.md). Only files past the first reservation
// pay for reserving and trimming; tmpfs measured slower with it, so there it is off.
constexpr std::uint64_t reserveahead = std::uint64_t{8} << 20;

} // namespace

std::string_view filesource::peek(std::size_t n) {
    assert(n <= ahead && heldn == 0 && !failed);
    const platform::got g = platform::readbytes(f, held, n);
    heldn = g.n;
    failed = g.failed;
    return {held, heldn};
}

std::size_t filesource::read(std::uint8_t* p, std::size_t n) {
    const std::size_t early = std::min(n, heldn - given);
    std::memcpy(p, held + given, early);
    given += early;
    if (early == n || failed) {
        return early;
    }
    const platform::got g = platform::readbytes(f, p + early, n - early);
    failed = g.failed;
    return early + g.n;
}

filesink::filesink(std::FILE* file)
    : f(file), reserve(platform::preallocates(file)), cuttable(platform::cuttable(file)) {}

std::size_t filesink::write(const piece* v, std::size_t count) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        n += v[i].n;
    }
    // Files smaller than one reservation never pay for reserving and trimming.
    if (reserve && written >= reserveahead && written + n > reserved) {
        reserved = std::max(reserved, written);
        platform::preallocate(f, reserved, reserveahead);
        reserved += reserveahead;
    }
    const std::size_t wrote = platform::writepieces(f, v, count);
    written += wrote;
    if (wrote != n) {
        nospace = platform::writefull();
    }
    return wrote;
}

sink::cut filesink::cutback(std::uint64_t size) {
    if (!cuttable) {
        return cut::kept;
    }
    if (!platform::truncate(f, size)) {
        return cut::failed;
    }
    written = size;
    return cut::done;
}

bool filesink::rewrite(std::uint64_t at, piece p) {
    return at + p.n <= written && platform::writeat(f, at, p);
}

void filesink::finish() {
    if (reserved > 0) {
        platform::trim(f);
        reserved = 0;
    }
}

} // namespace rastlin
