// main() of every test binary: the tests, then the leak check while the
// libraries' helper threads are still idle (see core/LeakCheck.h).

#include <gtest/gtest.h>

#include "core/LeakCheck.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    checkLeaksNow();
    return result;
}
