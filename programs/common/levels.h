// How both previews name and colour the levels of a design, written once here: the page's
// glue hands the page the same names and colours. Levels are named as PADS numbers them
// by default (a design may number them otherwise), and coloured by what they are on a
// board: copper gold, solder mask violet, silkscreen white, paste mask grey, on a board of
// dark green.
#pragma once

#include "rastlin.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace rastlin::levels {

struct colour {
    std::uint8_t r, g, b;
    const char* hex; // as SVG writes it: always 7 characters
};

inline constexpr colour board = {15, 42, 31, "#0f2a1f"};
// Words drawn on the board (the preview's legend).
inline constexpr colour words = {232, 239, 224, "#e8efe0"};

// Each kind's colour first, in the order of `kind`; then colours for levels of no kind,
// and for a second level of a kind already shown; the last is shared by every level past
// those before it.
enum class kind : std::uint8_t { copper, soldermask, silkscreen, pastemask, other };
inline constexpr colour colours[] = {
    {227, 179, 92, "#e3b35c"},  {199, 125, 255, "#c77dff"}, {240, 240, 240, "#f0f0f0"},
    {150, 160, 170, "#96a0aa"}, {255, 107, 107, "#ff6b6b"}, {94, 214, 160, "#5ed6a0"},
    {95, 160, 255, "#5fa0ff"},  {255, 169, 77, "#ffa94d"},  {255, 120, 200, "#ff78c8"},
    {180, 230, 70, "#b4e646"},
};
inline constexpr std::size_t ncolours = std::size(colours);
static_assert([] {
    for (const colour& c : colours) {
        if (std::char_traits<char>::length(c.hex) != 7) {
            return false;
        }
    }
    return true;
}()); // the preview keeps room for its header before it knows the first level's colour
inline constexpr std::size_t shared = ncolours - 1;

struct named {
    std::int16_t level;
    const char* name;
    kind is;
};

// PADS's default use of its levels. Level 2 is the bottom copper of a two-layer design.
inline constexpr named defaults[] = {
    {1, "top copper", kind::copper},
    {2, "bottom copper", kind::copper},
    {21, "top solder mask", kind::soldermask},
    {22, "bottom paste mask", kind::pastemask},
    {23, "top paste mask", kind::pastemask},
    {26, "top silkscreen", kind::silkscreen},
    {28, "bottom solder mask", kind::soldermask},
    {29, "bottom silkscreen", kind::silkscreen},
};

// A level's default use: as the table says; any other copper level (copperlevel) is an
// inner copper layer; the rest are nothing by default.
constexpr named of(std::int64_t level) {
    for (const named& n : defaults) {
        if (n.level == level) {
            return n;
        }
    }
    if (level == static_cast<std::int16_t>(level) &&
        copperlevel(static_cast<std::int16_t>(level))) {
        return {static_cast<std::int16_t>(level), "inner copper", kind::copper};
    }
    return {0, nullptr, kind::other};
}

static_assert([] {
    for (const named& n : defaults) {
        if ((n.is == kind::copper) != copperlevel(n.level)) {
            return false;
        }
    }
    return true;
}());

// The colours given so far to the levels of one design, in the order they first appear.
struct palette {
    std::array<std::int64_t, shared> levels{};
    std::array<std::uint8_t, shared> colour{};
    std::size_t count = 0;
};

// The colour (its place in `colours`) of `level` in a design: the same for the same level;
// its kind's where no level before took it, else the first free of the others; past all
// of them, the shared one.
constexpr std::size_t colourof(palette& p, std::int64_t level) {
    for (std::size_t i = 0; i < p.count; ++i) {
        if (p.levels[i] == level) {
            return p.colour[i];
        }
    }
    if (p.count == shared) {
        return shared;
    }
    const auto taken = [&](std::size_t c) {
        for (std::size_t i = 0; i < p.count; ++i) {
            if (p.colour[i] == c) {
                return true;
            }
        }
        return false;
    };
    std::size_t c = static_cast<std::size_t>(of(level).is);
    if (c == static_cast<std::size_t>(kind::other) || taken(c)) {
        c = static_cast<std::size_t>(kind::other);
        while (taken(c)) {
            ++c;
        }
        if (c == shared) { // only kinds' colours left
            c = 0;
            while (taken(c)) {
                ++c;
            }
        }
    }
    p.levels[p.count] = level;
    p.colour[p.count] = static_cast<std::uint8_t>(c);
    ++p.count;
    return c;
}

} // namespace rastlin::levels
