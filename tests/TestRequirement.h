#pragma once
// What a test needs from the machine (a display, an OpenGL context, a tool,
// a locale). A developer running one test binary by hand gets a skip when it
// is missing; the full test command (scripts/test.sh) provides all of it and
// sets MORVENDIL_REQUIRE_ALL=1, so there a missing need fails the test and a
// broken setup cannot pass as a run of skipped tests.

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

inline bool testNeedsAreRequired()
{
    const char* value = std::getenv("MORVENDIL_REQUIRE_ALL");
    return value && *value && std::strcmp(value, "0") != 0;
}

// Ends the test (skip or failure) with the reason when `met` is false.
#define MORVENDIL_TEST_NEEDS(met, reason)                                                  \
    do {                                                                                   \
        if (!(met)) {                                                                      \
            if (testNeedsAreRequired()) GTEST_FAIL() << "cannot run: " << reason;          \
            GTEST_SKIP() << reason;                                                        \
        }                                                                                  \
    } while (false)
