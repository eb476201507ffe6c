// PADS text of shapes, the design's consumer of the regions traceshapes finds: each one
// COPPER item for each drawing (lines form), or its pieces in the decal for each drawing
// (part form), its COPCLS outline first and a COPCUT piece a hole. The container around
// them (prologue, decal header, part type and part, trailer) is padstext's.
#pragma once

#include "output.h"
#include "padsrecords.h"
#include "padstext.h"
#include "rastlin.h"

#include <cstdint>
#include <vector>

namespace rastlin {

class padsshapes final : public shapesink {
  public:
    // Throws nomemory if the drawings cannot be had. A drawing narrower than the scale is
    // the caller's to refuse.
    padsshapes(output& out, const settings& s, const design& d);

    void take(const outline& s) override;

    // The decal's pieces so far (part form).
    std::uint64_t piececount() const { return pieces; }

  private:
    struct pen {
        std::int64_t width, level;
    };
    char* ring(char* p, pads::piece type, const pen& w, const outline& s, std::size_t from,
               std::uint32_t n, std::int64_t ox, std::int64_t oy) const;

    output& out;
    settings set;
    design::form shape;
    std::vector<pen> drawings; // the settings' own first
    itemnumber number;
    std::uint64_t pieces = 0;
};

} // namespace rastlin
