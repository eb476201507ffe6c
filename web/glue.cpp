// The page's way into the library: the bitmap's bytes in, the design handed to the page
// block by block as it is written, and the failure's message and status kept for the
// page to read back.
#include "rastlin.h"

#include <emscripten/emscripten.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// The page keeps the blocks; a size is passed as a double, exact up to 2^53 bytes.
EM_JS(void, pagewrite, (const char* p, std::size_t n), { Module.rastlinDesign.write(p, n); });
EM_JS(void, pagecut, (double size), { Module.rastlinDesign.cut(size); });

struct bytes final : rastlin::source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bytes(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}
    std::size_t read(std::uint8_t* p, std::size_t n) override {
        n = std::min(n, size - pos);
        std::memcpy(p, data + pos, n);
        pos += n;
        return n;
    }
    bool error() const override { return false; }
};

struct page final : rastlin::sink {
    std::size_t write(const rastlin::piece* v, std::size_t count) override {
        std::size_t total = 0;
        for (std::size_t i = 0; i < count; ++i) {
            pagewrite(v[i].p, v[i].n);
            total += v[i].n;
        }
        return total;
    }
    cut cutback(std::uint64_t size) override {
        pagecut(static_cast<double>(size));
        return cut::done;
    }
};

std::string message;

} // namespace

extern "C" {

// Converts `n` bytes of bitmap with the four settings as typed; returns the status the
// command line would end with (0 on success). The design goes to Module.rastlinDesign.
EMSCRIPTEN_KEEPALIVE int rastlin_web_convert(const std::uint8_t* bmp, std::size_t n,
                                             const char* scale, const char* level, const char* x,
                                             const char* y) {
    message.clear();
    const rastlin::settings set{rastlin::readsetting(scale), rastlin::readsetting(level),
                                rastlin::readsetting(x), rastlin::readsetting(y)};
    bytes in(bmp, n);
    page out;
    try {
        rastlin::convert(in, out, set);
    } catch (const rastlin::failure& f) {
        message = f.message;
        return f.status;
    } catch (const std::bad_alloc&) {
        const auto& nomemory = rastlin::lineof(rastlin::fault::nomemory);
        message = nomemory.message;
        return nomemory.status;
    }
    return 0;
}

// The last failure's message line, without its line end; empty after a success.
EMSCRIPTEN_KEEPALIVE const char* rastlin_web_message() {
    return message.c_str();
}

// The worker sizes its bitmap and shows the settings as the core reads them; the page's
// own copy, for hints before the worker answers, is held to this one by the node tests.
EMSCRIPTEN_KEEPALIVE int rastlin_web_setting(const char* text) {
    return rastlin::readsetting(text);
}
}
