#pragma once
// Runs work(begin, end) over [0, count) in chunks on worker threads. Only for
// work whose items are independent (each reads shared state and writes its
// own result), so the outcome is that of the plain loop whatever the threads.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include "core/WorkerThreads.h"

// The threads to use for `count` items: `requested` when above 0, else every
// hardware thread once the items are many enough to pay for them.
inline int chunkThreads(int requested, int64_t count)
{
    if (requested > 0) return requested;
    if (count < 32768) return 1;
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

template <class Work>
void forEachChunk(int threads, int64_t count, Work&& work)
{
    if (threads <= 1 || count < 2) {
        if (count > 0) work(int64_t(0), count);
        return;
    }
    const int64_t chunk = std::max<int64_t>(256, count / (int64_t(threads) * 8));
    std::atomic<int64_t> next{0};
    auto run = [&] {
        for (;;) {
            const int64_t begin = next.fetch_add(chunk);
            if (begin >= count) return;
            work(begin, std::min(count, begin + chunk));
        }
    };
    // The calling thread is one of them; an exception of any is rethrown here.
    runTasksOnThreads(size_t(threads), [&](size_t) { run(); });
}
