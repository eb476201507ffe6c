// The one way a run ends early: the message line to print and the process status.
#pragma once

#include <memory>
#include <string>

namespace rastlin {

// A fixed message costs no allocation, so a failure found when memory is short is still
// reported as itself; a composed one (with a file name) owns its text.
struct failure {
    failure(const char* text, int st) : message(text), status(st) {}
    failure(std::string text, int st)
        : owned(std::make_shared<const std::string>(std::move(text))), message(owned->c_str()),
          status(st) {}

    std::shared_ptr<const std::string> owned;
    const char* message;
    int status;
};

} // namespace rastlin
