// PADS text of shapes, the design's consumer of the regions traceshapes finds: each one
// COPPER item for each drawing (lines form), or its pieces in the decal for each drawing
// (part form), its COPCLS outline first and a COPCUT piece a hole. The container around
// them (prologue, decal header, part type and part, trailer) is padstext's.
#pragma once

#include "output.h"
#include "padsrecords.h"
#include "padstext.h"
#include "rastlin.h"
#include "shapes.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace rastlin {

// Where a large shape's text is cut into parts: before the line of corner `corner` of ring
// `ring`, 0 being its piece line with its first corner.
struct ringat {
    std::size_t ring;
    std::uint32_t corner;
};

// The text of a large shape's parts, each as another formatter wrote it: drawing by drawing,
// part by part, each asked for once its part before has been copied, or, where the output
// cannot cut, each kept as it is until the output has written them all (written()).
struct partsource {
    virtual std::string_view text(std::size_t drawing, std::size_t part) = 0;

  protected:
    ~partsource() = default;
};

// Into the design's output, or a textbuf (the items of a band's shapes, formatted on its
// own thread, `named` false: each item without its name, which only the design's order
// numbers).
template <class Out> class padsshapes final : public ringsink {
  public:
    // Throws nomemory if the drawings cannot be had. A drawing narrower than the scale is
    // the caller's to refuse.
    padsshapes(Out& out, const settings& s, const design& d, bool named = true);

    void take(shape s, std::uint64_t order) override;
    // A shape of `rings` rings formatted by a padsshapes that names no item: its items, one
    // a drawing, at `text` from `from` to each of `ends` in turn, written as take writes
    // them, named here.
    void paste(const char* text, std::uint64_t from, const std::uint64_t* ends,
               std::uint32_t rings);

    // The decal's pieces so far (part form).
    std::uint64_t piececount() const { return pieces; }

    // Every corner lies at most `edges` pixel edges from every other and from the bitmap's
    // first: the room asked for an item whole counts on as many digits as that takes,
    // rather than on any number's.
    void reach(std::uint64_t edges);

    // What take() has with the first shape, had now: a thread that formats parts of shapes
    // then needs no memory. Throws nomemory.
    void prepare();
    // A large shape cut into parts of at most `bytes` of text each, the bytes part() writes
    // past its text included (`bytes` at least 4096): `cuts` from (0, 0) to (s.size(), 0).
    static void cutparts(shape s, std::size_t bytes, std::vector<ringat>& cuts);
    // The text of drawing `k` of shape `s` from `from` to `to`, two cuts in turn, into `p`;
    // its end. Touches nothing but `p` once prepared, so that threads may each have one.
    char* part(char* p, shape s, std::size_t k, ringat from, ringat to);
    // Shape `s` written as take() writes it, its pieces in `parts` parts from `from`.
    // Where the output cannot cut, the parts go to it as they lie, whole, copied nowhere.
    void assemble(shape s, std::size_t parts, partsource& from);
    // Whether assemble() leaves the parts to the output, which has them until written().
    bool keepsparts() const { return !out.cancut(); }
    // The parts assemble() left to the output written, or dropped. Never throws.
    void written();

  private:
    // Short texts copied whole: only their first `n` characters count.
    struct snippet {
        char text[32] = {};
        std::size_t n = 0;
    };
    // What differs from one drawing to the next: the tail of a piece line after its corner
    // count (its width and level), and the last rectangle item from its piece count on.
    struct pen {
        snippet tail;
        std::vector<char> rect;
    };
    // A number's text, its length in the last byte.
    struct numtext {
        char text[15] = {};
        std::uint8_t n = 0;
    };
    char* put(char* p, std::int64_t k);
    char* ring(char* p, const snippet& head, const pen& w, std::span<const point> c, bool first,
               std::int64_t bx, std::int64_t by);
    char* piecehead(char* p, const snippet& head, const pen& w, std::uint32_t n);
    char* corners(char* p, std::span<const point> c, bool first, std::uint32_t i, std::uint32_t e,
                  std::int64_t bx, std::int64_t by);
    // Where an item's corners are counted from, in pixel edges (bx, by), and its place in
    // mils (ox, oy).
    struct placed {
        std::int64_t bx, by, ox, oy;
    };
    placed origin(shape s) const;
    char* itemhead(char* p, std::int64_t ox, std::int64_t oy);
    char* headline(char* p, shape s, const placed& at);
    char* name(char* p);
    void rectangle(std::span<const point> c, std::int64_t ox, std::int64_t oy);
    void polygon(shape s, const placed& at);

    Out& out;
    settings set;
    design::form form;
    bool named;
    std::int64_t half; // a decal's corners lie from the bottom-left pixel's centre
    std::vector<pen> drawings; // the settings' own first
    // The texts of -shapeoffsets to shapeoffsets pixel edges, from calloc.
    struct release {
        void operator()(numtext* p) const { std::free(p); }
    };
    std::unique_ptr<numtext[], release> offsets;
    itemnumber number;
    std::uint64_t pieces = 0;
    std::size_t cornerbytes; // a corner's line at most
    // A large shape's item heads and where its pieces lie, while the output has them.
    std::vector<char> heads;
    std::vector<piece> partpieces;
    // The fixed text of an item header between its name and XLOC, and between XLOC and YLOC,
    // YLOC and the piece count; the piece types with their blanks; what follows each X of a
    // corner (the item's first, the others, a decal's).
    snippet typetext, xgap, ygap, cls, cut, gap1, gap, decalgap;
    // The last YLOC's text: shapes of a row come together.
    std::int64_t ylast = 0;
    snippet ytext;
    // The rectangle whose body the drawings hold, in mils, if there is one yet: kept apart,
    // since no size is out of reach (at a scale of -1 a pixel is -1 by -1 mils).
    bool rectmade = false;
    std::int64_t rectw = 0, recth = 0;
};

} // namespace rastlin
