// The PADS text: the exact text of the prologue, of items and of the trailer, and the
// numbers in it.
#include "fixture.h"
#include "memio.h"
#include "padsparse.h"
#include "padstext.h"
#include "tracer.h"

#include <gtest/gtest.h>

#include <functional>

using namespace rastlin;

namespace {

// Everything the text with these settings writes while `body` runs, through small
// buffers so that long texts cross hand-overs.
std::string written(const settings& s, const std::function<void(padstext&)>& body) {
    // The sink is declared outside the block because the output writes into it. Both the output
    // and the text are gone before the collected text is returned.
    fixture::bytesink sink;
    {
        output o(sink, 4096);
        padstext t(o, s);
        body(t);
        // Hands over what is still in the buffer, so that a text shorter than 4096 bytes also
        // reaches the sink.
        o.flush();
    }
    return sink.text;
}

// Row h of the design: its runs among the first `pixels` pixels of `bytes`.
void tracerow(padstext& t, const std::vector<std::uint8_t>& bytes, std::uint32_t pixels,
              std::uint32_t h) {
    // Must come before tracing: items carry only a start column and a length, and take their Y
    // from the row set last.
    t.row(h);
    // Adapter between the two interfaces: the tracer reports each run through run(start, length),
    // which becomes one item of the text.
    struct items {
        padstext& t;
        void run(std::uint64_t d, std::uint64_t n) { t.item(d, n); }
    } to{t};
    rowtracer<items> r(to, pixels);
    r.feed(bytes);
    r.finish();
}

TEST(PadsText, PrologueAndTrailerExactly) {
    const std::string text = written({10, 26, 100, 50}, [](padstext& w) {
        w.writeheader();
        w.writetrailer();
    });
    EXPECT_EQ(text, fixture::prologue + fixture::trailer);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 6), "FILE\n\n");
}

TEST(PadsText, WorkedExample) {
    // Pixels 0, 1 and 15 are set. The first run starts at X 100 and ends at (2 - 1) * 10 + 1 = 11
    // relative to that; the second starts at 100 + 15 * 10 = 250 and, being one pixel, ends at 1.
    const std::vector<std::uint8_t> row{0xC0, 0x01};
    const std::string text = written({10, 26, 100, 50}, [&](padstext& w) {
        w.writeheader();
        tracerow(w, row, 16, 0);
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

TEST(PadsText, NegativeValuesAndNumberingAcrossRows) {
    const std::vector<std::uint8_t> row{0x80};
    const std::string text = written({-3, -7, -100, -50}, [&](padstext& w) {
        w.writeheader();
        tracerow(w, row, 8, 0);
        // An empty row writes no item and uses up no number, so the item of row 2 is number 1, at
        // Y -50 + 2 * -3 = -56.
        tracerow(w, std::vector<std::uint8_t>{0x00}, 8, 1);
        tracerow(w, row, 8, 2);
    });
    const auto d = padsparse::parse(text);
    ASSERT_EQ(d.items.size(), 2u);
    EXPECT_EQ(d.items[0], (padsparse::item{0, -100, -50, -3, -7, 1}));
    EXPECT_EQ(d.items[1], (padsparse::item{1, -100, -56, -3, -7, 1}));
    // Parsed values don't show the spacing, so the raw text is compared too, with minus signs in
    // the columns.
    EXPECT_NE(text.find("QXPOLY00000001          LINES    -100    -56   1\nOPEN   2   -3  -7\n"),
              std::string::npos);
}

TEST(PadsText, CoordinatesAndNumbersDoNotWrap) {
    const std::string text = written({32767, 1, 32767, -32768}, [](padstext& w) {
        w.writeheader();
        w.row(70000);
        // Numbers run from 0 to 32768, one past the signed 16-bit range. X is 70000 * 32767 +
        // 32767 = 2293722767, past the signed 32-bit range.
        for (int i = 0; i < 32769; ++i) {
            w.item(70000, 70000);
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

TEST(PadsText, SinglePixelIsOneMilWhateverTheScale) {
    // Pixels 1 and 23 are set: X is 1 * 25 = 25 and 23 * 25 = 575, Y is 4 * 25 = 100.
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

TEST(ItemNumber, ZeroFilledAndGrowing) {
    struct tc {
        std::uint64_t start;
        const char* before;
        const char* after;
    };
    // Eight digits are a minimum, not a limit: 99999999 carries into a ninth.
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

TEST(PadsText, NumbersAsDecimalText) {
    std::vector<std::int64_t> values{0, INT64_MIN, INT64_MAX, INT64_MIN + 1};
    // The bound keeps 10 * p - 1 from overflowing. INT64_MIN is listed above because it has no
    // positive counterpart to negate.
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
