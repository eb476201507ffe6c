// The one way a run ends early: the message line to print and the process status.
#pragma once

#include <string>

namespace rastlin {

struct failure {
    std::string message;
    int status;
};

} // namespace rastlin
