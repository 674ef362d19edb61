#pragma once
// Runs a sequence of work items on worker threads while the calling thread
// consumes the results strictly in item order. Workers stay at most `window`
// items ahead of the consumer, so the buffered results stay bounded.
//
//   produce(item, worker, slot): computes item into its slot (slot = item % window);
//                                 runs on a worker thread, must not touch what
//                                 consume changes.
//   consume(item, slot) -> bool: runs on the calling thread in ascending item
//                                 order; false stops the run (no later item is
//                                 consumed, workers stop taking items).
//
// With one thread everything runs on the calling thread, item by item. An
// exception in produce or consume stops the run like a false from consume and
// is rethrown on the calling thread once every worker has returned; workers
// that cannot be started leave their share to the others (with none, the
// calling thread does everything).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/WorkerThreads.h"

template <class Slot, class Produce, class Consume>
bool runOrdered(int threads, int64_t count, std::vector<Slot>& slots, Produce&& produce, Consume&& consume)
{
    const int64_t window = int64_t(slots.size());
    auto sequential = [&] {
        for (int64_t i = 0; i < count; ++i) {
            Slot& slot = slots[size_t(i % window)];
            produce(i, 0, slot);
            if (!consume(i, slot)) return false;
        }
        return true;
    };
    if (threads <= 1 || count <= 1) return sequential();

    constexpr int64_t kFailed = -2;  // in every ready flag once a producer failed
    FirstException failure;
    std::atomic<int64_t> next{0};
    std::atomic<int64_t> consumed{0};  // items consumed so far
    std::atomic<bool> stop{false};
    std::unique_ptr<std::atomic<int64_t>[]> ready(new std::atomic<int64_t>[size_t(window)]);
    for (int64_t s = 0; s < window; ++s) ready[size_t(s)].store(-1);

    auto work = [&](int worker) {
        for (;;) {
            int64_t item = next.fetch_add(1);
            if (item >= count || stop.load()) return;
            // Wait until the slot's previous item has been consumed.
            for (int64_t c = consumed.load(); item >= c + window && !stop.load(); c = consumed.load())
                consumed.wait(c);
            if (stop.load()) return;
            Slot& slot = slots[size_t(item % window)];
            if (!failure.run([&] { produce(item, worker, slot); })) {
                // Wake the consumer, whichever item it waits for.
                stop.store(true);
                for (int64_t s = 0; s < window; ++s) {
                    ready[size_t(s)].store(kFailed);
                    ready[size_t(s)].notify_all();
                }
                return;
            }
            ready[size_t(item % window)].store(item);
            ready[size_t(item % window)].notify_all();
        }
    };
    int workers = int(std::min<int64_t>(threads, count));
    std::vector<std::thread> pool;
    pool.reserve(size_t(workers));
    for (int w = 0; w < workers; ++w)
        if (!startThread(pool, [&work, w] { work(w); })) break;
    if (pool.empty()) return sequential();

    bool completed = true;
    for (int64_t i = 0; i < count; ++i) {
        std::atomic<int64_t>& flag = ready[size_t(i % window)];
        for (int64_t r = flag.load(); r != i && !failure.failed(); r = flag.load()) flag.wait(r);
        bool goOn = false;
        if (!failure.failed()) failure.run([&] { goOn = consume(i, slots[size_t(i % window)]); });
        if (!goOn) {
            completed = false;
            stop.store(true);
        }
        consumed.store(i + 1);
        consumed.notify_all();
        if (!goOn) break;
    }
    for (std::thread& t : pool) t.join();
    failure.rethrow();
    return completed;
}
