#pragma once
// The selector's candidate edges, cheapest first. The order is exactly that
// of a vector kept in descending cost and taken from the back, where the
// initial fill is sorted with ties broken by edge index (lower index taken
// first) and a later insertion goes ahead of the entries of equal cost (so
// it is taken after them): among equal costs the earlier insertion comes out
// first. Every entry carries its insertion number, which makes that order a
// total order on (cost, number).
//
// The initial fill is one sorted run taken from its back; later insertions
// go to a heap; the cheaper of the two fronts comes out. Removal is
// lazy: an entry whose number is no longer the edge's current one is stale
// and skipped when it reaches the front. Only live entries count.

#include <cstddef>
#include <cstdint>
#include <vector>

class EdgeCandidateQueue {
public:
    // Forgets every entry; edgeCount bounds the edge indices to come.
    void reset(int edgeCount);
    // Initial fill, in ascending edge order, followed by sortInitial().
    void append(int edge, float cost);
    // threads: how many may share the sort; the order does not depend on it.
    void sortInitial(int threads = 1);
    // Behind every live entry of lower or equal cost in taking order.
    void insertSorted(int edge, float cost);

    bool contains(int edge) const { return edge >= 0 && edge < int(myCurrent.size()) && myCurrent[edge] != kAbsent; }
    void remove(int edge);
    int liveCount() const { return myLiveCount; }
    bool empty() const { return myLiveCount == 0; }
    // Takes the cheapest live entry off; false when there is none.
    bool takeCheapest(int* edge, float* cost);
    // The edge takeCheapest would give now, or -1; only stale entries go.
    int peekCheapest();
    // A cache hint for a coming contains, remove or insert of the edge.
    void prefetch(int edge) const
    {
        if (edge >= 0 && edge < int(myCurrent.size())) __builtin_prefetch(&myCurrent[size_t(edge)]);
    }

private:
    struct Entry {
        float cost;
        int edge;
        uint64_t number;
    };
    static constexpr uint64_t kAbsent = UINT64_MAX;

    // Taking order: a comes out before b.
    static bool before(const Entry& a, const Entry& b)
    {
        return a.cost < b.cost || (a.cost == b.cost && a.number < b.number);
    }
    bool isLive(const Entry& entry) const { return myCurrent[entry.edge] == entry.number; }
    void dropStaleFronts();
    void compactHeap();
    static constexpr size_t kArity = 4;
    void heapPush(const Entry& entry);
    void heapPopFront();
    void siftDown(size_t at, Entry entry);  // a copy: the entry may stand in the heap itself

    std::vector<Entry> mySortedRun;  // descending taking order; the back comes out first
    std::vector<Entry> myHeap;       // min-heap in taking order
    std::vector<uint64_t> myCurrent;  // per edge: number of its live entry, or kAbsent
    uint64_t myNextNumber = 0;
    int myLiveCount = 0;
    // Entries numbered from here on went to the heap; the live ones among
    // them are counted, so that stale ones can be dropped before they
    // outnumber them.
    uint64_t myHeapBase = 0;
    int myHeapLive = 0;
    void forget(int edge);
};
