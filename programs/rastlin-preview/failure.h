// What the preview throws where it gives up: the line it prints and the status it ends
// with.
#pragma once

#include <memory>
#include <string>

namespace rastlin {

struct failure {
    failure(std::string text, int st)
        : owned(std::make_shared<const std::string>(std::move(text))), message(owned->c_str()),
          status(st) {}

    std::shared_ptr<const std::string> owned;
    const char* message;
    int status;
};

} // namespace rastlin
