#include "simplification/EdgeCandidateQueue.h"

#include <algorithm>

#include "core/ParallelSort.h"
#include "simplification/HugePageAdvice.h"

void EdgeCandidateQueue::reset(int edgeCount)
{
    const size_t count = size_t(edgeCount > 0 ? edgeCount : 0);
    std::vector<Entry>().swap(mySortedRun);
    std::vector<Entry>().swap(myHeap);
    reserveHugePages(myCurrent, count);
    myCurrent.assign(count, kAbsent);
    myLiveCount = 0;
    myHeapLive = 0;
    myHeapBase = UINT64_MAX;
    reserveHugePages(mySortedRun, count);
}

void EdgeCandidateQueue::append(int edge, float cost)
{
    const uint64_t number = myNextNumber++;
    mySortedRun.push_back({cost, edge, number});
    myCurrent[edge] = number;
    ++myLiveCount;
}

void EdgeCandidateQueue::sortInitial(int threads)
{
    // The order is total, so any sort gives it.
    parallelSort(mySortedRun, threads, [](const Entry& a, const Entry& b) { return before(b, a); });
    myHeapBase = myNextNumber;
}

void EdgeCandidateQueue::insertSorted(int edge, float cost)
{
    const uint64_t number = myNextNumber++;
    if (myHeapBase == UINT64_MAX) myHeapBase = number;  // no initial run yet
    heapPush({cost, edge, number});
    myCurrent[edge] = number;
    ++myLiveCount;
    ++myHeapLive;
    if (myHeap.size() > 1024 && myHeap.size() > 2 * size_t(myHeapLive)) compactHeap();
}

void EdgeCandidateQueue::remove(int edge)
{
    if (contains(edge)) forget(edge);
}

void EdgeCandidateQueue::forget(int edge)
{
    if (myCurrent[edge] >= myHeapBase) --myHeapLive;
    myCurrent[edge] = kAbsent;
    --myLiveCount;
}

void EdgeCandidateQueue::dropStaleFronts()
{
    while (!mySortedRun.empty() && !isLive(mySortedRun.back())) mySortedRun.pop_back();
    while (!myHeap.empty() && !isLive(myHeap.front())) heapPopFront();
}

bool EdgeCandidateQueue::takeCheapest(int* edge, float* cost)
{
    if (myLiveCount == 0) return false;
    dropStaleFronts();
    Entry taken;
    const bool fromRun =
        !mySortedRun.empty() && (myHeap.empty() || before(mySortedRun.back(), myHeap.front()));
    if (fromRun) {
        taken = mySortedRun.back();
        mySortedRun.pop_back();
    } else {
        taken = myHeap.front();
        heapPopFront();
    }
    forget(taken.edge);
    *edge = taken.edge;
    *cost = taken.cost;
    // The fronts are dropped to live ones here rather than at the next take.
    if (myLiveCount > 0) {
        dropStaleFronts();
        const bool runTies = !mySortedRun.empty() && mySortedRun.back().cost == taken.cost;
        const bool heapTies = !myHeap.empty() && myHeap.front().cost == taken.cost;
        if (runTies || heapTies) ++myTiedTakes;
    }
    return true;
}

int EdgeCandidateQueue::peekCheapest()
{
    if (myLiveCount == 0) return -1;
    dropStaleFronts();
    const bool fromRun =
        !mySortedRun.empty() && (myHeap.empty() || before(mySortedRun.back(), myHeap.front()));
    return fromRun ? mySortedRun.back().edge : myHeap.front().edge;
}

// Stale entries of expensive edges would otherwise pile up in the heap.
void EdgeCandidateQueue::compactHeap()
{
    std::erase_if(myHeap, [this](const Entry& entry) { return !isLive(entry); });
    for (size_t i = myHeap.size() / kArity + 1; i-- > 0;)
        if (i < myHeap.size()) siftDown(i, myHeap[i]);
}

// A four-way heap: half the levels of a binary one, and the children of a
// node side by side, so a pop or a push in a large heap meets fewer misses.
void EdgeCandidateQueue::heapPush(const Entry& entry)
{
    myHeap.push_back(entry);
    size_t at = myHeap.size() - 1;
    while (at > 0) {
        const size_t parent = (at - 1) / kArity;
        if (!before(entry, myHeap[parent])) break;
        myHeap[at] = myHeap[parent];
        at = parent;
    }
    myHeap[at] = entry;
}

void EdgeCandidateQueue::heapPopFront()
{
    const Entry last = myHeap.back();
    myHeap.pop_back();
    if (!myHeap.empty()) siftDown(0, last);
}

// Places the entry at `at` or below, moving cheaper children up.
void EdgeCandidateQueue::siftDown(size_t at, Entry entry)
{
    const size_t count = myHeap.size();
    for (;;) {
        const size_t first = kArity * at + 1;
        if (first >= count) break;
        const size_t last = std::min(first + kArity, count);
        size_t best = first;
        for (size_t child = first + 1; child < last; ++child)
            if (before(myHeap[child], myHeap[best])) best = child;
        if (!before(myHeap[best], entry)) break;
        myHeap[at] = myHeap[best];
        at = best;
    }
    myHeap[at] = entry;
}
