#pragma once
// Runs work items in blocks: the items of a block are produced on several
// threads (the caller among them), then consumed on the calling thread in
// item order before the next block starts. Suited to many small items, where
// handing every item over on its own would cost more than the item.
//
//   produce(item, slot): computes one item into slots[slot]; runs on any
//                        thread and must not touch what consume changes.
//   consume(item, slot) -> bool: on the calling thread, ascending item order;
//                        false stops the run (no later item is consumed).
//
// With one thread everything runs on the calling thread, item by item.

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstddef>
#include <thread>
#include <vector>

template <class Slot, class Produce, class Consume>
bool runInBlocks(int threads, size_t count, std::vector<Slot>& slots, Produce&& produce, Consume&& consume)
{
    if (slots.empty()) slots.resize(1);
    if (threads <= 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i) {
            produce(i, slots[0]);
            if (!consume(i, slots[0])) return false;
        }
        return true;
    }

    const size_t blockSize = slots.size();
    std::atomic<size_t> next{0};
    size_t blockBegin = 0, blockEnd = 0;
    bool quit = false;
    std::barrier sync(threads);
    auto produceBlock = [&] {
        for (size_t i; (i = next.fetch_add(1)) < blockEnd;) produce(i, slots[i - blockBegin]);
    };
    auto worker = [&] {
        for (;;) {
            sync.arrive_and_wait();  // a block is ready to start, or the run ends
            if (quit) return;
            produceBlock();
            sync.arrive_and_wait();  // the block is complete
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads - 1));
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);

    bool completed = true;
    for (size_t begin = 0; begin < count && completed; begin += blockSize) {
        blockBegin = begin;
        blockEnd = std::min(count, begin + blockSize);
        next.store(begin);
        sync.arrive_and_wait();
        produceBlock();
        sync.arrive_and_wait();
        for (size_t i = begin; i < blockEnd; ++i)
            if (!consume(i, slots[i - begin])) {
                completed = false;
                break;
            }
    }
    quit = true;
    sync.arrive_and_wait();
    for (std::thread& t : pool) t.join();
    return completed;
}
