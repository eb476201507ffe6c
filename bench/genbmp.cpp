// Writes benchmark bitmaps: genbmp KIND WIDTH HEIGHT FILE
// KIND: dither (random-dithered gradient), logo (shapes and block text), ring (one thin
// ring), checker (every other pixel set). Rows are made and written one at a time.
// genbmp wide WIDTH BYTES FILE: one row WIDTH pixels wide (4294967295 for a width of -1)
// whose file holds only its first BYTES bytes of pixels, as a hole: for memory figures.
#include "bmpread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using rastlin::hf;

// The headers of a bitmap of w pixels by h rows of `stride` bytes, two colours, declaring
// `size` bytes in all, through the reader's own table of the fields.
rastlin::headers headersof(std::uint32_t w, std::uint32_t h, std::uint32_t size) {
    rastlin::headers head{};
    rastlin::headerput(head, hf::bfType, 'B' | 'M' << 8);
    rastlin::headerput(head, hf::bfSize, size);
    rastlin::headerput(head, hf::bfOffBits, 62);
    rastlin::headerput(head, hf::biSize, 40);
    rastlin::headerput(head, hf::biWidth, w);
    rastlin::headerput(head, hf::biHeight, h);
    rastlin::headerput(head, hf::biPlanes, 1);
    rastlin::headerput(head, hf::biBitCount, 1);
    return head;
}

// The headers and the colour table: white, then black.
void writehead(std::FILE* f, const rastlin::headers& head) {
    std::fwrite(head.data(), 1, head.size(), f);
    std::fwrite("\xff\xff\xff\0\0\0\0\0", 1, 8, f);
}

struct rng {
    std::uint64_t s = 0x9e3779b97f4a7c15ULL;
    std::uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

// 5 x 7 block letters for the logo's text.
const char* glyph(char c) {
    switch (c) {
    case 'P':
        return "####.#...######.#....#....#....#....";
    case 'C':
        return ".#####....#....#....#....#.....####";
    case 'B':
        return "####.#...######.#...##...##...#####.";
    case 'R':
        return "####.#...######.#.#..#..#.#...##...#";
    default:
        return "###################################";
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: genbmp dither|logo|ring|checker|framed WIDTH HEIGHT FILE\n");
        return 2;
    }
    const std::string kind = argv[1];
    const std::uint32_t w = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const std::uint32_t h = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    std::FILE* f = std::fopen(argv[4], "wb");
    if (!f) {
        std::perror(argv[4]);
        return 1;
    }
    if (kind == "wide") {
        const std::uint64_t stride = (std::uint64_t{w} + 31) / 32 * 4;
        writehead(f, headersof(w, 1,
                               static_cast<std::uint32_t>(
                                   std::min<std::uint64_t>(62 + stride, 0xffffffff))));
        const bool ok = std::fflush(f) == 0 && ::ftruncate(::fileno(f), 62 + off_t{h}) == 0;
        return std::fclose(f) == 0 && ok ? 0 : 1;
    }
    const std::uint32_t stride = (w + 31) / 32 * 4;
    writehead(f, headersof(w, h, static_cast<std::uint32_t>(62 + std::uint64_t{stride} * h)));

    std::vector<std::uint8_t> row(stride);
    rng r;
    const double cx = w / 2.0, cy = h / 2.0, radius = 0.4 * std::min(w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        std::fill(row.begin(), row.end(), 0);
        auto set = [&](std::uint32_t x) { row[x / 8] |= 0x80 >> (x % 8); };
        if (kind == "checker") {
            for (std::uint32_t x = y % 2; x < w; x += 2) {
                set(x);
            }
        } else if (kind == "framed") {
            // A one-pixel frame round noise that touches it: one region open to the last row.
            for (std::uint32_t x = 0; x < w; x += 64) {
                const std::uint64_t bits = r.next();
                for (std::uint32_t b = 0; b < 64 && x + b < w; ++b) {
                    if (y == 0 || y == h - 1 || x + b == 0 || x + b == w - 1 || (bits >> b & 1)) {
                        set(x + b);
                    }
                }
            }
        } else if (kind == "dither") {
            // Intensity grows to the right and wobbles with the row.
            const double wobble = 0.1 * std::sin(y * 0.01);
            for (std::uint32_t x = 0; x < w; ++x) {
                const double p = std::clamp(static_cast<double>(x) / w + wobble, 0.0, 1.0);
                if ((r.next() >> 11) * 0x1.0p-53 < p) {
                    set(x);
                }
            }
        } else if (kind == "ring") {
            // Thin ring, 3 pixels thick: solve for the x range on this row.
            const double dy = y + 0.5 - cy;
            const double outer = radius * radius - dy * dy;
            const double inner = (radius - 3) * (radius - 3) - dy * dy;
            if (outer > 0) {
                const double xo = std::sqrt(outer);
                const double xi = inner > 0 ? std::sqrt(inner) : 0;
                for (int side : {-1, 1}) {
                    const double a = cx + side * xi, b = cx + side * xo;
                    const auto lo = static_cast<std::uint32_t>(std::max(0.0, std::min(a, b)));
                    const auto hi = static_cast<std::uint32_t>(std::min<double>(w, std::max(a, b)));
                    for (std::uint32_t x = lo; x < hi; ++x) {
                        set(x);
                    }
                }
            }
        } else if (kind == "logo") {
            const double s = std::min(w, h) / 8192.0;
            for (std::uint32_t x = 0; x < w; ++x) {
                const double dx = x - 0.3 * w, dy = y - 0.6 * h;
                const double d2 = dx * dx + dy * dy;
                bool on = d2 < std::pow(1400 * s, 2) && d2 > std::pow(1000 * s, 2); // ring
                on |= d2 < std::pow(400 * s, 2);                                    // dot
                on |= x > 0.6 * w && x < 0.9 * w && y > 0.5 * h && y < 0.8 * h &&
                      !(x > 0.63 * w && x < 0.87 * w && y > 0.53 * h && y < 0.77 * h); // frame
                on |= (x + y) % static_cast<std::uint32_t>(300 * s + 1) < 60 * s && y < 0.3 * h &&
                      x > 0.1 * w && x < 0.9 * w; // hatching
                // Block text "PCB" along the bottom third.
                const double tx = (x - 0.1 * w) / (90 * s), ty = (0.45 * h - y) / (90 * s);
                if (tx >= 0 && ty >= 0 && ty < 7 && tx < 4 * 6 * 3) {
                    const int letter = static_cast<int>(tx) / 6, gx = static_cast<int>(tx) % 6;
                    if (gx < 5) {
                        on |= glyph("PCBR"[letter % 4])[static_cast<int>(ty) * 5 + gx] == '#';
                    }
                }
                if (on) {
                    set(x);
                }
            }
        } else {
            std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
            return 2;
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
