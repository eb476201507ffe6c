// Reader of PADS PowerPCB ASCII designs of the kind RASTLIN writes: a LINES section of
// open or closed pieces with straight corners.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace rastlin {

struct padspiece {
    bool closed = false;
    std::int64_t width = 0;
    std::int64_t level = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> corners; // absolute, mils
};

struct padsitem {
    std::string name;
    std::vector<padspiece> pieces;
};

struct padsdesign {
    std::vector<padsitem> items;
};

// Throws failure (status 1) with "NAME:LINE: what" for anything it cannot read.
padsdesign readdesign(std::istream& in, const std::string& name);

} // namespace rastlin
