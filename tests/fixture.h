// Helpers shared by the tests: bitmaps built in memory, scratch folders, whole files.
#pragma once

#include "bmpread.h"
#include "designtext.h"
#include "platform.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fixture {

using rastlin::hf;

// Sets a header field of the bitmap file `f`, through the reader's own table of them.
inline void set(std::string& f, hf field, std::uint32_t v) {
    // Works on a copy of at most the file's own length, so a file cut off inside its headers keeps
    // its size, and whatever part of the field lies past its end is dropped.
    rastlin::headers h{};
    std::copy_n(f.begin(), std::min(f.size(), h.size()), h.begin());
    rastlin::headerput(h, field, v);
    std::copy_n(h.begin(), std::min(f.size(), h.size()), f.begin());
}

// Pixel rows as text, '#' set and anything else clear, in file order; every row is
// padded to a multiple of 4 bytes. Two palette entries, bfSize correct.
inline std::string rowbytes(const std::string& row, std::size_t stride) {
    // The row must fit in the stride's 8 * stride pixels. A '#' at x = 10 sets 0x80 >> 2 = 0x20 in
    // byte 1; the padding stays zero.
    std::string b(stride, '\0');
    for (std::size_t x = 0; x < row.size(); ++x) {
        if (row[x] == '#') {
            b[x / 8] = static_cast<char>(b[x / 8] | 0x80 >> (x % 8));
        }
    }
    return b;
}

inline std::string bmp(std::int32_t width, std::int32_t height, const std::string& pixeldata,
                       std::uint32_t palette = 2) {
    rastlin::headers h{};
    const std::size_t size = h.size() + 4 * palette + pixeldata.size();
    // Stored low byte first, so the file begins with the letters BM.
    rastlin::headerput(h, hf::bfType, 'B' | 'M' << 8);
    rastlin::headerput(h, hf::bfSize, static_cast<std::uint32_t>(size));
    rastlin::headerput(h, hf::bfOffBits, static_cast<std::uint32_t>(h.size() + 4 * palette));
    rastlin::headerput(h, hf::biSize, 40);
    rastlin::headerput(h, hf::biWidth, static_cast<std::uint32_t>(width));
    rastlin::headerput(h, hf::biHeight, static_cast<std::uint32_t>(height));
    rastlin::headerput(h, hf::biPlanes, 1);
    rastlin::headerput(h, hf::biBitCount, 1);
    // Zero stands for the full palette of a 1-bit image, two entries; other counts are written
    // out.
    rastlin::headerput(h, hf::biClrUsed, palette == 2 ? 0 : palette);
    std::string f(h.begin(), h.end());
    for (std::uint32_t i = 0; i < palette; ++i) {
        // The length is given because the literal ends in a zero byte, at which a plain C string
        // would stop after three. Entry 0, for clear pixels, is white and the others black.
        f += i == 0 ? std::string("\xff\xff\xff\0", 4) : std::string(4, '\0');
    }
    return f + pixeldata;
}

// The first row sets the width, and the others should match it. Strides round up to 32 pixels:
// width 32 gives 4 bytes, width 33 gives 8. A negative height marks the rows as running from the
// top down.
inline std::string bmp(const std::vector<std::string>& rows, bool topdown = false) {
    const std::size_t width = rows.empty() ? 0 : rows[0].size();
    const std::size_t stride = (width + 31) / 32 * 4;
    std::string data;
    for (const auto& r : rows) {
        data += rowbytes(r, stride);
    }
    const auto h = static_cast<std::int32_t>(rows.size());
    return bmp(static_cast<std::int32_t>(width), topdown ? -h : h, data);
}

// A file that cannot be opened reads as empty.
inline std::string readfile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

inline void writefile(const std::filesystem::path& p, const std::string& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << data;
}

// A fresh folder per test, removed afterwards.
struct scratch {
    std::filesystem::path dir;
    scratch() {
        std::string t = (std::filesystem::temp_directory_path() / "rastlin-XXXXXX").string();
        // mkdtemp writes the folder's unique name over the X's, so it needs a string it may
        // change.
        dir = ::mkdtemp(t.data());
    }
    ~scratch() {
        std::error_code ec;
        // A test may have taken away its folder's permissions, and without them the contents could
        // not be removed. The error codes keep the destructor from throwing.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return dir / name; }
};

using rastlin::platform::file;

// A stream holding `data`, positioned at its start.
inline std::FILE* memfile(const std::string& data) {
    // The temporary file disappears when the caller closes the stream.
    std::FILE* f = std::tmpfile();
    std::fwrite(data.data(), 1, data.size(), f);
    std::rewind(f);
    return f;
}

// Returns the whole file wherever the stream stood, flushing first so that buffered writes are
// included, and leaves the stream at its end.
inline std::string slurp(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        s.append(buf, n);
    }
    return s;
}

} // namespace fixture
