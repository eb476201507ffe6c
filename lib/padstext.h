// PADS PowerPCB ASCII text (mils): the prologue, one LINES item per run of set pixels or
// the pieces of one part decal, and the trailer, formatted straight into the output's
// buffer from the records of padsrecords.h.
#pragma once

#include "output.h"
#include "padsrecords.h"
#include "rastlin.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

inline char* put(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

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

// A number's text, kept.
struct number {
    char text[24];
    std::size_t n;
    explicit number(std::int64_t v) : n(static_cast<std::size_t>(put(text, v) - text)) {}
    std::string_view view() const { return {text, n}; }
};

} // namespace text

// Turns runs into the design's text, placed as placementof() says: LINES items, or the
// pieces of one part decal, once for every drawing; 2D lines, or copper where the design
// asks for it and the drawing's level is copper. Coordinates and item numbers are 64-bit,
// so they never wrap.
class padstext {
  public:
    // Throws nomemory if the text of the drawings cannot be had.
    padstext(output& out, const settings& s, const design& d = {});

    // The prologue, and in the part form the decal's header, its piece count left blank.
    void writeheader();

    // The row whose runs follow, counted from the bottom.
    void row(std::uint32_t h);

    // The run of n pixels (n >= 1) that begins at column d of the current row: one item
    // for each drawing (lines form).
    void item(std::uint64_t d, std::uint64_t n) {
        assert(n >= 1);
        char* p = text::put(out.room(), "QXPOLY");
        // Fixed-size copies: only their first digits or characters count.
        std::memcpy(p, number.text, sizeof number.text);
        p += number.digits;
        std::memcpy(p, first.typetext, sizeof first.typetext);
        p += first.typelen;
        char* const x = p;
        p = text::put(p, place.x + place.pitch * static_cast<std::int64_t>(d));
        const auto xn = static_cast<std::size_t>(p - x);
        std::memcpy(p, first.rowtext, sizeof first.rowtext);
        p += first.rowlen;
        char* const e = p;
        p = text::put(p, static_cast<std::int64_t>(n - 1) * place.pitch + place.reach);
        const auto en = static_cast<std::size_t>(p - e);
        std::memcpy(p, endtext, sizeof endtext);
        out.used(p + endlen);
        number.advance();
        if (!more.empty()) [[unlikely]] {
            moreitems(x, xn, e, en);
        }
    }

    // The same run as one piece of the decal for each drawing (part form), relative to the
    // bottom-left pixel's position.
    void piece(std::uint64_t d, std::uint64_t n) {
        assert(n >= 1);
        const std::int64_t dx = place.pitch * static_cast<std::int64_t>(d);
        char* p = out.room();
        std::memcpy(p, first.piecetext, sizeof first.piecetext);
        p += first.piecelen;
        char* const x = p;
        p = text::put(p, dx);
        const auto xn = static_cast<std::size_t>(p - x);
        std::memcpy(p, dytext, sizeof dytext);
        p += dylen;
        char* const e = p;
        p = text::put(p, dx + static_cast<std::int64_t>(n - 1) * place.pitch + place.reach);
        const auto en = static_cast<std::size_t>(p - e);
        std::memcpy(p, dytext, sizeof dytext);
        out.used(p + dylen);
        ++runs;
        if (!more.empty()) [[unlikely]] {
            morepieces(x, xn, e, en);
        }
    }

    // In the part form the decal's terminal and its pad stack, after the pieces.
    void writedecalend();

    // In the part form the part type and the part, then the trailer.
    void writetrailer();

    // The part form's pieces so far, and where in the output their count goes.
    std::uint64_t piececount() const { return runs * (1 + more.size()); }
    std::uint64_t countat() const { return countoffset; }

  private:
    // A number's text, copied whole: at most a sign and 19 digits, with room to spare.
    using numbers = char[24];

    // The same run on the other drawings, its X (`x`, `xn` characters) and end X (`e`,
    // `en`) copied from the first drawing's text, not formatted again. Out of line, so
    // that a design of one drawing runs the loop it always ran.
    void moreitems(const char* x, std::size_t xn, const char* e, std::size_t en);
    void morepieces(const char* x, std::size_t xn, const char* e, std::size_t en);

    // What differs from one drawing to the next: the text between the item's number and
    // its XLOC (the item's type), the text after XLOC in every item of the row (its YLOC,
    // the piece line and the first corner), and the piece line alone, for the decal's
    // pieces.
    struct drawingtext {
        char typetext[24] = {};
        std::size_t typelen = 0;
        char rowtext[64] = {};
        std::size_t rowlen = 0;
        char piecetext[32] = {};
        std::size_t piecelen = 0;
    };

    output& out;
    placement place;
    settings set;
    design::form shape;
    std::string name;
    itemnumber number;
    std::uint64_t runs = 0; // in the decal so far
    std::uint64_t countoffset = 0;
    drawingtext first;             // the settings' own drawing
    std::vector<drawingtext> more; // the drawings after the first
    // What follows each X of a piece: " DY\n"; and the end X of an item: "     0\n".
    char dytext[24] = {};
    std::size_t dylen = 0;
    char endtext[16] = {};
    std::size_t endlen = 0;
};

} // namespace rastlin
