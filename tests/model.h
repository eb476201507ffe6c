// A plain model of the whole conversion, written from what the program promises rather than
// from how it works: it reads the bitmap's bytes one pixel at a time and predicts the
// message, the status, every byte of the output, every run a trace hands over and every
// shape a shape trace hands over (found from the pixels' edges). The
// table test (test_model.cpp) and the fuzzer (fuzz/fuzz_rastlin.cpp) hold the library to
// it. It shares nothing with the library but the face's types and the programs' table of
// messages: no header table, no tracer.
#pragma once

#include "designtext.h"
#include "messages.h"
#include "padsparse.h"
#include "rastlin.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace model {

// Blanks and tabs, one sign, then digits up to anything else; modulo 65536, signed.
inline std::int64_t setting(const std::string& t) {
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    std::uint32_t v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        v = (v * 10 + static_cast<std::uint32_t>(t[i] - '0')) % 65536;
    }
    if (negative) {
        v = (65536 - v) % 65536;
    }
    return v >= 32768 ? std::int64_t{v} - 65536 : std::int64_t{v};
}

// What the design holds besides the settings: loose lines or one part, the drawings
// after the settings' own (level, width), and whether copper levels (1 to 20) are drawn
// as copper.
struct description {
    bool part = false;
    std::vector<std::pair<std::int64_t, std::int64_t>> more;
    std::string name;
    bool copper = false;
    bool shapes = false; // filled shapes, not strokes
};

// A part's name: letters upper-case, digits and _ kept, any other character (of however
// many UTF-8 bytes) _, at most 16; "RASTLIN" for none.
inline std::string partname(const std::string& given) {
    std::string n;
    for (const char c : given) {
        const auto u = static_cast<unsigned char>(c);
        if ((u & 0xc0) == 0x80) {
            continue;
        }
        if (n.size() < 16) {
            n += u >= 'a' && u <= 'z' ? static_cast<char>(u - 32)
                 : (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ? c
                                                                     : '_';
        }
    }
    return n.empty() ? "RASTLIN" : n;
}

// A run as a trace hands it over: row from the bottom, first column, length.
struct run {
    std::uint64_t row, column, length;
    bool operator==(const run&) const = default;
};

using padsparse::item;

// A shape as a shape trace hands it over: its rings of corners, the outline first.
struct shape {
    std::vector<std::vector<rastlin::corner>> rings;
    bool operator==(const shape&) const = default;
};

// The shapes of the set pixels of a grid (`set(d, h)`, h from the bottom, of `width` x
// `rows`), found from the pixels' edges: each 4-connected region's edges between a set and
// a clear pixel, directed with the set pixel on their right, followed into rings (where
// two edges leave a point, the one round the same pixel, a right turn), a corner where a
// ring turns, from its lowest corner the leftmost. The ring that runs clockwise is the
// outline. Regions and holes come in the order of the row edge, in file order, of their
// top (for a top-down bitmap their bottom) and the last corner from the left on it; only
// regions whose top row in file order is before `before` are given. Only rows `lo` to `hi`
// are looked at: the others are clear.
template <class Set>
std::vector<shape> shapesof(const Set& set, std::uint64_t width, std::uint64_t rows,
                            std::uint64_t lo, std::uint64_t hi, bool topdown,
                            std::uint64_t before) {
    struct found {
        std::vector<rastlin::corner> ring;
        std::uint64_t keyline = 0, keyx = 0;
        bool outline = false;
    };
    std::vector<std::int64_t> label(width * (hi - lo), -1);
    const auto at = [&](std::uint64_t d, std::uint64_t h) { return (h - lo) * width + d; };
    const auto fileline = [&](std::uint64_t y) { return topdown ? rows - y : y; };
    std::vector<std::pair<std::uint64_t, std::vector<found>>> regions; // key, rings
    for (std::uint64_t h0 = lo; h0 < hi; ++h0) {
        for (std::uint64_t d0 = 0; d0 < width; ++d0) {
            if (!set(d0, h0) || label[at(d0, h0)] >= 0) {
                continue;
            }
            const auto id = static_cast<std::int64_t>(regions.size());
            std::vector<std::pair<std::uint64_t, std::uint64_t>> todo{{d0, h0}}, cells;
            label[at(d0, h0)] = id;
            while (!todo.empty()) {
                const auto [d, h] = todo.back();
                todo.pop_back();
                cells.push_back({d, h});
                const std::pair<std::uint64_t, std::uint64_t> near[] = {
                    {d - 1, h}, {d + 1, h}, {d, h - 1}, {d, h + 1}};
                for (const auto& [nd, nh] : near) {
                    if (nd < width && nh >= lo && nh < hi && set(nd, nh) &&
                        label[at(nd, nh)] < 0) {
                        label[at(nd, nh)] = id;
                        todo.push_back({nd, nh});
                    }
                }
            }
            const auto inside = [&](std::uint64_t d, std::uint64_t h) {
                return d < width && h >= lo && h < hi && label[at(d, h)] == id;
            };
            // Unit edges by their start: directions 0 +x, 1 +y, 2 -x, 3 -y.
            const std::int64_t step[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
            std::unordered_map<std::uint64_t, std::vector<int>> from;
            const auto point = [&](std::uint64_t x, std::uint64_t y) { return y * (width + 1) + x; };
            std::uint64_t edges = 0;
            const auto edge = [&](std::uint64_t x, std::uint64_t y, int dir) {
                from[point(x, y)].push_back(dir);
                ++edges;
            };
            for (const auto& [d, h] : cells) {
                if (!inside(d, h - 1)) {
                    edge(d + 1, h, 2);
                }
                if (!inside(d, h + 1)) {
                    edge(d, h + 1, 0);
                }
                if (!inside(d - 1, h)) {
                    edge(d, h, 1);
                }
                if (!inside(d + 1, h)) {
                    edge(d + 1, h + 1, 3);
                }
            }
            std::vector<found> rings;
            while (edges > 0) {
                // Any edge left starts a ring.
                auto start = from.begin();
                while (start->second.empty()) {
                    ++start;
                }
                std::uint64_t x = start->first % (width + 1), y = start->first / (width + 1);
                int dir = start->second.back();
                start->second.pop_back();
                --edges;
                const std::uint64_t x0 = x, y0 = y;
                const int dir0 = dir;
                std::vector<std::pair<rastlin::corner, int>> walk; // point, direction out
                walk.push_back({{x, static_cast<std::uint32_t>(y)}, dir});
                for (;;) {
                    x += static_cast<std::uint64_t>(step[dir][0]);
                    y += static_cast<std::uint64_t>(step[dir][1]);
                    std::vector<int>& out = from[point(x, y)];
                    const int right = (dir + 3) % 4;
                    // Back at the start, the ring closes unless it passes on round another pixel.
                    if (x == x0 && y == y0 &&
                        (dir0 == right || std::find(out.begin(), out.end(), right) == out.end())) {
                        break;
                    }
                    auto pick = std::find(out.begin(), out.end(), right);
                    if (pick == out.end()) {
                        pick = out.begin();
                    }
                    dir = *pick;
                    out.erase(pick);
                    --edges;
                    walk.push_back({{x, static_cast<std::uint32_t>(y)}, dir});
                }
                found f;
                std::int64_t area = 0;
                for (std::size_t i = 0; i < walk.size(); ++i) {
                    const auto& [c, out] = walk[i];
                    const int in = walk[(i + walk.size() - 1) % walk.size()].second;
                    const auto& n = walk[(i + 1) % walk.size()].first;
                    area += static_cast<std::int64_t>(c.x) * n.y - static_cast<std::int64_t>(n.x) * c.y;
                    if (in != out) {
                        f.ring.push_back(c);
                        const std::uint64_t l = fileline(c.y);
                        if (f.ring.size() == 1 || l > f.keyline || (l == f.keyline && c.x > f.keyx)) {
                            f.keyline = l;
                            f.keyx = c.x;
                        }
                    }
                }
                f.outline = area < 0;
                std::rotate(f.ring.begin(),
                            std::min_element(f.ring.begin(), f.ring.end(),
                                             [](const rastlin::corner& a, const rastlin::corner& b) {
                                                 return a.y != b.y ? a.y < b.y : a.x < b.x;
                                             }),
                            f.ring.end());
                rings.push_back(std::move(f));
            }
            const auto byclosing = [](const found& a, const found& b) {
                return a.keyline != b.keyline ? a.keyline < b.keyline : a.keyx < b.keyx;
            };
            std::sort(rings.begin(), rings.end(), [&](const found& a, const found& b) {
                return a.outline != b.outline ? a.outline : byclosing(a, b);
            });
            const std::uint64_t key = rings[0].keyline;
            regions.push_back({key * (width + 1) + rings[0].keyx, std::move(rings)});
        }
    }
    std::sort(regions.begin(), regions.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<shape> r;
    for (auto& [key, rings] : regions) {
        // The top row in file order is the one below the closing line.
        if (key / (width + 1) - 1 >= before) {
            continue;
        }
        shape s;
        for (auto& f : rings) {
            s.rings.push_back(std::move(f.ring));
        }
        r.push_back(std::move(s));
    }
    return r;
}

// What the model predicts, and what it derived from the headers on the way (for reports).
struct outcome {
    int status = 0;
    std::string message; // the message line, with its line feed; empty on success
    std::string output;  // the design's bytes
    std::vector<run> runs;   // of the whole rows, in the order of the items
    std::vector<item> items; // one for each run
    std::vector<shape> shapes; // of the rows a shape trace closes, in order
    // After "Error reading file." from a row that holds some of its bytes: the runs of that
    // row that end before its bytes do, in order. A trace may hand over any first ones of
    // them, and a sink that cannot cut keeps any first bytes of their items' text.
    std::vector<run> shortrow;
    std::string shortrowtext;

    std::uint64_t pixels = 0, rows = 0, bytewidth = 0, table = 0, complete = 0;
    bool topdown = false;
    std::int64_t width = 0, level = 0, x0 = 0, y0 = 0;
    bool part = false;
};

// The runs of set pixels among the first `pixels` pixels of `n` bytes at `p`, on row `row`;
// with `closed`, only those followed by a clear pixel within the bytes.
inline void runsof(const std::uint8_t* p, std::uint64_t n, std::uint64_t pixels,
                   std::uint64_t row, bool closed, std::vector<run>& to) {
    const std::uint64_t present = std::min(pixels, n * 8);
    const auto set = [&](std::uint64_t d) { return (p[d / 8] >> (7 - d % 8) & 1) != 0; };
    for (std::uint64_t d = 0; d < present; ++d) {
        if (!set(d)) {
            continue;
        }
        const std::uint64_t d0 = d;
        while (d + 1 < present && set(d + 1)) {
            ++d;
        }
        if (closed && d + 1 >= present) {
            return;
        }
        to.push_back({row, d0, d - d0 + 1});
    }
}

// The program's behaviour on `file` with these settings. Loops run over bytes present only,
// so a header declaring billions of pixels or rows costs nothing.
inline outcome predict(const std::string& file, std::int64_t width, std::int64_t level,
                       std::int64_t x0, std::int64_t y0, const description& d = {}) {
    outcome r;
    r.width = width;
    r.level = level;
    r.x0 = x0;
    r.y0 = y0;
    r.part = d.part;
    // Every drawing: the settings' own first.
    std::vector<std::pair<std::int64_t, std::int64_t>> drawings{{level, width}};
    drawings.insert(drawings.end(), d.more.begin(), d.more.end());
    const std::string name = partname(d.name);

    std::uint8_t h[54] = {};
    std::copy_n(file.begin(), std::min<std::size_t>(file.size(), 54), h);
    const auto u16 = [&](std::size_t at) {
        return std::uint32_t{h[at]} | std::uint32_t{h[at + 1]} << 8;
    };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };

    // Shapes cannot be drawn narrower than their pixels: refused before anything is read.
    for (const auto& [lv, w] : d.more) {
        if (d.shapes && w < width) {
            r.status = -1;
            r.message = std::string(rastlin::messages::of(rastlin::fault::narrowlevel).text) + "\n";
            return r;
        }
    }
    // Bytes compared as bytes: libFuzzer takes memcmp's operands as hints, which it does not
    // for 16-bit comparisons. A file that ends before a field's first byte holds zero there;
    // testing that on a branch of its own makes the fuzzer keep a file that does hold the
    // field, rather than the shortest one that got this far.
    if (std::memcmp(h, "BM", 2) != 0 || file.size() <= 14 || u32(14) != 40) {
        r.status = -1;
        r.message = "Not Windows 3.0 format!\n";
        return r;
    }
    if (file.size() <= 28 || std::memcmp(h + 26, "\1\0\1\0", 4) != 0) { // 1 plane, 1 bit
        r.status = -1;
        r.message = "Not a black and white (1 bit per pixel) image!\n";
        return r;
    }
    const std::uint64_t colours = u32(46) != 0 ? u32(46) : 2;
    r.table = 4 * colours % 65536;
    const std::uint32_t height = u32(22);
    r.topdown = height >= 0x80000000u;
    r.rows = r.topdown ? 0x100000000ull - height : height;
    r.pixels = u32(18);
    const std::uint64_t headers = (4 * colours + 54) % 0x100000000ull;
    const std::uint64_t bfsize = u32(2);
    r.bytewidth = r.rows == 0 || bfsize < headers ? 0 : (bfsize - headers) / r.rows;

    // The beginning, and the end, which in the part form fills in the piece count.
    r.output = d.part ? fixture::partprologue + fixture::decalheader(name, "") : fixture::prologue;
    const auto finish = [&](std::uint64_t pieces) {
        if (d.part) {
            const std::string count = std::to_string(pieces);
            r.output.replace(fixture::countat(name), count.size(), count);
            r.output += fixture::decalend + fixture::parttail(name, x0, y0);
        }
        r.output += fixture::trailer;
    };
    const std::uint64_t need = r.rows == 0 ? 0 : (r.pixels + 7) / 8;
    if (need > r.bytewidth) {
        r.status = -3;
        r.message = "Bitmap rows are shorter than the image width needs.\n";
        return r;
    }
    if (r.bytewidth == 0) {
        finish(0);
        return r;
    }
    const std::uint64_t start = 54 + r.table;
    const std::uint64_t avail = file.size() > start ? file.size() - start : 0;
    r.complete = std::min(r.rows, avail / r.bytewidth);
    const auto rowat = [&](std::uint64_t i) {
        return reinterpret_cast<const std::uint8_t*>(file.data()) + start + i * r.bytewidth;
    };
    const auto bottomup = [&](std::uint64_t i) { return r.topdown ? r.rows - 1 - i : i; };
    for (std::uint64_t i = 0; i < r.complete; ++i) {
        runsof(rowat(i), need, r.pixels, bottomup(i), false, r.runs);
    }
    {
        // The complete rows' pixels, h from the bottom: a region is closed by the row read
        // whole after its top row, or by the end.
        const std::uint64_t lo = r.topdown ? r.rows - r.complete : 0;
        const std::uint64_t hi = r.topdown ? r.rows : r.complete;
        std::vector<bool> grid(r.pixels * r.complete);
        for (const run& u : r.runs) {
            for (std::uint64_t d = u.column; d < u.column + u.length; ++d) {
                grid[(u.row - lo) * r.pixels + d] = true;
            }
        }
        const auto set = [&](std::uint64_t d, std::uint64_t h) {
            return static_cast<bool>(grid[(h - lo) * r.pixels + d]);
        };
        const std::uint64_t before =
            r.complete == r.rows ? r.rows : r.complete - std::min<std::uint64_t>(r.complete, 1);
        r.shapes = shapesof(set, r.pixels, r.rows, lo, hi, r.topdown, before);
    }
    // A run's text: an item for each drawing, numbered on, or a piece for each.
    std::uint64_t numbered = 0;
    const auto textof = [&](const run& u, std::vector<item>* items) {
        std::string t;
        const auto dx = r.width * static_cast<std::int64_t>(u.column);
        const auto dy = r.width * static_cast<std::int64_t>(u.row);
        const auto endx = static_cast<std::int64_t>(u.length - 1) * r.width + 1;
        for (const auto& [lv, w] : drawings) {
            const bool copper = d.copper && lv >= 1 && lv <= 20;
            if (d.part) {
                t += fixture::piecetext(w, lv, dx, dy, dx + endx, copper);
                continue;
            }
            const item it{numbered++, r.x0 + dx, r.y0 + dy, w, lv, endx, copper};
            t += padsparse::text(it);
            if (items) {
                items->push_back(it);
            }
        }
        return t;
    };
    if (d.shapes) {
        // A shape's text: an item (or the decal's pieces) for each drawing, every ring a
        // piece closed by its first corner, corners on the pixels' edges.
        const auto edge = [&](std::int64_t start, std::uint64_t k) {
            const std::int64_t half = r.width >= 0 ? r.width / 2 : (r.width - 1) / 2;
            return start + r.width * static_cast<std::int64_t>(k) - half;
        };
        std::uint64_t pieces = 0;
        for (const shape& s : r.shapes) {
            const std::int64_t ox = d.part ? 0 : edge(0, s.rings[0][0].x);
            const std::int64_t oy = d.part ? 0 : edge(0, s.rings[0][0].y);
            for (const auto& [lv, w] : drawings) {
                if (!d.part) {
                    char b[96];
                    std::snprintf(b, sizeof b, "QXPOLY%08llu          COPPER   %lld    %lld   %zu\n",
                                  static_cast<unsigned long long>(numbered++),
                                  static_cast<long long>(x0 + ox), static_cast<long long>(y0 + oy),
                                  s.rings.size());
                    r.output += b;
                }
                for (std::size_t k = 0; k < s.rings.size(); ++k) {
                    const auto& ring = s.rings[k];
                    r.output += (k == 0 ? "COPCLS " : "COPCUT ") + std::to_string(ring.size() + 1) +
                                "   " + std::to_string(w - width) + "  " + std::to_string(lv) + "\n";
                    for (std::size_t i = 0; i <= ring.size(); ++i) {
                        const rastlin::corner& c = ring[i % ring.size()];
                        // Corners as the strokes' items space them: the item's first, then
                        // the others; a decal's with one blank.
                        const char* gap = d.part ? " " : k == 0 && i == 0 ? "      " : "     ";
                        r.output += std::to_string(edge(0, c.x) - ox) + gap +
                                    std::to_string(edge(0, c.y) - oy) + "\n";
                    }
                    ++pieces;
                }
            }
        }
        if (r.complete < r.rows) {
            r.status = -3;
            r.message = "Error reading file.\n";
            return r;
        }
        finish(pieces);
        return r;
    }
    for (const run& u : r.runs) {
        r.output += textof(u, &r.items);
    }
    if (r.complete < r.rows) {
        r.status = -3;
        r.message = "Error reading file.\n";
        const std::uint64_t rest = avail - r.complete * r.bytewidth;
        runsof(rowat(r.complete), std::min(rest, need), r.pixels, bottomup(r.complete), true,
               r.shortrow);
        for (const run& u : r.shortrow) {
            r.shortrowtext += textof(u, nullptr);
        }
        return r;
    }
    finish(r.runs.size() * drawings.size());
    return r;
}

// `s` as a C string literal, `count` bytes from `from`.
inline std::string quoted(const std::string& s, std::size_t from, std::size_t count) {
    std::string q = "\"";
    for (std::size_t i = from; i < s.size() && i < from + count; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\n') {
            q += "\\n";
        } else if (c == '"' || c == '\\') {
            q += '\\';
            q += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            q += b;
        } else {
            q += static_cast<char>(c);
        }
    }
    return q + "\"";
}

// What came of a run, beside the prediction.
struct result {
    int status = 0;
    std::string message;
    std::string output;
};

// What a conversion's fault says, as the command line says it.
inline result said(rastlin::fault f) {
    const rastlin::messages::line& l = rastlin::messages::of(f);
    return {l.status, l.status != 0 ? std::string(l.text) + "\n" : "", ""};
}

// The runs a trace hands over, kept.
struct runlist final : rastlin::runsink {
    void take(const rastlin::run* v, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            runs.push_back({v[i].row, v[i].column, v[i].length});
        }
    }
    std::vector<run> runs;
};

// The shapes a shape trace hands over, kept.
struct shapelist final : rastlin::shapesink {
    void take(const rastlin::outline& o) override {
        shape s;
        std::size_t at = 0;
        for (const std::uint32_t n : o.rings) {
            s.rings.emplace_back(o.corners.begin() + static_cast<std::ptrdiff_t>(at),
                                 o.corners.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        }
        shapes.push_back(std::move(s));
    }
    std::vector<shape> shapes;
};

// A shape as text, for reports: each ring's corners.
inline std::string text(const shape& s) {
    std::string t;
    for (const auto& ring : s.rings) {
        t += ' ';
        t += std::to_string(ring.size());
        t += '[';
        for (const rastlin::corner& c : ring) {
            t += ' ';
            t += std::to_string(c.x);
            t += ',';
            t += std::to_string(c.y);
        }
        t += " ]";
    }
    return t;
}

// Whether `got` is what the model predicts. A sink that cannot cut (`kept`) may hold, after
// a read error, any first bytes of the text of the row that came up short.
inline bool matches(const outcome& want, const result& got, bool kept = false) {
    if (got.status != want.status || got.message != want.message) {
        return false;
    }
    if (!kept || want.shortrowtext.empty()) {
        return got.output == want.output;
    }
    return got.output.starts_with(want.output) &&
           want.shortrowtext.starts_with(std::string_view(got.output).substr(want.output.size()));
}

// Whether a trace's runs are what the model predicts, with the trace's fault's message.
inline bool tracematches(const outcome& want, const result& got, const std::vector<run>& runs) {
    if (got.status != want.status || got.message != want.message) {
        return false;
    }
    if (runs.size() < want.runs.size() || !std::equal(want.runs.begin(), want.runs.end(), runs.begin())) {
        return false;
    }
    const std::size_t extra = runs.size() - want.runs.size();
    return extra <= want.shortrow.size() &&
           std::equal(runs.begin() + static_cast<std::ptrdiff_t>(want.runs.size()), runs.end(),
                      want.shortrow.begin());
}

// A short account of how `got` differs from `want`: the bitmap as the model read it, the
// message and status, the first different item and the first different bytes.
inline std::string differences(const outcome& want, const result& got) {
    std::string s;
    char b[512];
    std::snprintf(b, sizeof b,
                  "  bitmap: %llu pixels x %llu rows%s, %llu bytes a row, %llu complete, "
                  "colour table %llu bytes\n"
                  "  settings: scale %lld level %lld X %lld Y %lld\n",
                  static_cast<unsigned long long>(want.pixels),
                  static_cast<unsigned long long>(want.rows), want.topdown ? " top-down" : "",
                  static_cast<unsigned long long>(want.bytewidth),
                  static_cast<unsigned long long>(want.complete),
                  static_cast<unsigned long long>(want.table), static_cast<long long>(want.width),
                  static_cast<long long>(want.level), static_cast<long long>(want.x0),
                  static_cast<long long>(want.y0));
    s += b;
    if (want.status != got.status || want.message != got.message) {
        s += "  status " + std::to_string(want.status) + ", message " +
             quoted(want.message, 0, 200) + " expected; got " + std::to_string(got.status) +
             ", " + quoted(got.message, 0, 200) + "\n";
    }
    if (want.output == got.output) {
        return s;
    }
    const auto printitem = [&](const char* who, const item& it) {
        std::snprintf(b, sizeof b,
                      "    %s QXPOLY%08llu XLOC %lld YLOC %lld width %lld level %lld end X %lld\n",
                      who, static_cast<unsigned long long>(it.number),
                      static_cast<long long>(it.xloc), static_cast<long long>(it.yloc),
                      static_cast<long long>(it.width), static_cast<long long>(it.level),
                      static_cast<long long>(it.endx));
        s += b;
    };
    try {
        if (want.part) {
            throw std::runtime_error("a part, which has no items");
        }
        const padsparse::design d = padsparse::parse(got.output);
        std::snprintf(b, sizeof b, "  items: %zu expected, %zu written; trailer %s, %s\n",
                      want.items.size(), d.items.size(),
                      want.output.ends_with(fixture::trailer) ? "expected" : "not expected",
                      d.complete ? "written" : "not written");
        s += b;
        const auto [x, y] =
            std::mismatch(want.items.begin(), want.items.end(), d.items.begin(), d.items.end());
        if (x != want.items.end() || y != d.items.end()) {
            s += "  first different item:\n";
            if (x != want.items.end()) {
                printitem("expected", *x);
            }
            if (y != d.items.end()) {
                printitem("written ", *y);
            }
        }
    } catch (const std::exception& e) {
        s += std::string("  output is not a design: ") + e.what() + "\n";
    }
    const auto x = std::mismatch(want.output.begin(), want.output.end(), got.output.begin(),
                                 got.output.end())
                       .first;
    const auto at = static_cast<std::size_t>(x - want.output.begin());
    const std::size_t from = at < 40 ? 0 : at - 40;
    std::snprintf(b, sizeof b, "  bytes: %zu expected, %zu written, first difference at %zu:\n",
                  want.output.size(), got.output.size(), at);
    s += b;
    s += "    expected " + quoted(want.output, from, 120) + "\n    written  " +
         quoted(got.output, from, 120) + "\n";
    return s;
}

} // namespace model
