// The leak check that the test binaries and the program run at the end of
// main still finds a leak (the sanitizer build has it; other builds have no
// leak checker, and the call does nothing there).

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/LeakCheck.h"

#if defined(__SANITIZE_ADDRESS__)

namespace {

int* volatile gLastBlock = nullptr;

}  // namespace

TEST(LeakCheck, ABlockNothingPointsToAnyMoreIsReported)
{
    EXPECT_DEATH(
        {
            gLastBlock = new int[64];
            gLastBlock = nullptr;
            checkLeaksNow();
            std::_Exit(0);  // no check at exit: only the one above can report
        },
        "detected memory leaks");
}

#endif
