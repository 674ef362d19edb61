#pragma once
// Hands items from one producing thread to one background thread, which
// consumes them in exactly the order they were handed in. Items travel in
// batches, and a bounded number of batches wait at a time, so the producer
// never runs far ahead and the memory in flight stays at a few megabytes,
// yet one side being descheduled for some milliseconds does not stall the
// other at once. Whatever the consumer builds is built by that one thread in
// the producer's order, so it comes out as a sequential build would make it.
// Without a thread (one could not be started) items are consumed at once on
// the producer's thread. An exception of the consumer is rethrown by finish
// (the items after it are dropped). Destroying the worker without finish, as
// when an exception unwinds the producer, drops the items not yet consumed,
// waits for the batch in hand and allocates nothing.
//
// A stage of batches of its own (the reconstruction's store writes and mesh
// feed) hands each over as one item of batches of one.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/WorkerThreads.h"

template <class Item>
class OrderedWorker {
public:
    struct Batching {
        size_t itemsPerBatch = 512;
        size_t maxWaitingBatches = 64;
    };

    using BatchConsumer = std::function<void(Item* items, size_t count)>;

    // Items one by one; consume may move from the item it is given.
    explicit OrderedWorker(std::function<void(Item&)> consume, Batching batching = {})
        : OrderedWorker(BatchConsumer([consume = std::move(consume)](Item* items, size_t count) {
                            for (size_t k = 0; k < count; ++k) consume(items[k]);
                        }),
                        batching)
    {
    }

    // Items a batch at a time, in order, so that the consumer can look ahead
    // within the batch; it may move from the items.
    explicit OrderedWorker(BatchConsumer consume, Batching batching = {})
        : myConsume(std::move(consume)), myBatching(batching)
    {
        // Everything that allocates comes before the thread: the thread keeps
        // its spare batches in room reserved here, outside its failure
        // capture, and a throw after the start would leave it unjoined.
        myCurrent.reserve(myBatching.itemsPerBatch);
        mySpare.reserve(kMaxSpare);
        try {
            myThread = std::thread([this] { run(); });
            myThreaded = true;
        } catch (const std::system_error&) {
            myThreaded = false;
        }
    }
    OrderedWorker(const OrderedWorker&) = delete;
    OrderedWorker& operator=(const OrderedWorker&) = delete;
    ~OrderedWorker()
    {
        if (!myThreaded) return;
        {
            std::lock_guard<std::mutex> lock(myMutex);
            myDone = true;
            myAbandoned = true;
        }
        myWork.notify_one();
        myThread.join();
    }

    void push(Item&& item)
    {
        if (!myThreaded) {
            myConsume(&item, 1);
            return;
        }
        myCurrent.push_back(std::move(item));
        if (myCurrent.size() == myBatching.itemsPerBatch) handOver();
    }

    // Waits until every item handed in has been consumed; afterwards items
    // are consumed at once on the calling thread. Rethrows the first
    // exception of the consumer.
    void finish()
    {
        join();
        myFailure.rethrow();
    }

private:
    void join()
    {
        if (!myThreaded) return;
        handOver();
        {
            std::lock_guard<std::mutex> lock(myMutex);
            myDone = true;
        }
        myWork.notify_one();
        myThread.join();
        myThreaded = false;
    }

    void handOver()
    {
        if (myCurrent.empty()) return;
        std::unique_lock<std::mutex> lock(myMutex);
        mySpace.wait(lock, [&] { return myWaiting.size() < myBatching.maxWaitingBatches; });
        myWaiting.push_back(std::move(myCurrent));
        myCurrent.clear();
        if (!mySpare.empty()) {
            myCurrent = std::move(mySpare.back());
            mySpare.pop_back();
        }
        lock.unlock();
        myWork.notify_one();
        myCurrent.reserve(myBatching.itemsPerBatch);
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(myMutex);
        for (;;) {
            myWork.wait(lock, [&] { return !myWaiting.empty() || myDone; });
            if (myWaiting.empty() || myAbandoned) return;  // finished and drained, or dropped
            std::vector<Item> batch = std::move(myWaiting.front());
            myWaiting.pop_front();
            lock.unlock();
            mySpace.notify_one();
            if (!myFailure.failed()) myFailure.run([&] { myConsume(batch.data(), batch.size()); });
            batch.clear();
            lock.lock();
            if (mySpare.size() < kMaxSpare) mySpare.push_back(std::move(batch));  // in reserved room
        }
    }

    static constexpr size_t kMaxSpare = 2;

    BatchConsumer myConsume;
    const Batching myBatching;
    FirstException myFailure;
    std::thread myThread;
    bool myThreaded = false;
    std::vector<Item> myCurrent;  // being filled by the producer

    std::mutex myMutex;  // guards the members below
    std::condition_variable myWork;
    std::condition_variable mySpace;
    std::deque<std::vector<Item>> myWaiting;
    std::vector<std::vector<Item>> mySpare;
    bool myDone = false;
    bool myAbandoned = false;  // destroyed without finish: the waiting batches are dropped
};
