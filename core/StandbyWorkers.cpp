#include "core/StandbyWorkers.h"

#include <cassert>
#include <limits>

#include "core/WorkerThreads.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MORVENDIL_SPIN_PAUSE() _mm_pause()
#else
#define MORVENDIL_SPIN_PAUSE() std::this_thread::yield()
#endif

namespace {

// About a tenth of a millisecond of pauses before an idle worker sleeps: far
// longer than the gap between two collapses, far shorter than a human notices.
constexpr int kSpinsBeforeSleep = 2000;

}  // namespace

StandbyWorkers::StandbyWorkers(int workers)
{
    myActive.store(workers > 0 ? workers : 0);
    // Workers that cannot be started leave their tasks to the others and the caller.
    myThreads.reserve(size_t(workers > 0 ? workers : 0));
    for (int i = 0; i < workers; ++i)
        if (!startThread(myThreads, [this, i] { workerLoop(i); })) break;
    if (workerCount() < workers) setActiveWorkers(workerCount());
}

StandbyWorkers::~StandbyWorkers()
{
    myStopping.store(true);
    // A new word wakes the sleepers, which then see the stop.
    myWork.fetch_add(uint64_t(1) << (2 * kFieldBits));
    myWork.notify_all();
    // A count no caller sets: a worker about to sleep on the count it read
    // must find it changed (adding one could give back that very count).
    myActive.store(std::numeric_limits<int>::max());
    myActive.notify_all();
    for (std::thread& thread : myThreads) thread.join();
}

void StandbyWorkers::publish(int count)
{
    assert(count >= 0 && count <= kMaxBatch);
    myCount = count;
    myDone.store(0, std::memory_order_relaxed);
    const uint64_t batch = (myWork.load(std::memory_order_relaxed) >> (2 * kFieldBits)) + 1;
    // Release: a worker that takes a task of this batch sees the task and
    // the cleared count.
    myWork.store((batch << (2 * kFieldBits)) | (uint64_t(count) << kFieldBits));
    if (mySleepers.load() > 0) myWork.notify_all();
}

bool StandbyWorkers::runOne()
{
    uint64_t word = myWork.load(std::memory_order_acquire);
    for (;;) {
        if (nextOf(word) >= countOf(word)) return false;
        if (myWork.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            break;
    }
    // The batch cannot change before this task counts as done, so the task
    // read here is the one of the batch the index was taken from.
    myRun(myContext, int(nextOf(word)));
    myDone.fetch_add(1, std::memory_order_release);
    return true;
}

void StandbyWorkers::finish()
{
    while (runOne()) {
    }
    while (myDone.load(std::memory_order_acquire) != myCount) MORVENDIL_SPIN_PAUSE();
}

void StandbyWorkers::setActiveWorkers(int count)
{
    count = count < 0 ? 0 : (count > workerCount() ? workerCount() : count);
    if (myActive.exchange(count) != count) myActive.notify_all();
}

void StandbyWorkers::workerLoop(int index)
{
    int idle = 0;
    while (!myStopping.load(std::memory_order_relaxed)) {
        const int active = myActive.load();
        if (index >= active) {
            if (!myStopping.load()) myActive.wait(active);
            idle = 0;
            continue;
        }
        if (runOne()) {
            idle = 0;
            continue;
        }
        if (++idle < kSpinsBeforeSleep) {
            MORVENDIL_SPIN_PAUSE();
            continue;
        }
        // Announced before the word is checked again, and the publisher
        // stores the word before it looks for sleepers: one of the two
        // always sees the other.
        mySleepers.fetch_add(1);
        const uint64_t word = myWork.load();
        if (nextOf(word) >= countOf(word) && !myStopping.load()) myWork.wait(word);
        mySleepers.fetch_sub(1);
        idle = 0;
    }
}
