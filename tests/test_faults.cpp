// Read errors injected at every read the conversion makes: a source whose N-th read fails,
// as a flaky disk or share does, delivering at most `step` bytes a read before that.
#include "fixture.h"
#include "memio.h"
#include "rastlin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

struct flaky final : rastlin::source {
    flaky(const std::string& d, std::size_t st, int at) : data(d), step(st), failat(at) {}
    std::size_t read(std::uint8_t* p, std::size_t n) override {
        std::size_t got = 0;
        while (got < n && pos < data.size()) {
            if (++calls == failat) {
                failedat = pos;
                return got;
            }
            const std::size_t k = std::min({n - got, step, data.size() - pos});
            std::memcpy(p + got, data.data() + pos, k);
            pos += k;
            got += k;
        }
        return got;
    }
    bool error() const override { return failedat.has_value(); }

    const std::string& data;
    std::size_t step; // most bytes one read delivers
    int failat;       // the read that fails, counting from 1
    std::size_t pos = 0;
    int calls = 0;
    std::optional<std::size_t> failedat; // bytes delivered before the failure
};

using rastlin::fault;

struct outcome {
    fault f = fault::none;
    std::string output;
};

outcome convert(rastlin::source& in) {
    fixture::bytesink out;
    outcome r;
    r.f = rastlin::convert(in, out, {3, 1, 0, 0});
    r.output = out.text;
    return r;
}

outcome convert(const std::string& data) {
    fixture::bytesource in(data);
    return convert(in);
}

TEST(ReadFaults, AReadErrorIsNeverASuccess) {
    std::string threecolours = fixture::bmp(20, 6, std::string(24, '\x6d'), 3);
    const std::size_t wide = 3000000; // rows in pieces
    std::string widerows(2 * wide / 8, '\0');
    for (std::size_t i = 0; i < widerows.size(); i += 4099) {
        widerows[i] = '\x3c';
    }
    struct tc {
        const char* what;
        std::string bitmap;
        std::size_t step;
    };
    const tc cases[] = {
        {"small rows, a few bytes a read", threecolours, 5},
        {"small rows, whole reads", threecolours, 1 << 20},
        {"wide rows", fixture::bmp(static_cast<std::int32_t>(wide), 2, widerows), 100000},
    };
    for (const tc& c : cases) {
        const std::size_t headers = 54 + 4 * (c.bitmap[46] == 3 ? 3 : 2);
        for (int failat = 1;; ++failat) {
            flaky f(c.bitmap, c.step, failat);
            const outcome r = convert(f);
            if (!f.failedat) {
                // Every read came through: the ordinary conversion.
                const outcome plain = convert(c.bitmap);
                EXPECT_EQ(r.f, fault::none) << c.what;
                EXPECT_EQ(r.output, plain.output) << c.what;
                EXPECT_GT(failat, 1) << c.what;
                break;
            }
            const std::string at = std::string(c.what) + ", read " + std::to_string(failat) +
                                   " at byte " + std::to_string(*f.failedat);
            EXPECT_EQ(r.f, fault::readerror) << at;
            // The output is what a file ending where the error struck would give: nothing
            // before the rows, then the complete items of the rows before it.
            const std::string expected =
                *f.failedat < headers ? "" : convert(c.bitmap.substr(0, *f.failedat)).output;
            EXPECT_EQ(r.output, expected) << at;
        }
    }
}

TEST(ReadFaults, EndOfFileInTheHeadersIsNoReadError) {
    // A file cut inside the headers or the colour table is judged on what arrived.
    const std::string good = fixture::bmp({"#..#", ".##."});
    EXPECT_EQ(convert(good.substr(0, 10)).f, fault::notwindows);
    EXPECT_EQ(convert(good.substr(0, 20)).f, fault::notmono);
    const outcome cut = convert(good.substr(0, 58));
    EXPECT_EQ(cut.f, fault::readerror);
    EXPECT_EQ(cut.output, fixture::prologue);
}

} // namespace
