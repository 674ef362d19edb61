// The leak check that the test binaries and the program run at the end of
// main still finds a leak (the sanitizer build has it; other builds have no
// leak checker, and the call does nothing there).

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/LeakCheck.h"

#if defined(__SANITIZE_ADDRESS__)

namespace {

int* volatile gLastBlock = nullptr;

// Blocks lost in a call of their own, then the stack they passed through
// overwritten: a copy of the last pointer left in a dead stack slot or a
// register would otherwise keep its block reachable to the checker, which
// scans conservatively, and the test would depend on the compiler's luck.
__attribute__((noinline)) void loseBlocks()
{
    for (int i = 0; i < 16; ++i) {
        gLastBlock = new int[64];
        gLastBlock = nullptr;
    }
}

__attribute__((noinline)) void overwriteStack()
{
    volatile char junk[16384];
    for (char& c : const_cast<char(&)[16384]>(junk)) c = 0;
}

}  // namespace

TEST(LeakCheck, ABlockNothingPointsToAnyMoreIsReported)
{
    EXPECT_DEATH(
        {
            loseBlocks();
            overwriteStack();
            checkLeaksNow();
            std::_Exit(0);  // no check at exit: only the one above can report
        },
        "detected memory leaks");
}

#endif
