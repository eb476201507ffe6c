#include "bmpread.h"

#include "failure.h"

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
void readsome(std::FILE* in, std::uint8_t* p, std::size_t n) {
    if (std::fread(p, 1, n, in) != n && std::ferror(in)) {
        throw failure{"Error reading file.", -3};
    }
}

// Reads exactly n bytes; whether the file ends or a read fails, the row is short.
void readall(std::FILE* in, std::uint8_t* p, std::size_t n) {
    if (std::fread(p, 1, n, in) != n) {
        throw failure{"Error reading file.", -3};
    }
}

void readpast(std::FILE* in, std::uint64_t n, std::span<std::uint8_t> scratch) {
    if (!skipbytes(in, n, scratch)) {
        throw failure{"Error reading file.", -3};
    }
}

} // namespace

bmpheaders readheaders(std::FILE* in) {
    // Zero-filled first, so a file that ends early leaves the rest of the fields zero
    // and a field cut in the middle keeps the bytes that arrived.
    std::array<std::uint8_t, 14> f{};
    std::array<std::uint8_t, 40> i{};
    readsome(in, f.data(), f.size());
    readsome(in, i.data(), i.size());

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
        throw failure{"Not Windows 3.0 format!", -1};
    }
    if (hdr.bih.biPlanes != 1 || hdr.bih.biBitCount != 1) {
        throw failure{"Not a black and white (1 bit per pixel) image!", -1};
    }
}

std::vector<std::uint8_t> readpalette(std::FILE* in, bmpheaders& hdr) {
    if (hdr.bih.biClrUsed == 0) {
        hdr.bih.biClrUsed = std::uint32_t{1} << hdr.bih.biBitCount;
    }
    // The table's size is taken modulo 65536, as the format's 16-bit readers did.
    const auto size = static_cast<std::uint16_t>(4 * hdr.bih.biClrUsed);
    std::vector<std::uint8_t> cmap;
    try {
        cmap.resize(size);
    } catch (const std::bad_alloc&) {
        throw failure{"Not enough memory.", -2};
    }
    readsome(in, cmap.data(), cmap.size());
    return cmap;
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
    const std::uint32_t headers = 4 * hdr.bih.biClrUsed + 54;
    if (rows == 0 || hdr.bfh.bfSize < headers) {
        return 0;
    }
    return (hdr.bfh.bfSize - headers) / rows;
}

void readrow(std::FILE* in, std::span<std::uint8_t> bmap, std::uint32_t bytewidth) {
    readall(in, bmap.data(), bmap.size());
    std::array<std::uint8_t, 4096> scratch;
    readpast(in, bytewidth - bmap.size(), scratch);
}

bool skipbytes(std::FILE* in, std::uint64_t n, std::span<std::uint8_t> scratch) {
    while (n > 0) {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, scratch.size()));
        if (std::fread(scratch.data(), 1, k, in) != k) {
            return false;
        }
        n -= k;
    }
    return true;
}

rowreader::rowreader(std::FILE* f, std::uint32_t bw, std::uint64_t n, std::uint32_t rows)
    : in(f), bytewidth(bw), need(n), left(rows) {
    batch = bytewidth == 0 || bytewidth > blocksize
                ? 0
                : std::min<std::size_t>(blocksize / bytewidth, rows);
    size = batch > 0 ? batch * bytewidth : blocksize;
    // Long rows read their padding past the piece, into room of its own.
    mem.reset(new (std::nothrow) std::uint8_t[size + 128 + (batch > 0 ? 0 : pastsize)]);
    if (!mem) {
        throw failure{"Not enough memory.", -2};
    }
    base = mem.get() + (64 - reinterpret_cast<std::uintptr_t>(mem.get()) % 64) % 64;
    const long pos = std::ftell(in);
    at = pos > 0 ? static_cast<std::uint64_t>(pos) : 0;
    buf = placed(base, at);
}

rowpiece rowreader::readpiece() {
    if (batch == 0) {
        // Pieces are whole blocks, which hold whole 64-pixel words.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(need - done, size));
        buf = placed(base, at);
        readall(in, buf, n);
        at += n;
        done += n;
        const bool last = done == need;
        if (last) {
            readpast(in, bytewidth - need, {base + size + 64, pastsize});
            at += bytewidth - need;
            done = 0;
        }
        return {{buf, n}, last};
    }
    if (next == have) {
        if (ended) {
            throw failure{"Error reading file.", -3};
        }
        // Never more than the rows that remain: bytes after the last row stay unread.
        const std::size_t want = std::min<std::size_t>(batch, left) * bytewidth;
        buf = placed(base, at);
        const std::size_t got = std::fread(buf, 1, want, in);
        at += got;
        ended = got < want;
        have = got / bytewidth;
        left -= static_cast<std::uint32_t>(have);
        next = 0;
        if (have == 0) {
            throw failure{"Error reading file.", -3};
        }
    }
    return {{buf + next++ * bytewidth, static_cast<std::size_t>(need)}, true};
}

} // namespace rastlin
