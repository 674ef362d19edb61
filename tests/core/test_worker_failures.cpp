// Work fanned out to threads hands an exception (memory that could not be
// had) back to the thread that started the work, after every thread has
// stopped, instead of ending the process; what ran before it stays in order.

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

#include "core/OrderedParallel.h"
#include "core/OrderedWorker.h"
#include "core/WorkerThreads.h"

namespace {

struct OrderedFailure {
    int threads;
    bool inProduce;  // else in consume
    int64_t item;    // the item that throws
};

const OrderedFailure kOrderedFailures[] = {
    {1, true, 5}, {1, false, 5}, {4, true, 0}, {4, true, 37}, {4, false, 0}, {4, false, 37}, {8, true, 199},
};

TEST(WorkerFailures, OrderedRunRethrowsOnTheCallingThreadAfterAConsumedPrefix)
{
    for (const OrderedFailure& f : kOrderedFailures) {
        SCOPED_TRACE(testing::Message() << f.threads << " threads, item " << f.item
                                        << (f.inProduce ? " produce" : " consume"));
        std::vector<int64_t> slots(6);
        std::vector<int64_t> consumed;
        bool threw = false;
        try {
            runOrdered(
                f.threads, 200, slots,
                [&](int64_t item, int, int64_t& slot) {
                    if (f.inProduce && item == f.item) throw std::bad_alloc();
                    slot = item * 3;
                },
                [&](int64_t item, int64_t& slot) {
                    if (!f.inProduce && item == f.item) throw std::bad_alloc();
                    EXPECT_EQ(slot, item * 3);
                    consumed.push_back(item);
                    return true;
                });
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        EXPECT_TRUE(threw);
        ASSERT_LE(int64_t(consumed.size()), f.item);
        if (!f.inProduce || f.threads == 1) {
            EXPECT_EQ(int64_t(consumed.size()), f.item);
        }
        for (size_t i = 0; i < consumed.size(); ++i) EXPECT_EQ(consumed[i], int64_t(i));
    }
}

TEST(WorkerFailures, OrderedWorkerRethrowsAtFinishAndDropsLaterBatches)
{
    std::vector<int> processed;
    OrderedWorker<int> stage(
        [&](int& batch) {
            if (batch == 3) throw std::bad_alloc();
            processed.push_back(batch);
        },
        OrderedWorker<int>::Batching{1, 2});
    for (int batch = 0; batch < 40; ++batch) stage.push(int(batch));  // never blocks for good
    EXPECT_THROW(stage.finish(), std::bad_alloc);
    EXPECT_EQ(processed, (std::vector<int>{0, 1, 2}));
}

TEST(WorkerFailures, OrderedWorkerDestroyedWithoutFinishDropsWhatItHoldsAndJoins)
{
    // As when an exception unwinds the producer: the batch being filled is
    // not consumed, and a failed consumer's exception stays unthrown.
    struct Case {
        bool consumerFails;
        int items;
    };
    for (const Case c : {Case{false, 5}, Case{true, 5}, Case{true, 40}}) {
        SCOPED_TRACE(testing::Message() << c.items << " items" << (c.consumerFails ? ", consumer fails" : ""));
        std::atomic<int> consumed{0};
        {
            OrderedWorker<int> stage(
                [&](int& item) {
                    if (c.consumerFails) throw std::bad_alloc();
                    ++consumed;
                    (void)item;
                },
                OrderedWorker<int>::Batching{8, 2});
            for (int item = 0; item < c.items; ++item) stage.push(int(item));
        }
        // Fewer than a batch: none was handed over, so none was consumed.
        if (c.items < 8) {
            EXPECT_EQ(consumed.load(), 0);
        }
    }
}

TEST(WorkerFailures, TasksOnThreadsAllRunAndTheFirstExceptionComesBack)
{
    std::atomic<int> ran{0};
    EXPECT_THROW(runTasksOnThreads(6,
                                   [&](size_t i) {
                                       if (i == 2) throw std::bad_alloc();
                                       ++ran;
                                   }),
                 std::bad_alloc);
    EXPECT_EQ(ran.load(), 5);
}

}  // namespace
