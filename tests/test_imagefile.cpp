// Image files as the command line decodes them for the preparation stage: every format
// and depth to the same luminance and alpha, a 1-bit BMP read as the converter reads it,
// and each way a file is refused (no image, cut short, too large) with its own message.
#include "fixture.h"
#include "imagefile.h"
#include "images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rastlin::messages::says;

struct result {
    rastlin::imagefile::decoded d;
    rastlin::picture image;
};

result decode(const std::string& file) {
    result r;
    rastlin::memorysource in(
        {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
    r.d = rastlin::imagefile::decode(in, r.image);
    return r;
}

const std::vector<std::string> art = {"#..#2", "9.## ", "#5#.#"};

// What the picture of `art` holds: its greys, and alpha 0 where transparent (when `alpha`).
void holdsart(const result& r, bool alpha, const std::string& what, int slack = 0) {
    ASSERT_EQ(r.d.problem, says::none) << what;
    ASSERT_EQ(r.image.width, 5u) << what;
    ASSERT_EQ(r.image.height, 3u) << what;
    const std::vector<std::uint8_t> want = images::pixels(art, 1);
    for (std::size_t i = 0; i < want.size(); ++i) {
        const bool clear = art[i / 5][i % 5] == ' ';
        EXPECT_EQ(r.image.alpha[i], alpha && clear ? 0 : 255) << what << " pixel " << i;
        if (!(alpha && clear)) {
            EXPECT_NEAR(r.image.lum[i], want[i], slack) << what << " pixel " << i;
        }
    }
}

TEST(ImageFile, EveryFormatAndDepthGivesTheSameGreys) {
    using images::kind;
    holdsart(decode(images::png(art, 1)), false, "grey PNG");
    holdsart(decode(images::png(art, 3)), false, "RGB PNG");
    holdsart(decode(images::png(art, 4)), true, "RGBA PNG");
    holdsart(decode(images::write(kind::bmp, art, 3)), false, "24-bit BMP");
    // Lossy, and so only close, on a flat grey.
    const result jpeg = decode(images::write(kind::jpeg, {"55555555", "55555555"}, 3));
    ASSERT_EQ(jpeg.d.problem, says::none);
    for (const std::uint8_t v : jpeg.image.lum) {
        EXPECT_NEAR(v, 140, 2);
    }
    // Two colours and a transparent one, as a logo is often saved.
    const result gif = decode(images::gif({"#..#.", "..## ", "#.#.#"}));
    ASSERT_EQ(gif.d.problem, says::none);
    ASSERT_EQ(gif.image.width, 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(gif.image.lum.begin(), gif.image.lum.begin() + 5),
              (std::vector<std::uint8_t>{0, 255, 255, 0, 255}));
    EXPECT_EQ(gif.image.alpha[9], 0);
    EXPECT_EQ(gif.image.alpha[8], 255);
    // A first frame smaller than the screen leaves the rest transparent, as browsers do,
    // whatever background colour the file names.
    std::string part = images::gif({"#.#", ".#."});
    part[6] = 5;  // a screen 5 pixels wide
    part[11] = 1; // its background colour white
    const result framed = decode(part);
    ASSERT_EQ(framed.d.problem, says::none);
    ASSERT_EQ(framed.image.width, 5u);
    EXPECT_EQ(framed.image.alpha[3], 0);
    EXPECT_EQ(framed.image.alpha[0], 255);
    for (const result& r : {jpeg, gif}) {
        EXPECT_FALSE(r.d.monochrome);
    }
}

// The pixels per inch a PNG states (pixels per metre in pHYs), which sizing as the file says
// takes.
TEST(ImageFile, StatedResolutionIsRead) {
    std::string png = images::png(art, 1);
    // pHYs after IHDR: 11811 pixels a metre across (300 an inch), 23622 down, in metres.
    const std::string phys = std::string("\0\0\0\x09pHYs\0\0\x2e\x23\0\0\x5c\x46\x01", 17) +
                             std::string(4, '\0');
    png.insert(33, phys);
    const result r = decode(png);
    ASSERT_EQ(r.d.problem, says::none);
    EXPECT_NEAR(r.image.dpi[0], 300, 0.01);
    EXPECT_NEAR(r.image.dpi[1], 600, 0.01);
    EXPECT_EQ(decode(images::png(art, 1)).image.dpi[0], 0);
}

// Its 1 bits are the drawn ones, black, whatever the palette says of them; another BMP is
// an image like any other.
TEST(ImageFile, OneBitBmpIsReadAsTheConverterReadsIt) {
    std::string mono = fixture::bmp({"#..#", ".##."});
    // Colour 1 white and colour 0 black: the bits still say what is drawn.
    mono.replace(54, 8, std::string("\0\0\0\0\xff\xff\xff\0", 8));
    const result r = decode(mono);
    ASSERT_EQ(r.d.problem, says::none);
    EXPECT_TRUE(r.d.monochrome);
    // Top row first, as every picture is; the file's first row is its bottom one.
    EXPECT_EQ(r.image.lum, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 255, 0}));
    // Its own faults are the converter's.
    std::string shortrows = fixture::bmp({"#..#", ".##."});
    fixture::set(shortrows, rastlin::hf::bfSize, 60);
    EXPECT_EQ(decode(shortrows).d.problem, says::shortrows);
    const std::string cut = fixture::bmp({"#..#", ".##."});
    EXPECT_EQ(decode(cut.substr(0, cut.size() - 1)).d.problem, says::readerror);
}

TEST(ImageFile, RefusedFilesSayWhy) {
    std::string png = images::png(art, 4);
    // IHDR's width and height: 20000 x 20000, which no buffer is had for.
    std::string huge = png;
    huge.replace(16, 8, std::string("\0\0\x4e\x20\0\0\x4e\x20", 8));
    // And a GIF's screen and a BMP's width and height, read before anything is decoded.
    std::string hugegif = images::gif(art);
    hugegif.replace(6, 4, std::string("\x20\x4e\x20\x4e", 4));
    std::string hugebmp = images::write(images::kind::bmp, art, 3);
    fixture::set(hugebmp, rastlin::hf::biWidth, 20000);
    fixture::set(hugebmp, rastlin::hf::biHeight, 20000);
    // A Huffman table of 257 codes, which stb_image would write past its arrays.
    std::string huffman = images::write(images::kind::jpeg, art, 3);
    const std::size_t dht = huffman.find("\xff\xc4");
    ASSERT_NE(dht, std::string::npos);
    huffman[dht + 4 + 15] = 2;
    huffman[dht + 4 + 16] = static_cast<char>(255);
    // A scan that decodes with a table no segment defined, which stb would read unfilled.
    std::string undefined = images::write(images::kind::jpeg, art, 3);
    const std::size_t sos = undefined.find("\xff\xda");
    ASSERT_NE(sos, std::string::npos);
    undefined[sos + 6] = 0x33; // the first component's DC and AC tables: 3 and 3
    std::string rle = images::write(images::kind::bmp, art, 3);
    rle[30] = 1; // biCompression: RLE8, which the decoder does not take
    struct tc {
        std::string name, file;
        says problem;
    };
    const tc cases[] = {
        {"empty", "", says::notimage},
        {"text", "LINES\nthis is no image\n", says::notimage},
        {"a design", "!PADS-POWERPCB-V2.1-MILS!\n", says::notimage},
        {"half a signature", png.substr(0, 4), says::notimage},
        {"a signature alone", png.substr(0, 8), says::cutimage},
        {"BM alone", "BM", says::cutimage},
        {"RLE BMP", rle, says::notimage},
        {"JPEG with 257 codes in a table", huffman, says::notimage},
        {"JPEG scan with tables never defined", undefined, says::notimage},
        {"PNG of 20000 x 20000", huge, says::bigimage},
        {"GIF of 20000 x 20000", hugegif, says::bigimage},
        {"BMP of 20000 x 20000", hugebmp, says::bigimage},
        {"PNG and more", png + "trailing bytes", says::none},
    };
    for (const tc& c : cases) {
        EXPECT_EQ(decode(c.file).d.problem, c.problem) << c.name;
    }
    // The limit the message states is the stage's.
    EXPECT_NE(std::string(rastlin::messages::of(says::bigimage).text)
                  .find(std::to_string(rastlin::mostpixels)),
              std::string::npos);
}

// Cut anywhere after its signature, each format says so: never a picture made of the
// zeros a reader puts in place of what is missing.
TEST(ImageFile, CutAtEveryByteIsCutShort) {
    using images::kind;
    const std::vector<std::string> rows = {"#..#.##.", "..##.#.#", "#.#.#..#", ".#.#.##."};
    struct tc {
        std::string name, file;
        std::size_t signature, whole; // cut shorter than `whole`, it is short
    };
    const std::string gif = images::gif(rows);
    const std::string jpeg = images::write(kind::jpeg, rows, 3);
    const std::string png = images::png(rows, 4);
    const std::string bmp = images::write(kind::bmp, rows, 3);
    const tc cases[] = {
        {"PNG", png, 8, png.size()},
        {"JPEG", jpeg, 3, jpeg.size()},
        {"BMP", bmp, 2, bmp.size()},
        // The trailer's byte is not read: the image before it is whole.
        {"GIF", gif, 6, gif.size() - 1},
    };
    for (const tc& c : cases) {
        ASSERT_EQ(decode(c.file).d.problem, says::none) << c.name;
        for (std::size_t n = 0; n < c.whole; ++n) {
            EXPECT_EQ(decode(c.file.substr(0, n)).d.problem,
                      n < c.signature ? says::notimage : says::cutimage)
                << c.name << " cut to " << n << " bytes of " << c.file.size();
        }
    }
}

} // namespace
