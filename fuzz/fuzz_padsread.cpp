// libFuzzer target: the preview's design reader and SVG writer on arbitrary text. The
// drawing or the refusal must be the same whatever is read at a time: the usual block, in
// which RASTLIN's own items take the quick path, a block of a byte, and a small and a larger
// one picked by the first byte, so that refills, lines longer than a block and the quick
// path's items at a block's end are met all the time.
#include "failure.h"
#include "preview.h"

#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The SVG, or the refusal as "!message".
std::string draw(const std::uint8_t* data, std::size_t size, std::size_t block) {
    std::FILE* in = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = ::open_memstream(&text, &length);
    if (!in || !out) {
        std::abort();
    }
    std::string result;
    try {
        rastlin::padsreader r(in, "fuzz.asc", block);
        r.start();
        const auto head = rastlin::drawsvg(r, out, "fuzz.svg");
        if (!head || head->size() != rastlin::svgheadersize || std::fflush(out) != 0) {
            std::abort();
        }
        result = *head + std::string(text, length);
        if (result.compare(result.size() - 12, 12, "</g>\n</svg>\n") != 0) {
            std::abort();
        }
    } catch (const rastlin::failure& f) {
        // Every refusal names the file and a line.
        if (std::string(f.message).rfind("fuzz.asc:", 0) != 0 || f.status != 1) {
            std::abort();
        }
        result = std::string("!") + f.message;
    }
    std::fclose(in);
    std::fclose(out);
    std::free(text);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string whole = draw(data + 1, size - 1, std::size_t{1} << 18);
    // A byte; up to 64 bytes; and more than an item of the quick path needs, but not much.
    const std::size_t blocks[] = {1, 1 + data[0] % 64u, 520 + 4 * std::size_t{data[0]}};
    for (const std::size_t block : blocks) {
        if (draw(data + 1, size - 1, block) != whole) {
            std::abort();
        }
    }
    return 0;
}
