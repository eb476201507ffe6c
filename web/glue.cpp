// The page's way into the command-line run: the same arguments as typed, and the console
// text kept as bytes for the caller to read back.
#include "rastlin.h"

#include <emscripten/emscripten.h>

#include <sstream>
#include <string>

namespace {
std::string console;
}

extern "C" {

EMSCRIPTEN_KEEPALIVE int rastlin_web_run(int argc, const char* const* argv) {
    std::ostringstream out;
    const int status = rastlin::run(argc, argv, out);
    console = std::move(out).str();
    return status;
}

EMSCRIPTEN_KEEPALIVE const char* rastlin_web_console() {
    return console.data();
}

EMSCRIPTEN_KEEPALIVE unsigned long rastlin_web_console_size() {
    return console.size();
}

// The page sizes its bitmap from the scale it shows; reading it here keeps one rule.
EMSCRIPTEN_KEEPALIVE int rastlin_web_setting(const char* text) {
    return rastlin::readsetting(text);
}
}
