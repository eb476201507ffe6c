// Image files built in memory for the tests: PNG, JPEG and 24-bit BMP by stb_image_write,
// GIF by a small writer of its own (stb writes none), each from pixel rows as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace images {

// Rows as text, top row first: '#' black, '.' white, ' ' transparent, a digit d the grey
// 28 * d; `channels` as stb_image_write takes them (1 grey, 3 RGB, 4 RGBA).
inline std::vector<std::uint8_t> pixels(const std::vector<std::string>& rows, int channels) {
    std::vector<std::uint8_t> p;
    for (const std::string& r : rows) {
        for (const char c : r) {
            const int v = c == '#' ? 0 : c >= '0' && c <= '9' ? 28 * (c - '0') : 255;
            for (int k = 0; k < channels; ++k) {
                p.push_back(static_cast<std::uint8_t>(k == 3 ? (c == ' ' ? 0 : 255) : v));
            }
        }
    }
    return p;
}

inline void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
}

enum class kind { png, jpeg, bmp };

inline std::string write(kind k, const std::vector<std::string>& rows, int channels = 1) {
    const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
    const std::vector<std::uint8_t> p = pixels(rows, channels);
    std::string out;
    switch (k) {
    case kind::png:
        stbi_write_png_to_func(append, &out, w, h, channels, p.data(), w * channels);
        break;
    case kind::jpeg:
        stbi_write_jpg_to_func(append, &out, w, h, channels, p.data(), 100);
        break;
    case kind::bmp:
        stbi_write_bmp_to_func(append, &out, w, h, channels, p.data());
        break;
    }
    return out;
}

inline std::string png(const std::vector<std::string>& rows, int channels = 1) {
    return write(kind::png, rows, channels);
}

// A GIF89a of two colours, black (index 0) and white (1), and ' ' as a transparent third
// (2). Each code is sent after a clear code, so that every one is 3 bits wide.
inline std::string gif(const std::vector<std::string>& rows) {
    const auto w = static_cast<std::uint16_t>(rows[0].size());
    const auto h = static_cast<std::uint16_t>(rows.size());
    const auto u16 = [](std::uint16_t v) { return std::string{char(v & 0xff), char(v >> 8)}; };
    std::string g = "GIF89a";
    g += u16(w);
    g += u16(h);
    g += std::string("\x81\0\0", 3);
    g += std::string("\0\0\0\xff\xff\xff\x80\x80\x80\0\0\0", 12); // four colours
    g += std::string("\x21\xf9\x04\x01\0\0\x02\0", 8);           // colour 2 transparent
    g += '\x2c';
    for (const std::uint16_t v : {std::uint16_t{0}, std::uint16_t{0}, w, h}) {
        g += u16(v);
    }
    g += '\0';
    std::vector<int> codes;
    for (const std::string& r : rows) {
        for (const char c : r) {
            codes.push_back(4);
            codes.push_back(c == '#' ? 0 : c == ' ' ? 2 : 1);
        }
    }
    codes.push_back(5);
    std::string data;
    std::uint32_t bits = 0;
    int held = 0;
    for (const int c : codes) {
        bits |= static_cast<std::uint32_t>(c) << held;
        held += 3;
        while (held >= 8) {
            data += static_cast<char>(bits & 0xff);
            bits >>= 8;
            held -= 8;
        }
    }
    if (held > 0) {
        data += static_cast<char>(bits & 0xff);
    }
    g += '\x02';
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::string block = data.substr(at, 255);
        g += static_cast<char>(block.size());
        g += block;
    }
    return g + std::string("\0\x3b", 2);
}

} // namespace images
