#pragma once
// Threads kept at hand for many small batches of independent tasks: the
// collapse loop hands out a few edge tests per collapse, microseconds apart,
// far less than it takes to wake a sleeping thread. So an idle worker spins
// for a while before it sleeps. The caller takes tasks of its own batch too
// and returns only when every task is done. Tasks only read shared state and
// write their own results, so which thread ran which task never shows.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class StandbyWorkers {
public:
    // No threads for workers <= 0: every batch then runs on the caller.
    explicit StandbyWorkers(int workers);
    StandbyWorkers(const StandbyWorkers&) = delete;
    StandbyWorkers& operator=(const StandbyWorkers&) = delete;
    ~StandbyWorkers();

    int workerCount() const { return int(myThreads.size()); }

    // Only the first `count` workers take tasks; the others sleep until the
    // count changes. On a busy machine a worker can lose its processor in
    // the middle of a task, and the caller then waits for it: fewer workers
    // make that rarer.
    void setActiveWorkers(int count);
    int activeWorkers() const { return myActive.load(std::memory_order_relaxed); }

    // Offers task(i) for every i in [0, count) to the workers. The task must
    // live until finish() returns; one batch at a time.
    template <class Task>
    void start(int count, Task& task)
    {
        myContext = &task;
        myRun = [](void* context, int i) { (*static_cast<Task*>(context))(i); };
        publish(count);
    }
    // Runs the tasks not yet taken on the calling thread, then waits for the
    // workers' ones.
    void finish();

    // At most this many tasks per batch.
    static constexpr int kMaxBatch = (1 << 20) - 1;

private:
    // One word holds the batch number, its task count and the next task to
    // take, so that taking a task and seeing which batch it belongs to is one
    // compare-and-swap.
    static constexpr int kFieldBits = 20;
    static constexpr uint64_t kFieldMask = (uint64_t(1) << kFieldBits) - 1;
    static uint64_t countOf(uint64_t word) { return (word >> kFieldBits) & kFieldMask; }
    static uint64_t nextOf(uint64_t word) { return word & kFieldMask; }

    void publish(int count);
    // Takes and runs one task of the current batch; false when none is left.
    bool runOne();
    void workerLoop(int index);

    std::atomic<uint64_t> myWork{0};
    std::atomic<int> myDone{0};
    std::atomic<int> mySleepers{0};
    std::atomic<bool> myStopping{false};
    std::atomic<int> myActive{0};
    int myCount = 0;
    void* myContext = nullptr;
    void (*myRun)(void*, int) = nullptr;
    std::vector<std::thread> myThreads;
};
