// Checks that a stage of the library gives up with one particular fault.
#pragma once

#include "fail.h"

#include <gtest/gtest.h>

#include <functional>

namespace fixture {

// Whether `body` ends with exactly this fault.
inline testing::AssertionResult fails(const std::function<void()>& body, rastlin::fault f) {
    try {
        body();
    } catch (const rastlin::failed& e) {
        if (e.why == f) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "failed with fault " << static_cast<int>(e.why);
    }
    return testing::AssertionFailure() << "did not fail";
}

} // namespace fixture
