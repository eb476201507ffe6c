// Checks that a piece of code ends with one particular failure.
#pragma once

#include "failure.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace fixture {

// Whether `body` ends with exactly this failure.
inline testing::AssertionResult fails(const std::function<void()>& body, const std::string& message,
                                      int status) {
    try {
        body();
    } catch (const rastlin::failure& e) {
        if (e.message == message && e.status == status) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "failed with \"" << e.message << "\", " << e.status;
    }
    return testing::AssertionFailure() << "did not fail";
}

} // namespace fixture
