// Clean-up: specks (set areas, 8-connected) removed, then pinholes (unset areas,
// 4-connected, not touching the edge) filled, of fewer than n pixels. Areas are found as
// runs along the rows joined to the runs they touch in the row above, so that the work
// follows the runs, not the pixels.
#include "prepstages.h"

#include <algorithm>
#include <cstring>

namespace rastlin::prep {

namespace {

struct runs {
    std::vector<std::uint32_t> start, end, row, parent;
    std::vector<std::uint64_t> size;
    std::vector<std::uint8_t> edge;

    std::uint32_t root(std::uint32_t i) {
        std::uint32_t r = i;
        while (parent[r] != r) {
            r = parent[r];
        }
        while (parent[i] != r) {
            const std::uint32_t next = parent[i];
            parent[i] = r;
            i = next;
        }
        return r;
    }
};

// Areas of value v of fewer than n pixels given the other value; returns how many.
std::uint64_t sweep(std::uint8_t* set, std::uint32_t width, std::uint32_t height, std::uint64_t n,
                    std::uint8_t v) {
    const std::uint32_t reach = v == 1 ? 1 : 0; // 8-connected runs touch diagonally too
    runs r;
    std::size_t above = 0; // the first run of the row above
    std::size_t aboveend = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* line = set + std::size_t{y} * width;
        const std::size_t first = r.start.size();
        std::size_t j = above;
        std::uint32_t at = 0;
        while (at < width) {
            const std::uint8_t* s = std::find(line + at, line + width, v);
            if (s == line + width) {
                break;
            }
            const std::uint8_t* e = std::find(s, line + width, static_cast<std::uint8_t>(1 - v));
            const auto s0 = static_cast<std::uint32_t>(s - line);
            const auto e0 = static_cast<std::uint32_t>(e - line);
            at = e0;
            const auto id = static_cast<std::uint32_t>(r.start.size());
            r.start.push_back(s0);
            r.end.push_back(e0);
            r.row.push_back(y);
            r.parent.push_back(id);
            r.size.push_back(e0 - s0);
            r.edge.push_back(s0 == 0 || e0 == width || y == 0 || y == height - 1 ? 1 : 0);
            // Runs above that this one touches; both rows run left to right.
            while (j < aboveend && r.end[j] + reach <= s0) {
                ++j;
            }
            for (std::size_t k = j; k < aboveend && r.start[k] < e0 + reach; ++k) {
                const std::uint32_t a = r.root(static_cast<std::uint32_t>(k));
                const std::uint32_t b = r.root(id);
                if (a != b) {
                    r.parent[b] = a;
                    r.size[a] += r.size[b];
                    r.edge[a] |= r.edge[b];
                }
            }
        }
        above = first;
        aboveend = r.start.size();
    }
    std::uint64_t count = 0;
    for (std::uint32_t i = 0; i < r.start.size(); ++i) {
        const std::uint32_t root = r.root(i);
        if (r.size[root] < n && !(v == 0 && r.edge[root])) {
            count += root == i;
            std::memset(set + std::size_t{r.row[i]} * width + r.start[i], 1 - v, r.end[i] - r.start[i]);
        }
    }
    return count;
}

} // namespace

cleaned despeckle(std::uint8_t* set, std::uint32_t w, std::uint32_t h, std::uint64_t n) {
    cleaned c;
    if (n <= 1 || w == 0 || h == 0) {
        return c;
    }
    c.specks = sweep(set, w, h, n, 1);
    c.pinholes = sweep(set, w, h, n, 0);
    return c;
}

} // namespace rastlin::prep
