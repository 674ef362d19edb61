// The driver under an address-space cap: wherever the memory runs out (the
// load, the reconstruction, the output mesh), it says so on standard error,
// writes nothing and exits 1; it never aborts. The caps that reach each
// phase are searched for, so that the test follows what the phases need.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TestTempDir.h"
#include "tests/driver/DriverProcess.h"
#include "tests/pipeline/test_child_process.h"

namespace {

using driver_test::DriverRun;

// Where a capped run ended, in the order of the phases.
enum class Outcome { NotStarted, Load, Resample, Compact, Completed };

const char* nameOf(Outcome o)
{
    switch (o) {
    case Outcome::NotStarted: return "not started";
    case Outcome::Load: return "load";
    case Outcome::Resample: return "resample";
    case Outcome::Compact: return "compact";
    case Outcome::Completed: return "completed";
    }
    return "?";
}

class CappedDriver {
public:
    explicit CappedDriver(const TestTempDir& dir) : myDir(dir)
    {
        myScene = (dir.path() / "overlap.iv").string();
        const std::string command =
            std::string(MORVENDIL_SCENEGEN_EXE) + " overlap 20000 '" + myScene + "' > /dev/null";
        myGenerated = std::system(command.c_str()) == 0;
    }
    bool generated() const { return myGenerated; }

    // Runs the driver under a cap of `capMb` and tells where it ended;
    // anything but a clean end fails the test.
    Outcome run(long capMb)
    {
        SCOPED_TRACE(testing::Message() << capMb << " MB");
        const std::filesystem::path model = myDir.path() / "model.wrl";
        // Simplification off: the output mesh of the whole reconstruction is
        // the run's last and largest need. Two threads: the same needs on
        // every machine. One malloc arena: a thread's own arena reserves
        // 64 MB up front, which would make the space taken jump with the
        // threads that happen to allocate.
        const DriverRun r = driver_test::runDriverProgram(
            myDir.path(),
            {MORVENDIL_BENCH_EXE, myScene, "--resolution", "128", "--no-simplify", "--threads", "2",
             "--texture-threads", "2", "--save", model.string()},
            capMb * 1024, {"MALLOC_ARENA_MAX=1"});
        Outcome outcome = Outcome::Completed;
        if (r.status == 127 && r.err.find("error while loading shared libraries") != std::string::npos) {
            outcome = Outcome::NotStarted;  // below what the program's libraries take
        } else if (r.status == 0) {
            EXPECT_TRUE(std::filesystem::is_regular_file(model));
            std::filesystem::remove(model);
        } else {
            EXPECT_EQ(r.signal, 0) << r.err;
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
            EXPECT_FALSE(std::filesystem::exists(model));
            if (r.err.find("morvendil-bench: loading " + myScene + " failed: out of memory") != std::string::npos)
                outcome = Outcome::Load;
            else if (r.err.find("morvendil-bench: resample failed: out of memory") != std::string::npos)
                outcome = Outcome::Resample;
            else if (r.err.find("morvendil-bench: compact failed: out of memory") != std::string::npos)
                outcome = Outcome::Compact;
            else
                ADD_FAILURE() << "no phase named: " << r.err;
            // A failed run reports no save.
            EXPECT_EQ(r.out.find("bench: save"), std::string::npos) << r.out;
        }
        myOutcomes[capMb] = outcome;
        return outcome;
    }

    // Bisects between the caps already run for one that ends in `phase`;
    // false when the caps around it are 1 MB apart without one.
    bool reach(Outcome phase)
    {
        for (;;) {
            long below = 0, above = 0;
            for (const auto& [cap, outcome] : myOutcomes) {
                if (outcome == phase) return true;
                if (outcome < phase) below = cap;
                if (outcome > phase && above == 0) above = cap;
            }
            if (above == 0 || above - below <= 1) return false;
            run((below + above) / 2);
        }
    }

    const std::map<long, Outcome>& outcomes() const { return myOutcomes; }

private:
    const TestTempDir& myDir;
    std::string myScene;
    bool myGenerated = false;
    std::map<long, Outcome> myOutcomes;
};

TEST(DriverMemory, EveryPhaseThatRunsOutOfMemoryFailsCleanlyAndSaysSo)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer's shadow memory does not fit an address-space cap";
    TestTempDir dir("morvendil-driver-memory");
    CappedDriver driver(dir);
    ASSERT_TRUE(driver.generated());
    // Far too little to start the program, and enough for the whole run.
    ASSERT_EQ(driver.run(4), Outcome::NotStarted);
    ASSERT_EQ(driver.run(1024), Outcome::Completed);
    for (Outcome phase : {Outcome::Load, Outcome::Resample, Outcome::Compact}) {
        std::string seen;
        for (const auto& [cap, outcome] : driver.outcomes()) seen += std::to_string(cap) + ": " + nameOf(outcome) + "  ";
        EXPECT_TRUE(driver.reach(phase)) << nameOf(phase) << " never ran out of memory; " << seen;
    }
}

}  // namespace
