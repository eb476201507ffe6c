// PADS PowerPCB ASCII text (V2.1, mils): the prologue, one LINES item per run of set
// pixels, and the trailer, formatted straight into the output's buffer.
#pragma once

#include "output.h"
#include "rastlin.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace rastlin {

// The item number as text, at least 8 digits, zero-filled, advanced in place so that
// numbering costs no formatting.
struct itemnumber {
    explicit itemnumber(std::uint64_t n = 0);
    void advance();
    char text[24] = {}; // left-aligned; only the first `digits` count
    std::size_t digits = 0;
};

namespace text {

template <std::size_t N> char* put(char* p, const char (&s)[N]) {
    std::memcpy(p, s, N - 1);
    return p + N - 1;
}

// Decimal digits two at a time: numbers are most of what is formatted.
inline constexpr auto pairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[2 * i] = static_cast<char>('0' + i / 10);
        t[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

inline constexpr auto powers = [] {
    std::array<std::uint64_t, 20> t{};
    t[0] = 1;
    for (std::size_t i = 1; i < t.size(); ++i) {
        t[i] = t[i - 1] * 10;
    }
    return t;
}();

// v as plain decimal, a minus sign when negative.
inline char* put(char* p, std::int64_t v) {
    auto u = static_cast<std::uint64_t>(v);
    if (v < 0) {
        *p++ = '-';
        u = 0 - u;
    }
    std::size_t n = 1;
    while (n < powers.size() && u >= powers[n]) {
        ++n;
    }
    char* const end = p + n;
    char* q = end;
    for (; u >= 100; u /= 100) {
        q -= 2;
        std::memcpy(q, &pairs[2 * (u % 100)], 2);
    }
    if (u >= 10) {
        std::memcpy(q - 2, &pairs[2 * u], 2);
    } else {
        q[-1] = static_cast<char>('0' + u);
    }
    return end;
}

} // namespace text

// Turns runs into items, placed as placementof() says. Coordinates and item numbers are
// 64-bit, so they never wrap.
class padstext {
  public:
    padstext(output& out, const settings& s);

    void writeheader();

    // The row whose runs follow, counted from the bottom.
    void row(std::uint32_t h);

    // One item: the run of n pixels (n >= 1) that begins at column d of the current row.
    void run(std::uint64_t d, std::uint64_t n) {
        assert(n >= 1);
        char* p = text::put(out.room(), "QXPOLY");
        std::memcpy(p, number.text, sizeof number.text); // fixed size: only its digits count
        p = text::put(p + number.digits, "          LINES    ");
        p = text::put(p, place.x + place.pitch * static_cast<std::int64_t>(d));
        std::memcpy(p, rowtext, sizeof rowtext); // fixed size again
        p = text::put(p + rowlen, static_cast<std::int64_t>(n - 1) * place.pitch + place.reach);
        out.used(text::put(p, "     0\n"));
        number.advance();
    }

    void writetrailer();

  private:
    output& out;
    placement place;
    std::int16_t level;
    itemnumber number;
    // What follows XLOC in every item of the row: its YLOC, the piece line and the first
    // corner.
    char rowtext[96] = {};
    std::size_t rowlen = 0;
};

} // namespace rastlin
