#pragma once
// Fills the subtrees below an octree's root on two background threads. The
// cells below each child of the root belong to one thread, which takes its
// items in the order they were handed in, so every cell receives its items
// in the order a sequential insertion gives them. The root's own lists stay
// with the thread that hands the items in.
//
// The one thing the threads share is the root's content bounds, which every
// storing widens. Each thread keeps its own (a ContentVote), and the end
// combines them into exactly the bounds a sequential insertion leaves.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "core/OrderedWorker.h"
#include "core/Vec.h"
#include "scene/Octree.h"

// Content bounds collected apart from the node they belong to. Each component
// remembers the place, in the sequential order of storing, of the widening
// that set it: a sequential run keeps the first of equal extremes (which
// matters for the two zeros), so the place decides between equal ones.
struct ContentVote {
    static constexpr double kInf = std::numeric_limits<double>::infinity();

    Vec3d min{kInf, kInf, kInf};
    Vec3d max{-kInf, -kInf, -kInf};
    uint64_t minPlace[3] = {0, 0, 0};
    uint64_t maxPlace[3] = {0, 0, 0};

    // Widens as OctreeNode::extendContent does; place orders the calls.
    void add(const Vec3d& lo, const Vec3d& hi, uint64_t place)
    {
        for (int a = 0; a < 3; ++a) {
            if (lo[a] < min[a]) {
                min[a] = lo[a];
                minPlace[a] = place;
            }
            if (hi[a] > max[a]) {
                max[a] = hi[a];
                maxPlace[a] = place;
            }
        }
    }

    // The place of the storing of item `sequence` (counted from 0) below the
    // root's child of that octant (-1: in the root itself). Every earlier
    // content of the node sorts before all of them.
    static uint64_t placeOf(uint64_t sequence, int octant) { return (sequence + 1) * 9 + uint64_t(octant + 1); }
};

// Sets the node's content to what all the votes together would have made of
// it, its present content coming before every vote.
template <class Node>
void applyContentVotes(OctreeNode<Node>& node, const ContentVote* votes, int count)
{
    for (int a = 0; a < 3; ++a) {
        double lo = node.myContentMin[a], hi = node.myContentMax[a];
        uint64_t loPlace = 0, hiPlace = 0;
        for (int k = 0; k < count; ++k) {
            const ContentVote& v = votes[k];
            if (v.min[a] < lo || (v.min[a] == lo && v.minPlace[a] < loPlace)) {
                lo = v.min[a];
                loPlace = v.minPlace[a];
            }
            if (v.max[a] > hi || (v.max[a] == hi && v.maxPlace[a] < hiPlace)) {
                hi = v.max[a];
                hiPlace = v.maxPlace[a];
            }
        }
        node.myContentMin[a] = lo;
        node.myContentMax[a] = hi;
    }
}

// Work must have a member `OctreeStep step` (the root's step for the item).
template <class Work>
class OctantWorkers {
public:
    static constexpr int kThreads = 2;
    // Their items are large and several threads hold them: fewer wait, so
    // that what is in flight stays small when the producer runs ahead.
    static constexpr typename OrderedWorker<Work>::Batching kBatching{512, 16};

    // insert(work, octant, thread) inserts the item below the root's child of
    // that octant; it runs on the octant's thread (0 or 1).
    using Insert = std::function<void(const Work& work, int octant, int thread)>;

    explicit OctantWorkers(Insert insert) : myInsert(std::move(insert))
    {
        for (int t = 0; t < kThreads; ++t) {
            myWorkers[t] = std::make_unique<OrderedWorker<Work>>(
                typename OrderedWorker<Work>::BatchConsumer([this, t](Work* items, size_t count) {
                    for (size_t k = 0; k < count; ++k) {
                        const int octants = items[k].step.octants & ownedOctants(t);
                        for (int i = 0; i < 8; ++i)
                            if (octants & (1 << i)) myInsert(items[k], i, t);
                    }
                }),
                kBatching);
        }
    }
    OctantWorkers(const OctantWorkers&) = delete;
    OctantWorkers& operator=(const OctantWorkers&) = delete;
    // Without finish (an exception unwinds the loading) the workers drop
    // what they have not inserted; nothing is rethrown from here.
    ~OctantWorkers() = default;

    // Hands the item to the threads owning the octants of its step.
    void push(Work&& work)
    {
        const bool first = work.step.octants & ownedOctants(0);
        const bool second = work.step.octants & ownedOctants(1);
        if (first && second) myWorkers[0]->push(Work(work));
        else if (first) return myWorkers[0]->push(std::move(work));
        if (second) myWorkers[1]->push(std::move(work));
    }

    // Waits for every item handed in; rethrows the first exception of a
    // worker once both have stopped.
    void finish()
    {
        FirstException failure;
        for (auto& worker : myWorkers)
            if (worker) failure.run([&] { worker->finish(); });
        failure.rethrow();
    }

    // Octants whose three bits have an even sum go to thread 0, the others to
    // thread 1: children that differ on one axis land on different threads,
    // so a long or flat model keeps both busy.
    static int ownedOctants(int thread) { return thread == 0 ? 0x69 : 0x96; }

private:
    Insert myInsert;
    std::unique_ptr<OrderedWorker<Work>> myWorkers[kThreads];
};
