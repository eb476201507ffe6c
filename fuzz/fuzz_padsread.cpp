// libFuzzer target: the preview's design reader and SVG writer on arbitrary text.
#include "failure.h"
#include "preview.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const rastlin::padsdesign d = rastlin::readdesign(in, "fuzz.asc");
        std::ostringstream svg;
        rastlin::writesvg(d, svg);
        if (svg.str().rfind("</svg>\n") != svg.str().size() - 7) {
            std::abort();
        }
    } catch (const rastlin::failure& f) {
        // Every refusal names the file and a line.
        if (std::string(f.message).rfind("fuzz.asc:", 0) != 0 || f.status != 1) {
            std::abort();
        }
    }
    return 0;
}
