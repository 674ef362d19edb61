#pragma once
// What every piece of code that fans work out to threads needs so that a
// failure on a worker reaches the thread that started the work: the first
// exception of any thread, kept to be rethrown once every thread is joined
// (an exception leaving a thread's function would end the process), and a
// thread start that reports instead of throwing when the system has no
// thread (or no stack memory) to give, so that the work can run on fewer
// threads. Work split this way gives the same results on any number of
// threads, so running it on fewer changes nothing but the time.

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

class FirstException {
public:
    // Runs work(); an exception it throws is kept when it is the first.
    // False when work threw.
    template <class Work>
    bool run(Work&& work) noexcept
    {
        try {
            work();
            return true;
        } catch (...) {
            std::lock_guard<std::mutex> lock(myMutex);
            if (!myException) myException = std::current_exception();
            myFailed.store(true);
            return false;
        }
    }
    bool failed() const { return myFailed.load(); }
    // Rethrows the kept exception, if any (on the thread that waited).
    void rethrow()
    {
        if (myFailed.load()) std::rethrow_exception(myException);
    }

private:
    std::mutex myMutex;
    std::exception_ptr myException;
    std::atomic<bool> myFailed{false};
};

// Starts a thread running work; false (nothing started) when no thread could
// be had. `threads` must have room reserved, so that adding cannot throw.
template <class Work>
bool startThread(std::vector<std::thread>& threads, Work&& work)
{
    try {
        threads.emplace_back(std::forward<Work>(work));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// task(i) for i in [0, count): each on a thread of its own, the last on the
// calling thread, and those whose thread could not start on the calling
// thread too. Returns when all are done; the first exception of any task is
// then rethrown here.
template <class Task>
void runTasksOnThreads(size_t count, Task&& task)
{
    FirstException failure;
    std::vector<std::thread> threads;
    threads.reserve(count > 0 ? count - 1 : 0);
    size_t started = 0;
    while (started + 1 < count && startThread(threads, [&failure, &task, i = started] {
               failure.run([&] { task(i); });
           }))
        ++started;
    for (size_t i = started; i < count; ++i) failure.run([&] { task(i); });
    for (std::thread& thread : threads) thread.join();
    failure.rethrow();
}
