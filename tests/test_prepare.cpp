// The preparation stage: its options as the page and the command line spell them, the
// automatic level on flat-colour icons, detail lost to resampling, and every failure it
// reports. Its rules, pixel for pixel, are held by the web suite's golden vectors.
#include "memio.h"
#include "prepstages.h"
#include "rastlin_prepare.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace rastlin;

// The set pixels of the page's bitmap, top row first.
std::vector<std::uint8_t> pixelsof(const prepared& r) {
    std::vector<std::uint8_t> set(std::size_t{r.width} * r.height);
    const std::size_t stride = (std::size_t{r.width} + 31) / 32 * 4;
    for (std::uint32_t y = 0; y < r.height; ++y) {
        const std::uint8_t* row = r.bmp.data() + 62 + (r.height - 1 - y) * stride;
        for (std::uint32_t x = 0; x < r.width; ++x) {
            set[std::size_t{y} * r.width + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
    }
    return set;
}

picture rgbapicture(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
    picture p;
    EXPECT_EQ(makepicture(p, w, h), prepfault::none);
    EXPECT_EQ(addrows(p, 0, h, rgba.data(), std::size_t{w} * 4, pixelform::rgba), prepfault::none);
    return p;
}

picture greypicture(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& grey) {
    picture p;
    EXPECT_EQ(makepicture(p, w, h), prepfault::none);
    EXPECT_EQ(addrows(p, 0, h, grey.data(), w, pixelform::grey), prepfault::none);
    return p;
}

TEST(Prepare, OptionsReadAsThePageSpellsThem) {
    struct accepted {
        const char* name;
        const char* value;
        bool (*holds)(const preparation&);
    };
    const accepted good[] = {
        {"threshold", "auto", [](const preparation& p) { return p.level == -1; }},
        {"threshold", "0", [](const preparation& p) { return p.level == 0; }},
        {"threshold", "255", [](const preparation& p) { return p.level == 255; }},
        {"dither", "ordered", [](const preparation& p) { return p.how == dither::ordered; }},
        {"dither", "diffusion", [](const preparation& p) { return p.how == dither::diffusion; }},
        {"dither", "none", [](const preparation& p) { return p.how == dither::none; }},
        {"invert", "", [](const preparation& p) { return p.invert; }},
        {"transparent", "colour", [](const preparation& p) { return !p.transparent; }},
        {"rotate", "270", [](const preparation& p) { return p.rotate == 270; }},
        {"mirror", "", [](const preparation& p) { return p.mirror; }},
        {"trim", "", [](const preparation& p) { return p.trim; }},
        {"clean", "12", [](const preparation& p) { return p.clean == 12; }},
        // A square 25 mils wide at 10 mils a pixel: 2.5 x 2.5 = 6.25, rounded up.
        {"clean", "25mil", [](const preparation& p) { return p.clean == 7; }},
        // 0.5 mm is 19.685 mils, taken as 20: 2 x 2 pixels.
        {"clean", "0.5mm", [](const preparation& p) { return p.clean == 4; }},
        {"width", "2000", [](const preparation& p) { return p.size == sizing::width && p.widthmils == 2000; }},
        {"width", "750.5mils", [](const preparation& p) { return p.widthmils == 750.5; }},
        {"width", "25mm", [](const preparation& p) { return p.widthmils == 25 * (1 / 0.0254) && p.widthmm == 25; }},
        {"width", "file", [](const preparation& p) { return p.size == sizing::file; }},
        {"anchor", "centre", [](const preparation& p) { return p.place == anchor::centre; }},
        {"anchor", "center", [](const preparation& p) { return p.place == anchor::centre; }},
        {"anchor", "top-right", [](const preparation& p) { return p.place == anchor::topright; }},
    };
    for (const accepted& a : good) {
        preparation p;
        ASSERT_EQ(readoption(p, a.name, a.value, 10), prepfault::none) << a.name << "=" << a.value;
        EXPECT_TRUE(a.holds(p)) << a.name << "=" << a.value;
    }
    const std::pair<const char*, const char*> bad[] = {
        {"threshold", "256"}, {"threshold", "-1"}, {"threshold", ""}, {"threshold", "12.5"},
        {"dither", "floyd"}, {"invert", "yes"}, {"transparent", ""}, {"rotate", "45"},
        {"rotate", "360"}, {"mirror", "1"}, {"clean", "-3"}, {"clean", "3px"}, {"clean", "2.5"}, {"width", "0"},
        {"width", "-25mm"}, {"width", "1e3"}, {"width", "25 mm"}, {"width", "mm"}, {"width", "."},
        {"anchor", "middle"}, {"scale", "10"}, {"", ""},
    };
    for (const auto& [name, value] : bad) {
        preparation p;
        p.level = 99;
        EXPECT_EQ(readoption(p, name, value, 10), prepfault::badoption) << name << "=" << value;
        EXPECT_EQ(p.level, 99) << "a refused option changed the preparation";
    }
    // Without a usable scale a clean-up in mils has no pixels to count.
    preparation p;
    ASSERT_EQ(readoption(p, "clean", "25mil", 0), prepfault::none);
    EXPECT_EQ(p.clean, 0u);
}

TEST(Prepare, OptionsWrittenReadBackAsTheSame) {
    preparation p;
    for (const auto& [name, value] : {std::pair{"dither", "diffusion"}, {"invert", ""}, {"transparent", "colour"},
                                      {"rotate", "90"}, {"mirror", ""}, {"trim", ""}, {"clean", "5"},
                                      {"width", "25.4mm"}, {"anchor", "bottom-right"}}) {
        ASSERT_EQ(readoption(p, name, value, 10), prepfault::none);
    }
    const std::vector<std::string> words = optionsof(p, 131);
    const std::vector<std::string> want = {"--threshold=131", "--dither=diffusion", "--invert",
                                           "--transparent=colour", "--rotate=90", "--mirror", "--trim",
                                           "--clean=5", "--width=25.4mm", "--anchor=bottom-right"};
    EXPECT_EQ(words, want);
    preparation q;
    for (const std::string& w : words) {
        const std::size_t eq = w.find('=');
        const std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        const std::string value = eq == std::string::npos ? "" : w.substr(eq + 1);
        ASSERT_EQ(readoption(q, name, value, 10), prepfault::none) << w;
    }
    EXPECT_EQ(q.level, 131);
    EXPECT_EQ(q.widthmils, p.widthmils);
    EXPECT_EQ(optionsof(q, 131), want);
    // The defaults are no options at all; a width in mils is written back as typed.
    EXPECT_EQ(optionsof(preparation{}, -1), std::vector<std::string>{});
    preparation w;
    ASSERT_EQ(readoption(w, "width", "1234.5", 10), prepfault::none);
    EXPECT_EQ(optionsof(w, 7), (std::vector<std::string>{"--threshold=7", "--width=1234.5"}));
}

// Flat-colour icons on transparency, as a desktop's symbolic icons are: the automatic
// level draws the whole shape, every pixel at least half opaque and nothing else. Each as
// it is (black) and in its SVG's colour (#2e3436, luminance 50) as a browser hands it
// over: stored premultiplied by alpha and divided back, which leaves the edge pixels a
// step or two off the colour, so that Otsu's level over the opaque pixels alone split
// those from the rest and drew a few dots.
TEST(Prepare, AutomaticLevelDrawsFlatColourIconsWhole) {
    const std::filesystem::path icons = "/usr/share/icons/Adwaita/64x64/places";
    const char* names[] = {"user-home", "folder", "user-desktop", "network-server", "folder-download",
                           "user-trash", "folder-music"};
    int tried = 0;
    for (const char* name : names) {
        const std::filesystem::path file = icons / (std::string(name) + "-symbolic.symbolic.png");
        if (!std::filesystem::exists(file)) {
            continue;
        }
        int w = 0;
        int h = 0;
        int n = 0;
        stbi_uc* px = stbi_load(file.c_str(), &w, &h, &n, 4);
        ASSERT_NE(px, nullptr) << file;
        std::vector<std::uint8_t> rgba(px, px + std::size_t(w) * h * 4);
        stbi_image_free(px);
        for (const bool browser : {false, true}) {
        if (browser) {
            for (std::size_t i = 0; i < rgba.size(); i += 4) {
                const int a = rgba[i + 3];
                const int colour[] = {0x2e, 0x34, 0x36};
                for (int c = 0; c < 3; ++c) {
                    const int stored = (colour[c] * a + 127) / 255;
                    rgba[i + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(a ? std::min(255, (stored * 255 + a / 2) / a) : 0);
                }
            }
        }
        const picture pic = rgbapicture(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), rgba);
        prepared r;
        ASSERT_EQ(prepare(pic, preparation{}, {10, 26, 0, 0}, r), prepfault::none) << name;
        const std::vector<std::uint8_t> set = pixelsof(r);
        std::size_t drawn = 0;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < set.size(); ++i) {
            drawn += set[i];
            wrong += set[i] != (pic.alpha[i] >= 128);
        }
        EXPECT_EQ(wrong, 0u) << name << (browser ? " in colour" : "") << ": level " << r.level
                             << " draws " << drawn << " pixels";
        EXPECT_GT(drawn, set.size() / 20) << name;
        }
        ++tried;
    }
    EXPECT_GE(tried, 5) << "the adwaita-icon-theme package is not installed";
}

TEST(Prepare, AutomaticLevel) {
    // Two tones, opaque: the middle of the levels between them; one tone alone, 127.
    std::vector<std::uint8_t> grey(100, 30);
    std::fill(grey.begin() + 50, grey.end(), 220);
    EXPECT_EQ(autolevel(greypicture(10, 10, grey), true), (30 + 219) / 2);
    EXPECT_EQ(autolevel(greypicture(10, 10, std::vector<std::uint8_t>(100, 77)), true), 127);
    // Dark art of one colour (and a few pixels a step off it) on transparency is split
    // from its background, not along its edge; counted by colour, the clear pixels are not.
    std::vector<std::uint8_t> rgba(4 * 100, 0);
    for (int i = 0; i < 40; ++i) {
        const std::uint8_t v = i < 3 ? 49 : 50;
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = v;
        rgba[4 * i + 3] = 255;
    }
    const picture art = rgbapicture(10, 10, rgba);
    EXPECT_EQ(autolevel(art, true), (50 + 254) / 2);
    EXPECT_EQ(autolevel(art, false), 49);
    // A photo on transparency (no tone holding most of it) keeps Otsu's level of its own.
    for (int i = 0; i < 40; ++i) {
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = static_cast<std::uint8_t>(i < 20 ? 40 + i : 180 + i);
    }
    EXPECT_EQ(autolevel(rgbapicture(10, 10, rgba), true), autolevel(rgbapicture(10, 10, rgba), false));
    // Light art on transparency: nothing drawn until inverted, which the page says.
    std::vector<std::uint8_t> light(4 * 100, 0);
    for (int i = 0; i < 40; ++i) {
        light[4 * i] = light[4 * i + 1] = light[4 * i + 2] = light[4 * i + 3] = 255;
    }
    const picture l = rgbapicture(10, 10, light);
    EXPECT_TRUE(lightontransparent(l, autolevel(l, true)));
    EXPECT_FALSE(lightontransparent(art, autolevel(art, true)));
}

// An image of stripes `bar` pixels wide (lettering's strokes) or one solid disc, sized to
// a width that shrinks it about six times.
picture artwork(bool stripes) {
    const std::uint32_t n = 600;
    std::vector<std::uint8_t> grey(std::size_t{n} * n, 255);
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            const bool ink = stripes ? (x / 3) % 2 == 0 && y > 100 && y < 500
                                     : (x - 300.0) * (x - 300.0) + (y - 300.0) * (y - 300.0) < 250.0 * 250;
            grey[std::size_t{y} * n + x] = ink ? 0 : 255;
        }
    }
    return greypicture(n, n, grey);
}

TEST(Prepare, DetailLostToResamplingIsSaid) {
    preparation p;
    ASSERT_EQ(readoption(p, "width", "25mm", 10), prepfault::none);
    prepared lettering;
    ASSERT_EQ(prepare(artwork(true), p, {10, 26, 0, 0}, lettering), prepfault::none);
    EXPECT_TRUE(lettering.detaillost) << lettering.lost;
    // At the finest scale said, the image keeps its own pixels.
    EXPECT_NEAR(lettering.finest, 10.0 * lettering.frame.width / 600, 1e-9);
    EXPECT_LT(lettering.finest, 2.0);
    prepared disc;
    ASSERT_EQ(prepare(artwork(false), p, {10, 26, 0, 0}, disc), prepfault::none);
    EXPECT_FALSE(disc.detaillost) << disc.lost;
    EXPECT_GT(disc.lost, 0.0);
    // Enlarged, or at its own pixels, nothing is lost.
    preparation big;
    ASSERT_EQ(readoption(big, "width", "200mm", 10), prepfault::none);
    prepared grown;
    ASSERT_EQ(prepare(artwork(true), big, {10, 26, 0, 0}, grown), prepfault::none);
    EXPECT_EQ(grown.lost, 0.0);
    EXPECT_FALSE(grown.detaillost);
    prepared own;
    ASSERT_EQ(prepare(artwork(true), preparation{}, {10, 26, 0, 0}, own), prepfault::none);
    EXPECT_FALSE(own.detaillost);
    EXPECT_EQ(own.frame.width, 0u);
}

TEST(Prepare, FailuresAreReported) {
    picture p;
    EXPECT_EQ(makepicture(p, 0, 10), prepfault::noimage);
    EXPECT_EQ(makepicture(p, 1 << 15, (1 << 13) + 1), prepfault::toolarge);
    EXPECT_TRUE(p.lum.empty());
    ASSERT_EQ(makepicture(p, 4, 4), prepfault::none);
    const std::vector<std::uint8_t> row(16, 0);
    EXPECT_EQ(addrows(p, 3, 2, row.data(), 16, pixelform::rgba), prepfault::noimage);
    EXPECT_EQ(addrows(p, 3, 1, row.data(), 16, pixelform::rgba), prepfault::none);
    prepared r;
    EXPECT_EQ(prepare(picture{}, preparation{}, {10, 26, 0, 0}, r), prepfault::noimage);
    // As the file says, with no pixels per inch stated; then stated.
    preparation file;
    ASSERT_EQ(readoption(file, "width", "file", 10), prepfault::none);
    EXPECT_EQ(prepare(p, file, {10, 26, 0, 0}, r), prepfault::nosize);
    p.dpi[0] = p.dpi[1] = 50; // 4 pixels at 50 an inch: 80 mils, 8 pixels at 10 mils
    ASSERT_EQ(prepare(p, file, {10, 26, 0, 0}, r), prepfault::none);
    EXPECT_EQ(r.width, 8u);
    // A width past the pixels the caller allows: the size asked is said.
    preparation wide;
    ASSERT_EQ(readoption(wide, "width", "100000", 10), prepfault::none);
    const std::vector<std::uint8_t> dark(16, 0);
    const picture ink = greypicture(4, 4, dark);
    EXPECT_EQ(prepare(ink, wide, {10, 26, 0, 0}, r, 1000000), prepfault::toolarge);
    EXPECT_EQ(r.width, 10000u);
    EXPECT_TRUE(r.bmp.empty());
    // An anchor that would put the bottom-left pixel past what an offset holds.
    preparation centred;
    ASSERT_EQ(readoption(centred, "anchor", "centre", 10), prepfault::none);
    EXPECT_EQ(prepare(ink, centred, {100, 26, -32700, 0}, r), prepfault::offsetsrange);
    EXPECT_TRUE(r.bmp.empty());
    ASSERT_EQ(prepare(ink, centred, {100, 26, 0, 0}, r), prepfault::none);
    // Four pixels at 100 mils, lines 100 wide with the added mil: -50 to 351 across, -50
    // to 350 up; their centre at the origin.
    EXPECT_EQ(r.offsets.startXloc, -150);
    EXPECT_EQ(r.offsets.startYloc, -150);
    // Nothing drawn: the offsets stay as typed.
    const picture blank = greypicture(4, 4, std::vector<std::uint8_t>(16, 255));
    ASSERT_EQ(prepare(blank, centred, {100, 26, 7, 9}, r), prepfault::none);
    EXPECT_TRUE(r.empty);
    EXPECT_EQ(r.offsets.startXloc, 7);
}

TEST(Prepare, BitmapTakenAsItIs) {
    // A 1-bit bitmap's set pixels, whatever its colours, come back at a threshold of 127.
    prepared from;
    std::vector<std::uint8_t> grey(5 * 3, 255);
    grey[0] = grey[6] = grey[14] = 0;
    preparation plain;
    plain.level = 127;
    ASSERT_EQ(prepare(greypicture(5, 3, grey), plain, {10, 26, 0, 0}, from), prepfault::none);
    const std::string file(from.bmp.begin(), from.bmp.end());
    fixture::bytesource in(file);
    picture p;
    const frombitmap f = picturefrombitmap(p, in);
    ASSERT_EQ(f.problem, prepfault::none);
    ASSERT_EQ(f.bitmap, fault::none);
    EXPECT_EQ(p.lum, grey);
    preparation inverted = plain;
    inverted.invert = true;
    prepared again;
    ASSERT_EQ(prepare(p, inverted, {10, 26, 0, 0}, again), prepfault::none);
    const std::vector<std::uint8_t> set = pixelsof(again);
    for (std::size_t i = 0; i < set.size(); ++i) {
        EXPECT_EQ(set[i], grey[i] == 255 ? 1 : 0) << i;
    }
    // The bitmap's own faults, from the converter's reading of it.
    std::string eight = file;
    eight[28] = 8;
    fixture::bytesource deep(eight);
    EXPECT_EQ(picturefrombitmap(p, deep).bitmap, fault::notmono);
    fixture::bytesource cut(std::string_view(file).substr(0, file.size() - 2));
    EXPECT_EQ(picturefrombitmap(p, cut).bitmap, fault::readerror);
    EXPECT_TRUE(p.lum.empty());
}

} // namespace
