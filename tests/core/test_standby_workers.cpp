// The standby workers run every task of a batch exactly once, whatever the
// number of workers taking part, and come and go between batches cleanly.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/StandbyWorkers.h"

TEST(StandbyWorkers, EveryTaskOfEveryBatchRunsOnce)
{
    StandbyWorkers workers(3);
    ASSERT_EQ(workers.workerCount(), 3);
    std::vector<std::atomic<int>> runs(64);
    std::vector<int> results(64);
    int batch = 0;
    // Workers leave and come back between batches, down to none at all.
    for (int active : {3, 0, 2, 1, 3, 0}) {
        workers.setActiveWorkers(active);
        EXPECT_EQ(workers.activeWorkers(), active);
        for (int round = 0; round < 300; ++round, ++batch) {
            const int count = (batch * 7) % 65;
            for (int i = 0; i < count; ++i) runs[size_t(i)] = 0;
            auto task = [&, batch](int i) {
                runs[size_t(i)].fetch_add(1);
                results[size_t(i)] = batch * 100 + i;
            };
            workers.start(count, task);
            workers.finish();
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(runs[size_t(i)].load(), 1) << "batch " << batch << " task " << i;
                ASSERT_EQ(results[size_t(i)], batch * 100 + i);
            }
        }
    }
    // Out-of-range counts are clamped.
    workers.setActiveWorkers(9);
    EXPECT_EQ(workers.activeWorkers(), 3);
    workers.setActiveWorkers(-1);
    EXPECT_EQ(workers.activeWorkers(), 0);
}  // destroyed with every worker asleep

TEST(StandbyWorkers, WithoutWorkersTheCallerRunsTheBatch)
{
    StandbyWorkers none(0);
    EXPECT_EQ(none.workerCount(), 0);
    std::vector<int> seen;
    auto task = [&](int i) { seen.push_back(i); };
    none.start(5, task);
    none.finish();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
}
