#pragma once
// The selector's candidate edges, cheapest first; of exactly equal costs the
// edge of the lower tie rank (EdgeTieOrder.h) comes out first, whenever and
// in whatever order the entries went in. Every entry carries its insertion
// number, which tells an edge's current entry from the stale ones it left.
//
// The initial fill is one sorted run taken from its back; later insertions
// go to a heap; the cheaper of the two fronts comes out. Removal is
// lazy: an entry whose number is no longer the edge's current one is stale
// and skipped when it reaches the front. Only live entries count.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "simplification/EdgeTieOrder.h"

class EdgeCandidateQueue {
public:
    // Forgets every entry; edgeCount bounds the edge indices to come.
    void reset(int edgeCount);
    // Initial fill, in ascending edge order, followed by sortInitial().
    void append(int edge, float cost);
    // threads: how many may share the sort; the order does not depend on it.
    void sortInitial(int threads = 1);
    // In its place in taking order among the live entries.
    void insertSorted(int edge, float cost);

    bool contains(int edge) const { return edge >= 0 && edge < int(myCurrent.size()) && myCurrent[edge] != kAbsent; }
    void remove(int edge);
    int liveCount() const { return myLiveCount; }
    bool empty() const { return myLiveCount == 0; }
    // Takes the cheapest live entry off; false when there is none.
    bool takeCheapest(int* edge, float* cost);
    // How many takes left another live entry of exactly the same cost behind:
    // only those depend on the tie order.
    int64_t tiedTakes() const { return myTiedTakes; }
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

    // Taking order: a comes out before b. Live entries differ in edge; a
    // stale entry of the same edge goes by its number, so that the order is
    // total and every sort gives the same run.
    static bool before(const Entry& a, const Entry& b)
    {
        if (a.edge == b.edge) return a.cost < b.cost || (a.cost == b.cost && a.number < b.number);
        return takenBefore(a.cost, a.edge, b.cost, b.edge);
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
    int64_t myTiedTakes = 0;
    // Entries numbered from here on went to the heap; the live ones among
    // them are counted, so that stale ones can be dropped before they
    // outnumber them.
    uint64_t myHeapBase = 0;
    int myHeapLive = 0;
    void forget(int edge);
};
