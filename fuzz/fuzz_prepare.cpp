// libFuzzer target: an image file decoded as the command line decodes it, prepared by the
// preparation stage as options ask, and the bitmap it makes converted.
//
// Input: the image file from byte 0, then the options text, then one length byte n: the
// options are the n bytes before that last byte (never the first 8, the longest
// signature), one option a line as the command line spells it without its dashes
// ("threshold=40", "invert"). So a mutated file always begins where its signature is.
//
// Checked for every input: nothing is read outside a buffer (the sanitizers), a decode
// that succeeds gives a picture of its stated size, and the stage's bitmap is one the
// converter reads whole, of the size the stage says. Images are held to
// 2^20 pixels and sizes to 2048 pixels across, so that each input takes milliseconds.
#include "../tests/memio.h"
#include "imagefile.h"
#include "rastlin.h"
#include "rastlin_prepare.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::uint64_t most = std::uint64_t{1} << 20;

[[noreturn]] void wrong(const char* what) {
    std::fprintf(stderr, "fuzz_prepare: %s\n", what);
    std::abort();
}

struct counter final : rastlin::runsink {
    std::uint64_t runs = 0;
    void take(const rastlin::run*, std::size_t count) override { runs += count; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t body = size == 0 ? 0 : size - 1;
    const std::size_t n =
        std::min<std::size_t>(size == 0 ? 0 : data[size - 1], body > 8 ? body - 8 : 0);
    const std::string file(reinterpret_cast<const char*>(data), body - n);
    const std::string_view options(reinterpret_cast<const char*>(data) + body - n, n);

    // A 1-bit BMP is read by the converter's reader, whose own limit is the stage's.
    fixture::bytesource look(file);
    const rastlin::layout l = rastlin::inspect(look);
    if (l.problem == rastlin::fault::none &&
        std::uint64_t{l.rows} * std::uint64_t{l.pixels} > most) {
        return 0;
    }
    rastlin::picture image;
    fixture::bytesource in(file);
    const rastlin::imagefile::decoded d = rastlin::imagefile::decode(in, image, most);
    if (d.problem != rastlin::messages::says::none) {
        if (!image.lum.empty() || !image.alpha.empty()) {
            wrong("a refused image left pixels");
        }
        return 0;
    }
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    if (pixels == 0 || pixels > most || image.lum.size() != pixels ||
        image.alpha.size() != pixels) {
        wrong("the picture is not of its stated size");
    }

    constexpr std::int16_t scale = 10;
    rastlin::preparation p;
    for (std::size_t at = 0; at <= options.size();) {
        std::size_t end = options.find('\n', at);
        if (end == std::string_view::npos) {
            end = options.size();
        }
        const std::string_view o = options.substr(at, end - at);
        at = end + 1;
        const std::size_t eq = o.find('=');
        (void)rastlin::readoption(p, o.substr(0, eq),
                                  eq == std::string_view::npos ? "" : o.substr(eq + 1), scale);
    }
    // Sized to a width, the bitmap's other side grows with the image's shape.
    const double across = p.widthmils / scale;
    const double shape = std::max<double>(image.width, image.height) /
                         std::min<double>(image.width, image.height);
    if (p.size == rastlin::sizing::file ||
        (p.size == rastlin::sizing::width && (across > 2048 || across * across * shape > 4.0 * most))) {
        p.size = rastlin::sizing::pixels;
    }
    rastlin::prepared made;
    if (rastlin::prepare(image, p, {scale, 26, 0, 0}, made) != rastlin::prepfault::none) {
        return 0;
    }
    fixture::bytesource bmp(std::string_view(reinterpret_cast<const char*>(made.bmp.data()),
                                             made.bmp.size()));
    const rastlin::layout b = rastlin::inspect(bmp);
    if (b.problem != rastlin::fault::none || b.pixels != made.width || b.rows != made.height) {
        wrong("the stage's bitmap is not the one it describes");
    }
    fixture::bytesource again(std::string_view(reinterpret_cast<const char*>(made.bmp.data()),
                                               made.bmp.size()));
    counter runs;
    if (rastlin::trace(again, runs) != rastlin::fault::none) {
        wrong("the stage's bitmap does not trace whole");
    }
    return 0;
}
