#pragma once
// One sequential stage on a thread of its own: batches are processed one at
// a time in the order they were submitted, while the submitting thread goes
// on with the stage before it. At most `depth` batches wait; submit blocks
// beyond that, so the batches in flight stay bounded. When the thread cannot
// be started, submit processes each batch at once. An exception of the
// processing is rethrown by finish (later batches are then dropped).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/WorkerThreads.h"

template <class Batch>
class SequentialStageThread {
public:
    SequentialStageThread(size_t depth, std::function<void(Batch&)> process)
        : myDepth(depth), myProcess(std::move(process))
    {
        try {
            myThread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
        }
    }
    SequentialStageThread(const SequentialStageThread&) = delete;
    SequentialStageThread& operator=(const SequentialStageThread&) = delete;
    ~SequentialStageThread() { join(); }

    void submit(Batch batch)
    {
        if (!myThread.joinable()) {
            myProcess(batch);
            return;
        }
        std::unique_lock<std::mutex> lock(myMutex);
        mySpace.wait(lock, [&] { return myQueue.size() < myDepth; });
        myQueue.push_back(std::move(batch));
        myReady.notify_one();
    }

    // Returns when every submitted batch has been processed; rethrows the
    // first exception of the processing.
    void finish()
    {
        join();
        myFailure.rethrow();
    }

private:
    void join()
    {
        {
            std::lock_guard<std::mutex> lock(myMutex);
            myClosed = true;
        }
        myReady.notify_one();
        if (myThread.joinable()) myThread.join();
    }

    void run()
    {
        for (;;) {
            Batch batch;
            {
                std::unique_lock<std::mutex> lock(myMutex);
                myReady.wait(lock, [&] { return !myQueue.empty() || myClosed; });
                if (myQueue.empty()) return;
                batch = std::move(myQueue.front());
                myQueue.pop_front();
            }
            mySpace.notify_one();
            if (!myFailure.failed()) myFailure.run([&] { myProcess(batch); });
        }
    }

    const size_t myDepth;
    std::function<void(Batch&)> myProcess;
    std::mutex myMutex;
    std::condition_variable myReady, mySpace;
    std::deque<Batch> myQueue;
    bool myClosed = false;
    FirstException myFailure;
    std::thread myThread;  // last: starts once everything above is ready
};
