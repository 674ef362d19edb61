#pragma once
// One sequential stage on a thread of its own: batches are processed one at
// a time in the order they were submitted, while the submitting thread goes
// on with the stage before it. At most `depth` batches wait; submit blocks
// beyond that, so the batches in flight stay bounded.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

template <class Batch>
class SequentialStageThread {
public:
    SequentialStageThread(size_t depth, std::function<void(Batch&)> process)
        : myDepth(depth), myProcess(std::move(process)), myThread([this] { run(); })
    {
    }
    SequentialStageThread(const SequentialStageThread&) = delete;
    SequentialStageThread& operator=(const SequentialStageThread&) = delete;
    ~SequentialStageThread() { finish(); }

    void submit(Batch batch)
    {
        std::unique_lock<std::mutex> lock(myMutex);
        mySpace.wait(lock, [&] { return myQueue.size() < myDepth; });
        myQueue.push_back(std::move(batch));
        myReady.notify_one();
    }

    // Returns when every submitted batch has been processed.
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(myMutex);
            myClosed = true;
        }
        myReady.notify_one();
        if (myThread.joinable()) myThread.join();
    }

private:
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
            myProcess(batch);
        }
    }

    const size_t myDepth;
    std::function<void(Batch&)> myProcess;
    std::mutex myMutex;
    std::condition_variable myReady, mySpace;
    std::deque<Batch> myQueue;
    bool myClosed = false;
    std::thread myThread;  // last: starts once everything above is ready
};
