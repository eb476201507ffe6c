#include "bmpread.h"

#include "fail.h"
#include "tuning.h"

#include <algorithm>
#include <cassert>
#include <new>

namespace rastlin {

namespace {

// Reads what the file holds; only an error, not its end, is a failure.
std::size_t readsome(source& in, std::uint8_t* p, std::size_t n) {
    const std::size_t got = in.read(p, n);
    if (got != n && in.error()) {
        fail(fault::readerror);
    }
    return got;
}

} // namespace

headers readheaders(source& in) {
    // Zero-filled first, so a file that ends early leaves the rest of the fields zero and a
    // field cut in the middle keeps the bytes that arrived. The info header is asked for
    // only once the file header is whole, as two records are.
    headers h{};
    if (readsome(in, h.data(), 14) == 14) {
        readsome(in, h.data() + 14, 40);
    }
    return h;
}

layout readlayout(const headers& h) {
    layout l;
    l.infosize = headerget(h, hf::biSize);
    l.planes = static_cast<std::uint16_t>(headerget(h, hf::biPlanes));
    l.bitcount = static_cast<std::uint16_t>(headerget(h, hf::biBitCount));
    constexpr std::uint32_t bm = 'B' | 'M' << 8;
    if (headerget(h, hf::bfType) != bm || l.infosize != 40) {
        l.problem = fault::notwindows;
        return l;
    }
    if (l.planes != 1 || l.bitcount != 1) {
        l.problem = fault::notmono;
        return l;
    }
    const std::uint32_t used = headerget(h, hf::biClrUsed);
    l.colours = used != 0 ? used : std::uint32_t{1} << l.bitcount;
    // Taken modulo 65536, as the format's 16-bit readers did.
    l.tablebytes = static_cast<std::uint16_t>(4 * l.colours);
    l.rowstart = headerbytes + l.tablebytes;

    const auto height = static_cast<std::int32_t>(headerget(h, hf::biHeight));
    l.topdown = height < 0;
    l.rows = l.topdown ? 0 - static_cast<std::uint32_t>(height) : static_cast<std::uint32_t>(height);
    l.pixels = headerget(h, hf::biWidth);
    l.pixelbytes = l.rows == 0 ? 0 : (std::uint64_t{l.pixels} + 7) / 8;
    // In 32 bits, as the format's readers computed it: a count of 2^30 deducts nothing.
    const std::uint32_t deducted = 4 * l.colours + headerbytes;
    const std::uint32_t size = headerget(h, hf::bfSize);
    l.rowbytes = l.rows == 0 || size < deducted ? 0 : (size - deducted) / l.rows;
    if (l.pixelbytes > l.rowbytes) {
        l.problem = fault::shortrows;
    }
    return l;
}

layout inspect(source& in) {
    try {
        return readlayout(readheaders(in));
    } catch (const failed& f) {
        layout l;
        l.problem = f.why;
        return l;
    }
}

rowreader::rowreader(source& src, const layout& l, std::size_t block)
    : in(src), bytewidth(l.rowbytes), usedbytes(std::min<std::uint64_t>(l.pixelbytes, l.rowbytes)),
      left(l.rows), at(headerbytes) {
    // Pieces of a long row must be whole 64-pixel words.
    block = std::max<std::size_t>(block, 8) / 8 * 8;
    batch =
        bytewidth == 0 || bytewidth > block ? 0 : std::min<std::size_t>(block / bytewidth, left);
    size = batch > 0 ? batch * bytewidth : block;
    past = std::min<std::size_t>(block, std::size_t{1} << 16);
    mem.reset(new (std::nothrow) std::uint8_t[size + past + 2 * tuning::readalign]);
    if (!mem) {
        fail(fault::nomemory);
    }
    const auto a = reinterpret_cast<std::uintptr_t>(mem.get()) % tuning::readalign;
    aligned = mem.get() + (tuning::readalign - a) % tuning::readalign;
    buf = aligned;
}

std::size_t rowreader::fill(std::uint8_t* p, std::size_t n) {
    const std::size_t got = in.read(p, n);
    at += got;
    return got;
}

// Reads exactly n bytes; whether the file ends or a read fails, the row is short.
void rowreader::readall(std::uint8_t* p, std::size_t n) {
    if (fill(p, n) != n) {
        fail(fault::readerror);
    }
}

void rowreader::skip(std::uint64_t n) {
    std::uint8_t* const scratch = aligned;
    const std::size_t room = size + past;
    while (n > 0) {
        const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, room));
        if (fill(scratch, k) != k) {
            if (in.error()) {
                fail(fault::readerror);
            }
            return;
        }
        n -= k;
    }
}

rowpiece rowreader::readpiece() {
    if (batch == 0) {
        // Each piece lands where its data sit within the file's alignment.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(usedbytes - done, size));
        buf = aligned + at % tuning::readalign;
        readall(buf, n);
        done += n;
        const bool last = done == usedbytes;
        // The tracer takes every piece but a row's last as whole 64-pixel words.
        assert(last || n % 8 == 0);
        if (last) {
            std::uint8_t* const scratch = aligned + size + tuning::readalign;
            for (std::uint64_t rest = bytewidth - usedbytes; rest > 0;) {
                const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(rest, past));
                readall(scratch, k);
                rest -= k;
            }
            done = 0;
        }
        return {{buf, n}, last};
    }
    if (next == have) {
        if (ended) {
            fail(fault::readerror);
        }
        // Never more than the rows that remain: bytes after the last row stay unread.
        const std::size_t want = std::min<std::size_t>(batch, left) * bytewidth;
        buf = aligned + at % tuning::readalign;
        const std::size_t got = fill(buf, want);
        ended = got < want;
        have = got / bytewidth;
        left -= static_cast<std::uint32_t>(have);
        next = 0;
        if (have == 0) {
            fail(fault::readerror);
        }
    }
    assert(next < have && have <= batch && buf + have * bytewidth <= aligned + size + tuning::readalign);
    return {{buf + next++ * bytewidth, static_cast<std::size_t>(usedbytes)}, true};
}

} // namespace rastlin
