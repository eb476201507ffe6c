#include "bmpread.h"
#include "failcheck.h"
#include "fixture.h"
#include "memio.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace rastlin;

namespace {

using fixture::bytesource;

constexpr std::size_t block = std::size_t{1} << 18;

// 16 x 3 bitmap, rows 4 bytes each: 74 bytes in all.
std::string bmp16x3() {
    return fixture::bmp({"#...............", "........#.......", "###############."});
}

std::optional<failure> checkfails(const std::string& data) {
    bytesource f(data);
    try {
        checkheaders(readheaders(f));
    } catch (const failure& e) {
        return e;
    }
    return std::nullopt;
}

TEST(ReadHeaders, FieldsOfAWellFormedFile) {
    const std::string data = bmp16x3();
    bytesource f(data);
    const bmpheaders h = readheaders(f);
    EXPECT_EQ(h.bfh.bfType, 0x4d42);
    EXPECT_EQ(h.bfh.bfSize, 74u);
    EXPECT_EQ(h.bfh.bfOffBits, 62u);
    EXPECT_EQ(h.bih.biSize, 40u);
    EXPECT_EQ(h.bih.biWidth, 16);
    EXPECT_EQ(h.bih.biHeight, 3);
    EXPECT_EQ(h.bih.biPlanes, 1);
    EXPECT_EQ(h.bih.biBitCount, 1);
    EXPECT_EQ(h.bih.biClrUsed, 0u);
    EXPECT_EQ(f.pos, 54u);
}

TEST(ReadHeaders, ShortFileKeepsWhatArrivedAndZeroesTheRest) {
    const std::string full = bmp16x3();
    {
        bytesource f("");
        const bmpheaders h = readheaders(f);
        EXPECT_EQ(h.bfh.bfType, 0);
        EXPECT_EQ(h.bih.biSize, 0u);
    }
    {
        // Cut in the middle of bfSize (74 = 0x4a): its low byte survives.
        const std::string data = full.substr(0, 3);
        bytesource f(data);
        const bmpheaders h = readheaders(f);
        EXPECT_EQ(h.bfh.bfType, 0x4d42);
        EXPECT_EQ(h.bfh.bfSize, 0x4au);
        EXPECT_EQ(h.bih.biSize, 0u);
    }
    {
        const std::string data = full.substr(0, 16);
        bytesource f(data);
        const bmpheaders h = readheaders(f);
        EXPECT_EQ(h.bih.biSize, 40u);
        EXPECT_EQ(h.bih.biWidth, 0);
        EXPECT_EQ(h.bih.biPlanes, 0);
    }
}

TEST(CheckHeaders, FormatAndDepthTests) {
    const std::string good = bmp16x3();
    struct tc {
        const char* what;
        std::string data;
        const char* message; // nullptr: passes
    };
    auto with = [&](std::size_t at, std::uint32_t v, bool wide) {
        std::string f = good;
        wide ? fixture::put32(f, at, v) : fixture::put16(f, at, static_cast<std::uint16_t>(v));
        return f;
    };
    std::string nobm = good;
    nobm[0] = 'M';
    nobm[1] = 'B';
    const char* format = "Not Windows 3.0 format!";
    const char* depth = "Not a black and white (1 bit per pixel) image!";
    const tc cases[] = {
        {"valid", good, nullptr},
        {"empty file", "", format},
        {"OS/2 header", with(fixture::biSize, 12, true), format},
        {"biSize 40 with high bits", with(fixture::biSize, 0x10028, true), format},
        {"signature not BM", nobm, format},
        {"24 bits", with(fixture::biBitCount, 24, false), depth},
        {"4 bits", with(fixture::biBitCount, 4, false), depth},
        {"2 planes", with(fixture::biPlanes, 2, false), depth},
        {"first 16 bytes", good.substr(0, 16), depth},
        {"first 46 bytes", good.substr(0, 46), nullptr},
    };
    for (const tc& c : cases) {
        const auto r = checkfails(c.data);
        if (c.message == nullptr) {
            EXPECT_FALSE(r) << c.what << ": " << r->message;
        } else {
            ASSERT_TRUE(r) << c.what;
            EXPECT_STREQ(r->message, c.message) << c.what;
            EXPECT_EQ(r->status, -1) << c.what;
        }
    }
}

TEST(ReadPalette, CountAndBytesReadPast) {
    struct tc {
        std::uint32_t clrused, count;
        long position; // where the rows then start
    };
    const tc cases[] = {
        {0, 2, 62},         {2, 2, 62},
        {3, 3, 66},         {16384, 16384, 54}, // 4 x count is 65536, which is 0 in 16 bits
        {16385, 16385, 58}, {0x40000000, 0x40000000, 54},
    };
    for (const tc& c : cases) {
        std::string f = bmp16x3() + std::string(70000, '\0');
        fixture::put32(f, fixture::biClrUsed, c.clrused);
        bytesource in(f);
        bmpheaders h = readheaders(in);
        const std::uint16_t table = palettebytes(h);
        EXPECT_EQ(h.bih.biClrUsed, c.count) << c.clrused;
        EXPECT_EQ(table, static_cast<std::size_t>(c.position - 54)) << c.clrused;
        rowreader r(in, 4, 2, 3, block);
        r.skip(table);
        EXPECT_EQ(in.pos, static_cast<std::size_t>(c.position)) << c.clrused;
    }
}

TEST(GetByteWidth, SharesTheDeclaredSizeAmongTheRows) {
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
    };
    for (const tc& c : cases) {
        bmpheaders h;
        h.bfh.bfSize = c.bfsize;
        h.bih.biHeight = c.height;
        h.bih.biClrUsed = c.clrused == 0 ? 2 : c.clrused; // as readpalette leaves it
        EXPECT_EQ(getbytewidth(h), c.bytewidth) << c.bfsize << " " << c.clrused << " " << c.height;
    }
}

TEST(RowCount, SignGivesOrder) {
    BITMAPINFOHEADER bih;
    bih.biHeight = 7;
    EXPECT_EQ(rowcount(bih), 7u);
    EXPECT_FALSE(topdown(bih));
    bih.biHeight = -7;
    EXPECT_EQ(rowcount(bih), 7u);
    EXPECT_TRUE(topdown(bih));
    bih.biHeight = INT32_MIN;
    EXPECT_EQ(rowcount(bih), 0x80000000u);
    bih.biHeight = 70000;
    EXPECT_EQ(rowcount(bih), 70000u);
    bih.biWidth = -1;
    EXPECT_EQ(pixelcount(bih), 0xffffffffu);
    EXPECT_EQ(pixelbytes(bih), 0x20000000u);
}

TEST(ReadPalette, ATableCutShortIsNoFailureButAReadErrorIs) {
    struct failing final : rastlin::source {
        std::size_t read(std::uint8_t*, std::size_t) override { return 0; }
        bool error() const override { return true; }
    } broken;
    bytesource cut("ab");
    rowreader ok(cut, 4, 2, 3, block);
    ok.skip(8); // the rows that follow come up short instead
    EXPECT_TRUE(fixture::fails([&] { ok.readpiece(); }, "Error reading file.", -3));
    rowreader bad(broken, 4, 2, 3, block);
    EXPECT_TRUE(fixture::fails([&] { bad.skip(8); }, "Error reading file.", -3));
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
            rowreader r(in, static_cast<std::uint32_t>(c.bytewidth), c.need,
                        static_cast<std::uint32_t>(c.rows), size);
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
            rowreader r(in, static_cast<std::uint32_t>(bytewidth), need, 5, block);
            EXPECT_EQ(wholerow(r)[0], 0);
            EXPECT_EQ(wholerow(r)[0], 1);
            EXPECT_TRUE(fixture::fails([&] { wholerow(r); }, "Error reading file.", -3))
                << bytewidth << " " << need;
        }
    }
}

TEST(RowReader, EmptyRowsNeedNoBytes) {
    bytesource in("");
    rowreader r(in, 0, 0, 1000, block);
    for (int i = 0; i < 1000; ++i) {
        const rowpiece p = r.readpiece();
        EXPECT_TRUE(p.bytes.empty());
        EXPECT_TRUE(p.last);
    }
}

} // namespace
