// Inside the library a fault is thrown where it is found, so that every stage can give up
// at once, and turned into the code the face returns where the call came in.
#pragma once

#include "rastlin.h"

namespace rastlin {

struct failed {
    fault why;
};

[[noreturn]] inline void fail(fault f) {
    throw failed{f};
}

} // namespace rastlin
