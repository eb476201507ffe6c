// The PADS text and the run tracer: the exact text of items, and the runs of any row,
// whole or in pieces, against a plain pixel-by-pixel scan.
#include "fixture.h"
#include "memio.h"
#include "padsparse.h"
#include "padstext.h"
#include "tracer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

using namespace rastlin;

namespace {

// Everything the text with these settings writes while `body` runs, through small
// buffers so that long texts cross hand-overs.
std::string written(const settings& s, const std::function<void(padstext&)>& body) {
    fixture::bytesink sink;
    {
        output o(sink, 4096);
        padstext t(o, s);
        body(t);
        o.flush();
    }
    return sink.text;
}

// Row h of the design: its runs among the first `pixels` pixels of `bytes`.
void tracerow(padstext& t, const std::vector<std::uint8_t>& bytes, std::uint32_t pixels,
              std::uint32_t h) {
    t.row(h);
    rowtracer r(t, pixels);
    r.feed(bytes);
    r.finish();
}

// Runs as (start column, pixel count) found with width 1 and offsets 0.
std::vector<std::pair<std::int64_t, std::int64_t>> runs(const std::vector<std::uint8_t>& row,
                                                        std::uint32_t pixels) {
    const std::string text = written({1, 1, 0, 0}, [&](padstext& w) {
        w.writeheader();
        tracerow(w, row, pixels, 0);
    });
    std::vector<std::pair<std::int64_t, std::int64_t>> r;
    for (const auto& it : padsparse::parse(text).items) {
        r.emplace_back(it.xloc, it.endx);
    }
    return r;
}

TEST(Writer, PrologueAndTrailerExactly) {
    const std::string text = written({10, 26, 100, 50}, [](padstext& w) {
        w.writeheader();
        w.writetrailer();
    });
    EXPECT_EQ(text, fixture::prologue + fixture::trailer);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 6), "FILE\n\n");
}

TEST(Writer, WorkedExample) {
    const std::vector<std::uint8_t> row{0xC0, 0x01};
    const std::string text = written({10, 26, 100, 50}, [&](padstext& w) {
        w.writeheader();
        tracerow(w, row, 16, 0);
        EXPECT_EQ(w.polycount(), 2u);
    });
    EXPECT_EQ(text, fixture::prologue + "QXPOLY00000000          LINES    100    50   1\n"
                                        "OPEN   2   10  26\n"
                                        "0      0\n"
                                        "11     0\n"
                                        "QXPOLY00000001          LINES    250    50   1\n"
                                        "OPEN   2   10  26\n"
                                        "0      0\n"
                                        "1     0\n");
}

TEST(Writer, NegativeValuesAndNumberingAcrossRows) {
    const std::vector<std::uint8_t> row{0x80};
    const std::string text = written({-3, -7, -100, -50}, [&](padstext& w) {
        w.writeheader();
        tracerow(w, row, 8, 0);
        tracerow(w, std::vector<std::uint8_t>{0x00}, 8, 1);
        tracerow(w, row, 8, 2);
    });
    const auto d = padsparse::parse(text);
    ASSERT_EQ(d.items.size(), 2u);
    EXPECT_EQ(d.items[0], (padsparse::item{0, -100, -50, -3, -7, 1}));
    EXPECT_EQ(d.items[1], (padsparse::item{1, -100, -56, -3, -7, 1}));
    EXPECT_NE(text.find("QXPOLY00000001          LINES    -100    -56   1\nOPEN   2   -3  -7\n"),
              std::string::npos);
}

TEST(Writer, CoordinatesAndNumbersDoNotWrap) {
    const std::string text = written({32767, 1, 32767, -32768}, [](padstext& w) {
        w.writeheader();
        w.row(70000);
        for (int i = 0; i < 32769; ++i) {
            w.line(70000, 70000);
        }
    });
    const auto d = padsparse::parse(text);
    ASSERT_EQ(d.items.size(), 32769u);
    EXPECT_EQ(d.items.back().number, 32768u);
    EXPECT_EQ(d.items.back().xloc, 2293722767);
    EXPECT_EQ(d.items.back().yloc, 2293657232);
    EXPECT_EQ(d.items.back().endx, 2293657234);
    EXPECT_NE(text.find("QXPOLY00032768          LINES    2293722767    2293657232   1\n"),
              std::string::npos);
}

TEST(Tracer, RunsOfARow) {
    struct tc {
        const char* what;
        std::vector<std::uint8_t> row;
        std::uint32_t pixels;
        std::vector<std::pair<std::int64_t, std::int64_t>> runs; // start, length (width 1)
    };
    const tc cases[] = {
        {"no set pixel", {0x00, 0x00}, 16, {}},
        {"every pixel set", {0xff, 0xff}, 16, {{0, 16}}},
        {"single pixels", {0xA5}, 8, {{0, 1}, {2, 1}, {5, 1}, {7, 1}}},
        {"run across bytes", {0x0f, 0xf0}, 16, {{4, 8}}},
        {"run reaching the last pixel", {0x03}, 8, {{6, 2}}},
        {"padding bits set", {0xff, 0xff}, 12, {{0, 12}}},
        {"only padding bits set", {0x00, 0x0f}, 12, {}},
        {"padding after a clear last pixel", {0xfe, 0xff}, 8, {{0, 7}}},
        {"width 0", {0xff}, 0, {}},
        {"row shorter than the pixels", {0x01}, 24, {{7, 1}}},
    };
    for (const tc& c : cases) {
        EXPECT_EQ(runs(c.row, c.pixels), c.runs) << c.what;
    }
}

TEST(Tracer, SinglePixelIsOneMilWhateverTheScale) {
    const std::vector<std::uint8_t> row{0x40, 0x00, 0x01};
    const std::string text = written({25, 1, 0, 0}, [&](padstext& w) {
        w.writeheader();
        tracerow(w, row, 24, 4);
    });
    const auto d = padsparse::parse(text);
    ASSERT_EQ(d.items.size(), 2u);
    EXPECT_EQ(d.items[0], (padsparse::item{0, 25, 100, 25, 1, 1}));
    EXPECT_EQ(d.items[1], (padsparse::item{1, 575, 100, 25, 1, 1}));
}

// The plain scan, one pixel at a time, that the tracer must match item for item.
void scanrow(padstext& w, const std::vector<std::uint8_t>& bmap, std::uint32_t pixels,
             std::uint32_t h) {
    w.row(h);
    int currentcolor = 2;
    std::uint32_t dsave = 0;
    for (std::uint32_t d = 0; d <= pixels; ++d) {
        if (d == pixels) {
            if (currentcolor == 1) {
                w.line(dsave, d - dsave);
            }
            break;
        }
        const int newcolor = bmap[d / 8] >> (7 - d % 8) & 1;
        if (newcolor != currentcolor) {
            if (newcolor == 1) {
                dsave = d;
            } else if (currentcolor == 1) {
                w.line(dsave, d - dsave);
            }
        }
        currentcolor = newcolor;
    }
}

TEST(Tracer, MatchesThePixelByPixelScan) {
    std::mt19937_64 rng(20261218);
    const settings s{7, 3, -11, 5};
    for (std::uint32_t pixels = 0; pixels <= 200; ++pixels) {
        const std::size_t stride = (pixels + 31) / 32 * 4;
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<std::uint8_t> row(stride);
            // Mix densities: random bytes, long runs, and nearly empty or full rows.
            const int kind = trial % 4;
            for (auto& b : row) {
                const auto r = static_cast<std::uint8_t>(rng());
                b = kind == 0   ? r
                    : kind == 1 ? (rng() % 3 ? 0xff : 0x00)
                    : kind == 2 ? (rng() % 16 ? 0x00 : r)
                                : (rng() % 16 ? 0xff : r);
            }
            if (pixels % 8 != 0 && trial % 2 == 0) {
                row[pixels / 8] &= static_cast<std::uint8_t>(0xff00 >> (pixels % 8));
                std::fill(row.begin() + (pixels + 7) / 8, row.end(), 0);
            }
            const auto h = static_cast<std::uint32_t>(trial);
            const std::string fast = written(s, [&](padstext& w) {
                w.writeheader();
                tracerow(w, row, pixels, h);
                tracerow(w, row, pixels, h + 1);
            });
            const std::string plain = written(s, [&](padstext& w) {
                w.writeheader();
                scanrow(w, row, pixels, h);
                scanrow(w, row, pixels, h + 1);
            });
            ASSERT_EQ(fast, plain) << pixels << " pixels, trial " << trial;
        }
    }
}

TEST(Tracer, PiecesOfARowTraceAsTheWhole) {
    // Runs that cross piece boundaries, open at a boundary, and end in the padding.
    std::mt19937_64 rng(7);
    const settings s{3, 1, 5, -2};
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t words = 1 + rng() % 12;
        std::vector<std::uint8_t> row(words * 8 + rng() % 8);
        const int kind = trial % 3;
        for (auto& b : row) {
            b = kind == 0 ? static_cast<std::uint8_t>(rng()) : (rng() % 4 ? 0xff : 0x00);
        }
        const auto pixels = static_cast<std::uint32_t>(rng() % (row.size() * 8 + 20));
        // Cut into pieces of whole words, the last taking the rest.
        std::vector<std::size_t> cuts{0};
        while (cuts.back() < row.size()) {
            const std::size_t next = cuts.back() + 8 * (rng() % 4);
            cuts.push_back(next >= row.size() || rng() % 5 == 0 ? row.size() : next);
        }
        const std::string whole = written(s, [&](padstext& w) { tracerow(w, row, pixels, 4); });
        const std::string pieces = written(s, [&](padstext& w) {
            w.row(4);
            rowtracer t(w, pixels);
            for (std::size_t i = 1; i < cuts.size(); ++i) {
                t.feed({row.data() + cuts[i - 1], cuts[i] - cuts[i - 1]});
            }
            t.finish();
        });
        ASSERT_EQ(pieces, whole) << "trial " << trial;
    }
}

TEST(ItemNumber, ZeroFilledAndGrowing) {
    struct tc {
        std::uint64_t start;
        const char* before;
        const char* after;
    };
    const tc cases[] = {
        {0, "00000000", "00000001"},
        {9, "00000009", "00000010"},
        {32767, "00032767", "00032768"},
        {9999999, "09999999", "10000000"},
        {99999999, "99999999", "100000000"},
        {123456789, "123456789", "123456790"},
        {9999999999, "9999999999", "10000000000"},
    };
    for (const tc& c : cases) {
        itemnumber n(c.start);
        EXPECT_EQ(std::string(n.text, n.digits), c.before);
        n.advance();
        EXPECT_EQ(std::string(n.text, n.digits), c.after);
    }
}

TEST(Writer, NumbersAsDecimalText) {
    std::vector<std::int64_t> values{0, INT64_MIN, INT64_MAX, INT64_MIN + 1};
    for (std::int64_t p = 1; p <= INT64_MAX / 10; p *= 10) {
        for (std::int64_t v : {p - 1, p, p + 1, 10 * p - 1}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    for (std::int64_t v : values) {
        char buf[32];
        EXPECT_EQ(std::string(buf, rastlin::text::put(buf, v)), std::to_string(v));
    }
}

} // namespace
