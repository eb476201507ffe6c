// Where the drawing lies on the board, from the runs a conversion draws, and the offsets
// that put an anchor of it where the designer asked.
#include "prepstages.h"

#include <algorithm>
#include <cstdlib>

namespace rastlin {

void extent::take(const run* v, std::size_t count, const placement& at) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t ys = at.pitch * v[i].row;
        const std::int64_t xa = at.pitch * static_cast<std::int64_t>(v[i].column);
        const std::int64_t xb = xa + at.pitch * (static_cast<std::int64_t>(v[i].length) - 1) + at.reach;
        const std::int64_t lo = std::min(xa, xb);
        const std::int64_t hi = std::max(xa, xb);
        if (runs++ == 0) {
            x0 = lo, x1 = hi, y0 = y1 = ys;
            continue;
        }
        x0 = std::min(x0, lo);
        x1 = std::max(x1, hi);
        y0 = std::min(y0, ys);
        y1 = std::max(y1, ys);
    }
}

extent::box extent::of(const placement& at) const {
    if (runs == 0) {
        return {};
    }
    const double h = static_cast<double>(std::llabs(at.width)) / 2;
    return {false, static_cast<double>(at.x + x0) - h, static_cast<double>(at.y + y0) - h,
            static_cast<double>(at.x + x1) + h, static_cast<double>(at.y + y1) + h};
}

namespace {

struct measuring final : runsink {
    extent& e;
    const placement& at;
    measuring(extent& to, const placement& p) : e(to), at(p) {}
    void take(const run* v, std::size_t count) override { e.take(v, count, at); }
};

} // namespace

fault extentof(source& in, const placement& at, extent& e) {
    e = {};
    measuring m(e, at);
    return trace(in, m);
}

prepfault anchorto(const extent& e, enum anchor where, settings& set, bool& empty) {
    empty = false;
    // The point of the drawing's extent each anchor puts at the offsets, across and up.
    static constexpr double points[][2] = {{0, 0}, {0.5, 0.5}, {0, 0}, {1, 0}, {0, 1}, {1, 1}};
    if (where == anchor::corner) {
        return prepfault::none;
    }
    if (e.runs == 0) {
        empty = true; // nothing drawn: the offsets stay as given
        return prepfault::none;
    }
    const extent::box b = e.of(placementof({set.width, set.level, 0, 0}));
    const double* k = points[static_cast<int>(where)];
    const double moved[2] = {
        prep::jsround(set.startXloc - (b.x0 + k[0] * (b.x1 - b.x0))),
        prep::jsround(set.startYloc - (b.y0 + k[1] * (b.y1 - b.y0))),
    };
    for (const double v : moved) {
        if (v < INT16_MIN || v > INT16_MAX) {
            return prepfault::offsetsrange;
        }
    }
    set.startXloc = static_cast<std::int16_t>(moved[0]);
    set.startYloc = static_cast<std::int16_t>(moved[1]);
    return prepfault::none;
}

} // namespace rastlin
