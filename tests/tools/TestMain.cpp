// main() of every test binary: the tests, then the leak check while the
// libraries' helper threads are still idle (see core/LeakCheck.h).

#include <gtest/gtest.h>

#include "core/LeakCheck.h"
#include "core/ThreadReservations.h"

int main(int argc, char** argv)
{
    // As the programs do: what the tests measure of memory holds on any core count.
    limitPerThreadReservations();
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    checkLeaksNow();
    return result;
}
