#include "simplification/EdgeCandidateQueue.h"

#include <algorithm>

#include "simplification/HugePageAdvice.h"
#include "simplification/ParallelSort.h"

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
    // Insertion numbers are unique, so the order is total and any sort gives it.
    parallelSort(mySortedRun, threads, [](const Entry& a, const Entry& b) { return before(b, a); });
    myHeapBase = myNextNumber;
}

void EdgeCandidateQueue::insertSorted(int edge, float cost)
{
    const uint64_t number = myNextNumber++;
    if (myHeapBase == UINT64_MAX) myHeapBase = number;  // no initial run yet
    myHeap.push_back({cost, edge, number});
    std::push_heap(myHeap.begin(), myHeap.end(), HeapOrder());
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
    while (!myHeap.empty() && !isLive(myHeap.front())) {
        std::pop_heap(myHeap.begin(), myHeap.end(), HeapOrder());
        myHeap.pop_back();
    }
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
        std::pop_heap(myHeap.begin(), myHeap.end(), HeapOrder());
        myHeap.pop_back();
    }
    forget(taken.edge);
    *edge = taken.edge;
    *cost = taken.cost;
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
    std::make_heap(myHeap.begin(), myHeap.end(), HeapOrder());
}
