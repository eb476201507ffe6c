#include "bmpread.h"
#include "failcheck.h"
#include "fixture.h"
#include "memio.h"

#include <gtest/gtest.h>

#include <memory>

using namespace rastlin;

namespace {

using fixture::bytesource;

constexpr std::size_t block = std::size_t{1} << 18;

// 16 x 3 bitmap, rows 4 bytes each: 74 bytes in all.
std::string bmp16x3() {
    return fixture::bmp({"#...............", "........#.......", "###############."});
}

// The layout of the bitmap `data`, as the conversion reads it.
layout layoutof(const std::string& data) {
    bytesource f(data);
    return inspect(f);
}

// The layout of rows of `bytewidth` bytes, `need` of them pixels, `rows` of them.
layout rowsof(std::uint32_t bytewidth, std::uint64_t need, std::uint32_t rows) {
    layout l;
    l.rowbytes = bytewidth;
    l.pixelbytes = need;
    l.rows = rows;
    return l;
}

TEST(HeaderFields, ReadAsTheFileHoldsThem) {
    const std::string data = bmp16x3();
    bytesource f(data);
    const headers h = readheaders(f);
    const std::pair<hf, std::uint32_t> want[] = {
        {hf::bfType, 0x4d42}, {hf::bfSize, 74},     {hf::bfOffBits, 62},  {hf::biSize, 40},
        {hf::biWidth, 16},    {hf::biHeight, 3},    {hf::biPlanes, 1},    {hf::biBitCount, 1},
        {hf::biClrUsed, 0},   {hf::biCompression, 0},
    };
    for (const auto& [field, v] : want) {
        EXPECT_EQ(headerget(h, field), v) << fieldof(field).name;
    }
    EXPECT_EQ(f.pos, 54u);
    // A field written through the table reads back whole, and touches no other.
    headers w{};
    headerput(w, hf::biHeight, 0xfedcba98);
    EXPECT_EQ(headerget(w, hf::biHeight), 0xfedcba98u);
    EXPECT_EQ(headerget(w, hf::biWidth), 0u);
    EXPECT_EQ(headerget(w, hf::biPlanes), 0u);
}

TEST(HeaderFields, ShortFileKeepsWhatArrivedAndZeroesTheRest) {
    const std::string full = bmp16x3();
    struct tc {
        std::size_t bytes;
        std::uint32_t type, size, infosize, width, planes;
    };
    const tc cases[] = {
        {0, 0, 0, 0, 0, 0},
        {3, 0x4d42, 0x4a, 0, 0, 0}, // cut in bfSize (74 = 0x4a): its low byte survives
        {13, 0x4d42, 74, 0, 0, 0},  // the info header is asked for once the file header is whole
        {16, 0x4d42, 74, 40, 0, 0},
        {54, 0x4d42, 74, 40, 16, 1},
    };
    for (const tc& c : cases) {
        const std::string data = full.substr(0, c.bytes);
        bytesource f(data);
        const headers h = readheaders(f);
        EXPECT_EQ(headerget(h, hf::bfType), c.type) << c.bytes;
        EXPECT_EQ(headerget(h, hf::bfSize), c.size) << c.bytes;
        EXPECT_EQ(headerget(h, hf::biSize), c.infosize) << c.bytes;
        EXPECT_EQ(headerget(h, hf::biWidth), c.width) << c.bytes;
        EXPECT_EQ(headerget(h, hf::biPlanes), c.planes) << c.bytes;
    }
}

TEST(Layout, FormatAndDepthTests) {
    const std::string good = bmp16x3();
    struct tc {
        const char* what;
        std::string data;
        fault problem;
    };
    auto with = [&](hf field, std::uint32_t v) {
        std::string f = good;
        fixture::set(f, field, v);
        return f;
    };
    std::string nobm = good;
    nobm[0] = 'M';
    nobm[1] = 'B';
    const tc cases[] = {
        {"valid", good, fault::none},
        {"empty file", "", fault::notwindows},
        {"OS/2 header", with(hf::biSize, 12), fault::notwindows},
        {"biSize 40 with high bits", with(hf::biSize, 0x10028), fault::notwindows},
        {"signature not BM", nobm, fault::notwindows},
        {"24 bits", with(hf::biBitCount, 24), fault::notmono},
        {"4 bits", with(hf::biBitCount, 4), fault::notmono},
        {"2 planes", with(hf::biPlanes, 2), fault::notmono},
        {"first 15 bytes", good.substr(0, 15), fault::notmono},
        {"first 16 bytes", good.substr(0, 16), fault::notmono},
        {"first 46 bytes", good.substr(0, 46), fault::none},
        {"33 pixels in rows of 4 bytes", with(hf::biWidth, 33), fault::shortrows},
    };
    for (const tc& c : cases) {
        EXPECT_EQ(layoutof(c.data).problem, c.problem) << c.what;
    }
    // What a refused header says of itself, for telling the designer why.
    const layout os2 = layoutof(with(hf::biSize, 12));
    EXPECT_EQ(os2.infosize, 12u);
    EXPECT_EQ(os2.rowbytes, 0u);
    const layout rgb = layoutof(with(hf::biBitCount, 24));
    EXPECT_EQ(rgb.bitcount, 24);
    EXPECT_EQ(rgb.planes, 1);
    EXPECT_EQ(rgb.colours, 0u);
}

TEST(Layout, ColourTableReadPast) {
    struct tc {
        std::uint32_t clrused, count;
        std::uint32_t position; // where the rows then start
    };
    const tc cases[] = {
        {0, 2, 62},         {2, 2, 62},
        {3, 3, 66},         {16384, 16384, 54}, // 4 x count is 65536, which is 0 in 16 bits
        {16385, 16385, 58}, {0x40000000, 0x40000000, 54},
    };
    for (const tc& c : cases) {
        std::string f = bmp16x3() + std::string(70000, '\0');
        fixture::set(f, hf::biClrUsed, c.clrused);
        bytesource in(f);
        const layout l = readlayout(readheaders(in));
        EXPECT_EQ(l.colours, c.count) << c.clrused;
        EXPECT_EQ(l.tablebytes, c.position - 54) << c.clrused;
        EXPECT_EQ(l.rowstart, c.position) << c.clrused;
        rowreader r(in, rowsof(4, 2, 3), block);
        r.skip(l.tablebytes);
        EXPECT_EQ(in.pos, c.position) << c.clrused;
    }
}

TEST(Layout, RowsShareTheDeclaredSize) {
    struct tc {
        std::uint32_t bfsize, clrused;
        std::int32_t height;
        std::uint32_t bytewidth;
    };
    const tc cases[] = {
        {74, 0, 3, 4},                       // 54 + 8 + 3 rows of 4
        {78, 3, 3, 4},                       // three entries: 66 deducted
        {74, 3, 3, 2},                       // declares three entries, holds two
        {78, 0, 3, 5},                       // declares 4 bytes more than the file holds
        {62, 0, 5, 0},                       // no pixel bytes at all
        {74, 0, 0, 0},                       // no rows: no quotient
        {61, 0, 3, 0},                       // smaller than headers and table
        {0, 0, 3, 0},                        // nothing declared
        {74, 0, -3, 4},                      // top-down: the rows count as three
        {0xffffffff, 0, 1, 0xffffffff - 62}, // not cut to 16 bits
        {62 + 70000, 0, 1, 70000},
        {74, 0x40000000, 1, 20}, // 4 x 2^30 wraps to 0 in 32 bits: nothing deducted
        {65590 + 12, 16384, 3, 4}, // the whole table deducted, though 0 bytes are read past
    };
    for (const tc& c : cases) {
        std::string f = fixture::bmp(0, c.height, "");
        fixture::set(f, hf::bfSize, c.bfsize);
        fixture::set(f, hf::biClrUsed, c.clrused);
        EXPECT_EQ(layoutof(f).rowbytes, c.bytewidth) << c.bfsize << " " << c.clrused << " " << c.height;
    }
}

TEST(Layout, RowsAndPixels) {
    struct tc {
        std::int32_t height;
        std::uint32_t width;
        std::uint32_t rows;
        bool topdown;
        std::uint64_t pixelbytes;
    };
    const tc cases[] = {
        {7, 16, 7, false, 2},
        {-7, 17, 7, true, 3},
        {INT32_MIN, 1, 0x80000000u, true, 1},
        {70000, 0, 70000, false, 0},
        {1, 0xffffffffu, 1, false, 0x20000000u},
        {0, 16, 0, false, 0}, // no rows: no pixels to hold
    };
    for (const tc& c : cases) {
        std::string f = fixture::bmp(0, c.height, "");
        fixture::set(f, hf::biWidth, c.width);
        const layout l = layoutof(f);
        EXPECT_EQ(l.rows, c.rows) << c.height;
        EXPECT_EQ(l.topdown, c.topdown) << c.height;
        EXPECT_EQ(l.pixels, c.width) << c.height;
        EXPECT_EQ(l.pixelbytes, c.pixelbytes) << c.height;
    }
}

TEST(Layout, ATableCutShortIsNoFailureButAReadErrorIs) {
    struct failing final : rastlin::source {
        std::size_t read(std::uint8_t*, std::size_t) override { return 0; }
        bool error() const override { return true; }
    } broken;
    EXPECT_EQ(inspect(broken).problem, fault::readerror);
    bytesource cut("ab");
    rowreader ok(cut, rowsof(4, 2, 3), block);
    ok.skip(8); // the rows that follow come up short instead
    EXPECT_TRUE(fixture::fails([&] { ok.readpiece(); }, fault::readerror));
    rowreader bad(broken, rowsof(4, 2, 3), block);
    EXPECT_TRUE(fixture::fails([&] { bad.skip(8); }, fault::readerror));
}

} // namespace

namespace {

// Rows numbered in their first byte, each `bytewidth` bytes.
std::string numberedrows(std::size_t rows, std::size_t bytewidth) {
    std::string s;
    for (std::size_t r = 0; r < rows; ++r) {
        std::string row(bytewidth, '\x55');
        row[0] = static_cast<char>(r & 0xff);
        s += row;
    }
    return s;
}

// A row gathered from its pieces, checking that every piece but the last is a whole
// number of 64-pixel words and no more than one block.
std::string wholerow(rowreader& r, std::size_t most = block) {
    std::string row;
    rowpiece p;
    do {
        p = r.readpiece();
        EXPECT_LE(p.bytes.size(), most);
        if (!p.last) {
            EXPECT_EQ(p.bytes.size() % 8, 0u);
        }
        row.append(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size());
    } while (!p.last);
    return row;
}

TEST(RowReader, DeliversEveryRowInOrder) {
    struct tc {
        std::size_t bytewidth, need, rows;
    };
    const tc cases[] = {
        {4, 2, 3},        // small rows, one block
        {4, 4, 200000},   // many blocks
        {1000, 997, 700}, // blocks that do not end on a multiple of 1024
        {300000, 2, 3},   // rows longer than a block: pixels kept, the rest read past
        {300000, 300000, 2}, {600003, 524289, 3}, // pixels over three pieces, the last of one byte
        {block, block, 3},   {block + 1, block, 2},
    };
    // The program's block, and the small ones that tests and fuzzers use.
    for (const std::size_t size : {block, std::size_t{8}, std::size_t{200}}) {
        for (const tc& c : cases) {
            if (size < block && c.rows * c.bytewidth > 4000000) {
                continue;
            }
            const std::string data = numberedrows(c.rows, c.bytewidth) + "tail";
            bytesource in(data);
            rowreader r(in,
                        rowsof(static_cast<std::uint32_t>(c.bytewidth), c.need,
                               static_cast<std::uint32_t>(c.rows)),
                        size);
            for (std::size_t i = 0; i < c.rows; ++i) {
                const std::string row = wholerow(r, size);
                ASSERT_EQ(row, data.substr(i * c.bytewidth, c.need))
                    << c.bytewidth << " row " << i << ", block " << size;
            }
            // What follows the last row is left unread.
            EXPECT_EQ(in.pos, c.rows * c.bytewidth) << c.bytewidth;
        }
    }
}

TEST(RowReader, CompleteRowsBeforeAShortOne) {
    for (std::size_t bytewidth : {4u, 300000u, 600000u}) {
        for (std::size_t need : {std::size_t{1}, bytewidth}) {
            // Five rows declared, two and a half present.
            const std::string data = numberedrows(2, bytewidth) + std::string(bytewidth / 2, 'x');
            bytesource in(data);
            rowreader r(in, rowsof(static_cast<std::uint32_t>(bytewidth), need, 5), block);
            EXPECT_EQ(wholerow(r)[0], 0);
            EXPECT_EQ(wholerow(r)[0], 1);
            EXPECT_TRUE(fixture::fails([&] { wholerow(r); }, fault::readerror))
                << bytewidth << " " << need;
        }
    }
}

TEST(RowReader, EmptyRowsNeedNoBytes) {
    bytesource in("");
    rowreader r(in, rowsof(0, 0, 1000), block);
    for (int i = 0; i < 1000; ++i) {
        const rowpiece p = r.readpiece();
        EXPECT_TRUE(p.bytes.empty());
        EXPECT_TRUE(p.last);
    }
}

} // namespace
