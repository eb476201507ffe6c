#include "bmpread.h"

#include "tuning.h"

#include <algorithm>
#include <array>
#include <new>

namespace rastlin {

namespace {

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// Reads what the file holds; only an error, not its end, is a failure.
std::size_t readsome(source& in, std::uint8_t* p, std::size_t n) {
    const std::size_t got = in.read(p, n);
    if (got != n && in.error()) {
        throw failure{fault::readerror};
    }
    return got;
}

constexpr std::size_t headerbytes = 14 + 40;

} // namespace

bmpheaders readheaders(source& in) {
    // Zero-filled first, so a file that ends early leaves the rest of the fields zero and a
    // field cut in the middle keeps the bytes that arrived.
    std::array<std::uint8_t, 14> f{};
    std::array<std::uint8_t, 40> i{};
    if (readsome(in, f.data(), f.size()) == f.size()) {
        readsome(in, i.data(), i.size());
    }

    bmpheaders hdr;
    hdr.bfh.bfType = le16(&f[0]);
    hdr.bfh.bfSize = le32(&f[2]);
    hdr.bfh.bfReserved1 = le16(&f[6]);
    hdr.bfh.bfReserved2 = le16(&f[8]);
    hdr.bfh.bfOffBits = le32(&f[10]);

    hdr.bih.biSize = le32(&i[0]);
    hdr.bih.biWidth = static_cast<std::int32_t>(le32(&i[4]));
    hdr.bih.biHeight = static_cast<std::int32_t>(le32(&i[8]));
    hdr.bih.biPlanes = le16(&i[12]);
    hdr.bih.biBitCount = le16(&i[14]);
    hdr.bih.biCompression = le32(&i[16]);
    hdr.bih.biSizeImage = le32(&i[20]);
    hdr.bih.biXPelsPerMeter = static_cast<std::int32_t>(le32(&i[24]));
    hdr.bih.biYPelsPerMeter = static_cast<std::int32_t>(le32(&i[28]));
    hdr.bih.biClrUsed = le32(&i[32]);
    hdr.bih.biClrImportant = le32(&i[36]);
    return hdr;
}

void checkheaders(const bmpheaders& hdr) {
    constexpr std::uint16_t bm = 'B' | 'M' << 8;
    if (hdr.bfh.bfType != bm || hdr.bih.biSize != 40) {
        throw failure{fault::notwindows};
    }
    if (hdr.bih.biPlanes != 1 || hdr.bih.biBitCount != 1) {
        throw failure{fault::notmono};
    }
}

std::uint16_t palettebytes(bmpheaders& hdr) {
    if (hdr.bih.biClrUsed == 0) {
        hdr.bih.biClrUsed = std::uint32_t{1} << hdr.bih.biBitCount;
    }
    // Taken modulo 65536, as the format's 16-bit readers did.
    return static_cast<std::uint16_t>(4 * hdr.bih.biClrUsed);
}

std::uint32_t rowcount(const BITMAPINFOHEADER& bih) {
    const auto h = static_cast<std::uint32_t>(bih.biHeight);
    return bih.biHeight < 0 ? 0 - h : h;
}

bool topdown(const BITMAPINFOHEADER& bih) {
    return bih.biHeight < 0;
}

std::uint32_t getbytewidth(const bmpheaders& hdr) {
    const std::uint32_t rows = rowcount(hdr.bih);
    // In 32 bits, as the format's readers computed it: a count of 2^30 deducts nothing.
    const std::uint32_t headers = 4 * hdr.bih.biClrUsed + headerbytes;
    if (rows == 0 || hdr.bfh.bfSize < headers) {
        return 0;
    }
    return (hdr.bfh.bfSize - headers) / rows;
}

rowreader::rowreader(source& src, std::uint32_t bw, std::uint64_t pb, std::uint32_t rows,
                     std::size_t block)
    : in(src), bytewidth(bw), usedbytes(pb), left(rows), at(headerbytes) {
    // Pieces of a long row must be whole 64-pixel words.
    block = std::max<std::size_t>(block, 8) / 8 * 8;
    batch =
        bytewidth == 0 || bytewidth > block ? 0 : std::min<std::size_t>(block / bytewidth, rows);
    size = batch > 0 ? batch * bytewidth : block;
    past = std::min<std::size_t>(block, std::size_t{1} << 16);
    mem.reset(new (std::nothrow) std::uint8_t[size + past + 2 * tuning::readalign]);
    if (!mem) {
        throw failure{fault::nomemory};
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
        throw failure{fault::readerror};
    }
}

void rowreader::skip(std::uint64_t n) {
    std::uint8_t* const scratch = aligned;
    const std::size_t room = size + past;
    while (n > 0) {
        const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, room));
        if (fill(scratch, k) != k) {
            if (in.error()) {
                throw failure{fault::readerror};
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
            throw failure{fault::readerror};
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
            throw failure{fault::readerror};
        }
    }
    return {{buf + next++ * bytewidth, static_cast<std::size_t>(usedbytes)}, true};
}

} // namespace rastlin
