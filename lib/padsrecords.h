// The PADS PowerPCB ASCII records RASTLIN writes, field by field as they stand in a line:
// the one table of them, which the PADS text formats every line from. Beside it the
// formatter of a record, and the spacing of a field, which the text's hot loops copy
// rather than work out again.
//
// Two versions are written. The lines form keeps V2.1, the version it has always written.
// The part form is V5.0, the oldest version every reader of parts we know takes: its
// decal header has 9 fields, its part line 12.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>

namespace rastlin::pads {

// A field of a line. A field whose text is empty takes a value; the others are always
// that text. After it come blanks up to `width` characters from its start, and at least
// `gap` of them, or the line end after the last.
struct field {
    std::string_view name; // the format's name for it
    std::string_view text;
    std::uint8_t width;
    std::uint8_t gap;
};

enum class rec : std::uint8_t {
    // The container: what a design holds once, whatever its runs.
    linesprologue, // the lines form's version line, its LINES section and remarks
    partprologue,  // the part form's version line
    decalsection,  // the PARTDECAL section's head
    decalheader,   // a decal: its name, origin and counts
    terminal,      // a decal's terminal
    padstack,      // a decal's pad stack: its pin and how many lines follow
    padlevel,      // a line of the pad stack: one level's pad
    parttypesection,
    parttype,
    partsection,
    part,
    trailer,
    // The geometry: an item and its pieces, a line each, then the corners.
    itemheader, // a LINES item; its TYPE says what its pieces are
    pieceheader,
    itemcorner1, // an item's first corner, relative to its XLOC and YLOC
    itemcorner,  // any further corner
    decalcorner, // a corner of a decal's piece, relative to the decal's origin
};

struct record {
    rec id;
    std::string_view head;         // whole lines written before the fields
    std::span<const field> fields; // none: the head alone
};

namespace detail {
// Field texts and widths are all the table holds; the rest is in record order below.
inline constexpr field itemheader[] = {
    {"NAME", "", 0, 10}, {"TYPE", "", 9, 0},    {"XLOC", "", 0, 4},
    {"YLOC", "", 0, 3},  {"PIECES", "", 0, 0},
};
inline constexpr field pieceheader[] = {
    {"PIECETYPE", "", 7, 0},
    {"CORNERS", "", 0, 3},
    {"WIDTH", "", 0, 2},
    {"LEVEL", "", 0, 0},
};
inline constexpr field itemcorner1[] = {{"X", "", 0, 6}, {"Y", "", 0, 0}};
inline constexpr field itemcorner[] = {{"X", "", 0, 5}, {"Y", "", 0, 0}};
inline constexpr field decalcorner[] = {{"X", "", 0, 1}, {"Y", "", 0, 0}};
// The piece count, filled in once the rows are read, has blanks behind it to its width:
// room for any count of 64 bits, which readers take as the space between two fields.
inline constexpr field decalheader[] = {
    {"NAME", "", 0, 1},    {"UNITS", "I", 0, 1},  {"ORIX", "0", 0, 1},
    {"ORIY", "0", 0, 1},   {"PIECES", "", 21, 1}, {"TERMINALS", "1", 0, 1},
    {"STACKS", "1", 0, 1}, {"TEXT", "0", 0, 1},   {"LABELS", "0", 0, 0},
};
// One terminal at the origin, whose pad stack has a pad of size 0 on every level: no
// copper anywhere, no hole. Every writer gives a decal a terminal, and some readers take
// a decal without one for no part.
inline constexpr field terminal[] = {
    {"T", "T", 0, 0},     {"X", "0", 0, 1},     {"Y", "0", 0, 1},
    {"NAMEX", "0", 0, 1}, {"NAMEY", "0", 0, 1}, {"PINNUMBER", "1", 0, 0},
};
inline constexpr field padstack[] = {
    {"PAD", "PAD", 0, 1}, {"PIN", "0", 0, 1}, {"LINES", "3", 0, 0}};
inline constexpr field padlevel[] = {
    {"LEVEL", "", 0, 1}, {"SIZE", "0", 0, 1}, {"SHAPE", "R", 0, 0}};
inline constexpr field parttype[] = {
    {"NAME", "", 0, 1},           {"DECAL", "", 0, 1},  {"UNITS", "I", 0, 1},
    {"LOGICFAMILY", "UND", 0, 1}, {"GATES", "0", 0, 1}, {"SIGNALS", "0", 0, 1},
    {"PINS", "0", 0, 1},          {"FLAGS", "0", 0, 0},
};
// Placed where the settings say, neither turned nor mirrored, unglued, the first of its
// decals, in no cluster, with no labels.
inline constexpr field part[] = {
    {"REFDES", "", 0, 1},      {"PARTTYPE", "", 0, 1},
    {"X", "", 0, 1},           {"Y", "", 0, 1},
    {"ORI", "0", 0, 1},        {"GLUE", "U", 0, 1},
    {"MIRROR", "N", 0, 1},     {"ALT", "0", 0, 1},
    {"CLUSTERID", "-1", 0, 1}, {"CLUSTERATTR", "0", 0, 1},
    {"BROTHERID", "-1", 0, 1}, {"LABELS", "0", 0, 0},
};
} // namespace detail

inline constexpr record records[] = {
    {rec::linesprologue,
     "!PADS-POWERPCB-V2.1-MILS! DESIGN DATABASE ASCII FILE 1.0\n"
     "*LINES*      LINES ITEMS\n"
     "\n"
     "*REMARK*  NAME  TYPE  XLOC YLOC PIECES TEXT\n"
     "*REMARK*  PIECETYPE  CORNERS WIDTH LEVEL PINNUM\n"
     "*REMARK*  XLOC YLOC BEGINANGLE DELTAANGLE\n"
     "*REMARK*  XLOC YLOC ORI  LEVEL  HEIGHT WIDTH  MIRRORED\n"
     "\n",
     {}},
    {rec::partprologue, "!PADS-POWERPCB-V5.0-MILS! DESIGN DATABASE ASCII FILE 1.0\n", {}},
    {rec::decalsection,
     "*PARTDECAL*  ITEMS\n"
     "\n"
     "*REMARK* NAME UNITS ORIX ORIY PIECES TERMINALS STACKS TEXT LABELS\n"
     "*REMARK* PIECETYPE CORNERS WIDTH LEVEL\n"
     "*REMARK* XLOC YLOC\n"
     "*REMARK* T XLOC YLOC NMXLOC NMYLOC PINNUMBER\n"
     "*REMARK* PAD PIN STACKLINES\n"
     "*REMARK* LEVEL SIZE SHAPE\n"
     "\n",
     {}},
    {rec::decalheader, "", detail::decalheader},
    {rec::terminal, "", detail::terminal},
    {rec::padstack, "", detail::padstack},
    {rec::padlevel, "", detail::padlevel},
    {rec::parttypesection,
     "\n"
     "*PARTTYPE*   ITEMS\n"
     "\n"
     "*REMARK* NAME DECALNM UNITS TYPE GATES SIGPINS UNUSEDPINNMS FLAGS\n"
     "\n",
     {}},
    {rec::parttype, "", detail::parttype},
    {rec::partsection,
     "\n"
     "*PART*       ITEMS\n"
     "\n"
     "*REMARK* REFNM PTYPENM X Y ORI GLUE MIRROR ALT CLSTID CLSTATTR BROTHERID LABELS\n"
     "\n",
     {}},
    {rec::part, "", detail::part},
    {rec::trailer, "\n*END*     OF ASCII OUTPUT FILE\n\n", {}},
    {rec::itemheader, "", detail::itemheader},
    {rec::pieceheader, "", detail::pieceheader},
    {rec::itemcorner1, "", detail::itemcorner1},
    {rec::itemcorner, "", detail::itemcorner},
    {rec::decalcorner, "", detail::decalcorner},
};

static_assert([] {
    for (std::size_t i = 0; i < std::size(records); ++i) {
        if (static_cast<std::size_t>(records[i].id) != i) {
            return false;
        }
    }
    return true;
}());

constexpr const record& recordof(rec r) {
    return records[static_cast<std::size_t>(r)];
}

// The values an item header's TYPE and a piece header's PIECETYPE take: 2D lines, and
// copper, whose pieces are the only copper the format knows.
inline constexpr std::string_view itemtypes[] = {"LINES", "COPPER"};
enum class item : std::uint8_t { lines, copper };
inline constexpr std::string_view piecetypes[] = {"OPEN", "COPOPN", "COPCLS", "COPCUT"};
enum class piece : std::uint8_t { open, copopn, copcls, copcut };

constexpr std::string_view nameof(item t) {
    return itemtypes[static_cast<std::size_t>(t)];
}
constexpr std::string_view nameof(piece t) {
    return piecetypes[static_cast<std::size_t>(t)];
}

// The levels of a pad stack's lines: the top, the inner layers, the bottom.
inline constexpr std::string_view padlevels[] = {"-2", "-1", "0"};

// Blanks after a field whose text is `n` characters long.
constexpr std::size_t blanks(const field& f, std::size_t n) {
    return f.width > n + f.gap ? f.width - n : f.gap;
}

// What follows field `f` of record `r` when its text is `n` characters long: its blanks,
// or the line end after the last field.
inline char* spacing(char* p, rec r, std::size_t f, std::size_t n) {
    const auto fs = recordof(r).fields;
    assert(f < fs.size());
    if (f + 1 == fs.size()) {
        *p = '\n';
        return p + 1;
    }
    const std::size_t b = blanks(fs[f], n);
    std::memset(p, ' ', b);
    return p + b;
}

// Writes record `r` from `p` on: its head, then each field, `values` in order standing
// for the fields whose text is empty, with its spacing; returns the end. Given `from` and
// `upto`, the fields from `from` (the head only with the first) up to but not including
// `upto`, and no spacing after the last of them: the caller writes the rest of the line.
inline char* put(char* p, rec r, std::initializer_list<std::string_view> values,
                 std::size_t from = 0, std::size_t upto = SIZE_MAX) {
    const record& rr = recordof(r);
    if (from == 0) {
        std::memcpy(p, rr.head.data(), rr.head.size());
        p += rr.head.size();
    }
    auto v = values.begin();
    for (std::size_t i = from; i < rr.fields.size() && i < upto; ++i) {
        const field& f = rr.fields[i];
        std::string_view t = f.text;
        if (t.empty()) {
            assert(v != values.end());
            t = *v++;
        }
        std::memcpy(p, t.data(), t.size());
        p += t.size();
        if (i + 1 < upto) {
            p = spacing(p, r, i, t.size());
        }
    }
    assert(v == values.end());
    return p;
}

// The longest line of a record with values of at most `value` characters each.
constexpr std::size_t longest(rec r, std::size_t value) {
    const record& rr = recordof(r);
    std::size_t n = rr.head.size();
    for (const field& f : rr.fields) {
        const std::size_t t = f.text.empty() ? value : f.text.size();
        n += t + (f.width > t + f.gap ? f.width - t : f.gap) + 1;
    }
    return n;
}

} // namespace rastlin::pads
