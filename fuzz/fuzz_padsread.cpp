// libFuzzer target: the preview's design reader and SVG writer on arbitrary text. The first
// byte picks a small reading block, so that refills and lines longer than a block are met
// all the time; the drawing or the refusal must be the same as with the usual block, and
// the same again with a helper thread splitting the lines.
#include "failure.h"
#include "preview.h"

#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The SVG, or the refusal as "!message".
std::string draw(const std::uint8_t* data, std::size_t size, std::size_t block, unsigned helpers) {
    std::FILE* in = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = ::open_memstream(&text, &length);
    if (!in || !out) {
        std::abort();
    }
    std::string result;
    try {
        rastlin::padsreader r(in, "fuzz.asc", block, helpers);
        r.start();
        const auto head = rastlin::drawsvg(r, out);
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
    const std::size_t block = 1 + data[0] % 64;
    const std::string whole = draw(data + 1, size - 1, std::size_t{1} << 18, 0);
    if (draw(data + 1, size - 1, block, 0) != whole ||
        draw(data + 1, size - 1, block, 1) != whole) {
        std::abort();
    }
    return 0;
}
