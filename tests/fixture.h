// Helpers shared by the tests: bitmaps built in memory, scratch folders, whole files.
#pragma once

#include "platform.h"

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

// Header field offsets in the file.
constexpr std::size_t bfSize = 2, biSize = 14, biWidth = 18, biHeight = 22, biPlanes = 26,
                      biBitCount = 28, biClrUsed = 46;

inline void put16(std::string& f, std::size_t at, std::uint16_t v) {
    f[at] = static_cast<char>(v & 0xff);
    f[at + 1] = static_cast<char>(v >> 8);
}

inline void put32(std::string& f, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        f[at + i] = static_cast<char>(v >> (8 * i) & 0xff);
    }
}

// Pixel rows as text, '#' set and anything else clear, in file order; every row is
// padded to a multiple of 4 bytes. Two palette entries, bfSize correct.
inline std::string rowbytes(const std::string& row, std::size_t stride) {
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
    std::string f(54, '\0');
    f[0] = 'B';
    f[1] = 'M';
    put32(f, 10, 54 + 4 * palette);
    put32(f, biSize, 40);
    put32(f, biWidth, static_cast<std::uint32_t>(width));
    put32(f, biHeight, static_cast<std::uint32_t>(height));
    put16(f, biPlanes, 1);
    put16(f, biBitCount, 1);
    put32(f, biClrUsed, palette == 2 ? 0 : palette);
    for (std::uint32_t i = 0; i < palette; ++i) {
        f += i == 0 ? std::string("\xff\xff\xff\0", 4) : std::string(4, '\0');
    }
    f += pixeldata;
    put32(f, bfSize, static_cast<std::uint32_t>(f.size()));
    return f;
}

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
        dir = ::mkdtemp(t.data());
    }
    ~scratch() {
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return dir / name; }
};

using rastlin::platform::file;

// A stream holding `data`, positioned at its start.
inline std::FILE* memfile(const std::string& data) {
    std::FILE* f = std::tmpfile();
    std::fwrite(data.data(), 1, data.size(), f);
    std::rewind(f);
    return f;
}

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

const std::string prologue = "!PADS-POWERPCB-V2.1-MILS! DESIGN DATABASE ASCII FILE 1.0\n"
                             "*LINES*      LINES ITEMS\n"
                             "\n"
                             "*REMARK*  NAME  TYPE  XLOC YLOC PIECES TEXT\n"
                             "*REMARK*  PIECETYPE  CORNERS WIDTH LEVEL PINNUM\n"
                             "*REMARK*  XLOC YLOC BEGINANGLE DELTAANGLE\n"
                             "*REMARK*  XLOC YLOC ORI  LEVEL  HEIGHT WIDTH  MIRRORED\n"
                             "\n";
const std::string trailer = "\n*END*     OF ASCII OUTPUT FILE\n\n";

} // namespace fixture
