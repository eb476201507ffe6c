// The bitmap written: trimmed to its set pixels, turned clockwise and mirrored, packed
// into the page's 1-bit BMP (colour 0 white and colour 1 black, so that the drawn pixels
// look dark in any viewer, bottom row first, its size exact); or a plain threshold
// packed straight from the luminance, in one pass.
#include "bmpread.h"
#include "prepstages.h"

#include <algorithm>

namespace rastlin::prep {

bool bbox(const std::uint8_t* set, std::uint32_t w, std::uint32_t h, rect& out) {
    const std::size_t n = std::size_t{w} * h;
    const std::uint8_t* first = std::find(set, set + n, 1);
    if (first == set + n || w == 0) {
        return false;
    }
    std::size_t last = n - 1;
    while (set[last] != 1) {
        --last;
    }
    const auto top = static_cast<std::uint32_t>((first - set) / w);
    const auto bottom = static_cast<std::uint32_t>(last / w);
    std::uint32_t left = w;
    std::uint32_t right = 0;
    for (std::uint32_t y = top; y <= bottom; ++y) {
        const std::uint8_t* row = set + std::size_t{y} * w;
        const std::uint8_t* a = std::find(row, row + w, 1);
        if (a == row + w) {
            continue;
        }
        left = std::min(left, static_cast<std::uint32_t>(a - row));
        std::uint32_t b = w - 1;
        while (row[b] != 1) {
            --b;
        }
        right = std::max(right, b);
    }
    out = {left, top, right - left + 1, bottom - top + 1};
    return true;
}

// Where the pixel (x, y) of the rectangle r (relative to its corner) goes: column
// ax + bx * x + cx * y and row ay + by * x + cy * y of the W x H result. The matrix is
// orthogonal, so its transpose takes a result pixel back.
framemap placemap(const rect& r, int rotate, bool mirror, std::uint32_t& W, std::uint32_t& H) {
    const bool turned = rotate == 90 || rotate == 270;
    W = turned ? r.h : r.w;
    H = turned ? r.w : r.h;
    const std::int64_t w = r.w;
    const std::int64_t h = r.h;
    framemap m{r.x, r.y, r.w, r.h, 0, 1, 0, 0, 0, 1};
    switch (rotate) {
    case 90:
        m.ax = h - 1, m.bx = 0, m.cx = -1, m.ay = 0, m.by = 1, m.cy = 0;
        break;
    case 180:
        m.ax = w - 1, m.bx = -1, m.cx = 0, m.ay = h - 1, m.by = 0, m.cy = -1;
        break;
    case 270:
        m.ax = 0, m.bx = 0, m.cx = 1, m.ay = w - 1, m.by = -1, m.cy = 0;
        break;
    default:
        break;
    }
    if (mirror) {
        m.ax = std::int64_t{W} - 1 - m.ax;
        m.bx = -m.bx;
        m.cx = -m.cx;
    }
    return m;
}

std::vector<std::uint8_t> blankmono(std::uint32_t w, std::uint32_t h, double mils,
                                    std::size_t& start, std::size_t& stride) {
    stride = (std::size_t{w} + 31) / 32 * 4;
    constexpr std::uint8_t palette[] = {255, 255, 255, 0, 0, 0, 0, 0};
    start = headerbytes + sizeof palette;
    std::vector<std::uint8_t> bytes(start + stride * h);
    // Pixels a metre, as the resolution fields hold them; 0 when unknown.
    const auto ppm = mils > 0 ? static_cast<std::uint32_t>(jsround(1e6 / 25.4 / mils)) : 0;
    headers head{};
    const auto size = static_cast<std::uint32_t>(bytes.size());
    const std::pair<hf, std::uint32_t> fields[] = {
        {hf::bfType, 0x4d42}, {hf::bfSize, size}, {hf::bfOffBits, static_cast<std::uint32_t>(start)},
        {hf::biSize, 40}, {hf::biWidth, w}, {hf::biHeight, h}, {hf::biPlanes, 1},
        {hf::biBitCount, 1}, {hf::biSizeImage, static_cast<std::uint32_t>(stride * h)},
        {hf::biXPelsPerMeter, ppm}, {hf::biYPelsPerMeter, ppm}, {hf::biClrUsed, 2},
        {hf::biClrImportant, 2},
    };
    for (const auto& [id, v] : fields) {
        headerput(head, id, v);
    }
    std::copy(head.begin(), head.end(), bytes.begin());
    std::copy(std::begin(palette), std::end(palette), bytes.begin() + headerbytes);
    return bytes;
}

std::vector<std::uint8_t> placebmp(const std::uint8_t* set, std::uint32_t w, const rect& r,
                                   int rotate, bool mirror, double mils) {
    std::uint32_t W = 0;
    std::uint32_t H = 0;
    const framemap m = placemap(r, rotate, mirror, W, H);
    std::size_t start = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> out = blankmono(W, H, mils, start, stride);
    std::uint8_t* bits = out.data() + start;
    for (std::uint32_t y = 0; y < r.h; ++y) {
        const std::uint8_t* row = set + std::size_t{r.y + y} * w + r.x;
        std::int64_t X = m.ax + m.cx * y;
        std::int64_t Y = m.ay + m.cy * y;
        for (std::uint32_t x = 0; x < r.w; ++x, X += m.bx, Y += m.by) {
            if (row[x]) {
                bits[static_cast<std::size_t>(H - 1 - Y) * stride + static_cast<std::size_t>(X >> 3)] |=
                    static_cast<std::uint8_t>(0x80 >> (X & 7));
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> thresholdbmp(const picture& in, const threshold& t, double mils) {
    std::size_t start = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> out = blankmono(in.width, in.height, mils, start, stride);
    // table[(alpha >> 7) << 8 | lum]: whether the pixel is set.
    std::uint8_t table[512];
    for (int v = 0; v < 256; ++v) {
        table[256 + v] = plainset(t, static_cast<std::uint8_t>(v), 255);
        table[v] = plainset(t, static_cast<std::uint8_t>(v), 0);
    }
    const std::uint32_t w = in.width;
    for (std::uint32_t y = 0; y < in.height; ++y) {
        std::uint8_t* row = out.data() + start + std::size_t{in.height - 1 - y} * stride;
        const std::uint8_t* lum = in.lum.data() + std::size_t{y} * w;
        const std::uint8_t* alpha = in.alpha.data() + std::size_t{y} * w;
        std::uint32_t x = 0;
        for (; x + 8 <= w; x += 8) {
            unsigned b = 0;
            for (unsigned k = 0; k < 8; ++k) {
                b = b << 1 | table[(alpha[x + k] >> 7) << 8 | lum[x + k]];
            }
            row[x >> 3] = static_cast<std::uint8_t>(b);
        }
        for (; x < w; ++x) {
            if (table[(alpha[x] >> 7) << 8 | lum[x]]) {
                row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
            }
        }
    }
    return out;
}

} // namespace rastlin::prep
