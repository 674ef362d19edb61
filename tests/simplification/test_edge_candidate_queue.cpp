// The candidate queue against a plain sorted vector under random operations
// with many equal costs.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "simplification/EdgeCandidateQueue.h"
#include "simplification/EdgeTieOrder.h"

namespace {

// Descending taking order, taken from the back: equal costs by tie rank.
struct PlainList {
    struct Entry {
        int edge;
        float cost;
    };
    std::vector<Entry> entries;

    void fill(const std::vector<Entry>& initial)
    {
        entries = initial;
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return takenBefore(b.cost, b.edge, a.cost, a.edge);
        });
    }
    void insert(int edge, float cost)
    {
        auto at = entries.begin();
        while (at != entries.end() && takenBefore(cost, edge, at->cost, at->edge)) ++at;
        entries.insert(at, {edge, cost});
    }
    bool contains(int edge) const
    {
        return std::any_of(entries.begin(), entries.end(), [edge](const Entry& e) { return e.edge == edge; });
    }
    void remove(int edge)
    {
        auto at = std::find_if(entries.begin(), entries.end(), [edge](const Entry& e) { return e.edge == edge; });
        if (at != entries.end()) entries.erase(at);
    }
};

}  // namespace

TEST(EdgeCandidateQueue, TakesInTheOrderOfThePlainSortedVector)
{
    // The larger case first only inserts and removes, so that thousands of
    // stale entries pile up in the heap and are dropped on the way.
    struct Case {
        unsigned seed;
        int edges, steps, firstTake;
    };
    for (const Case& c : {Case{1, 300, 4000, 0}, Case{2, 300, 4000, 0}, Case{3, 300, 4000, 0}, Case{4, 300, 4000, 0},
                          Case{5, 2000, 30000, 20000}}) {
        const unsigned seed = c.seed;
        std::mt19937 random(seed);
        const int edges = c.edges;
        EdgeCandidateQueue queue;
        PlainList plain;
        for (int round = 0; round < 3; ++round) {
            // Each round refills from scratch, as a rebuild does.
            queue.reset(edges);
            std::vector<PlainList::Entry> initial;
            for (int e = 0; e < edges; ++e)
                if (random() % 3 != 0) {
                    const float cost = float(random() % 5);
                    queue.append(e, cost);
                    initial.push_back({e, cost});
                }
            queue.sortInitial();
            plain.fill(initial);

            for (int step = 0; step < c.steps; ++step) {
                const int edge = int(random() % edges);
                switch (random() % (step < c.firstTake ? 2 : 4)) {
                case 0:
                    if (!plain.contains(edge)) {
                        const float cost = float(random() % 5);
                        queue.insertSorted(edge, cost);
                        plain.insert(edge, cost);
                    }
                    break;
                case 1:
                    queue.remove(edge);
                    plain.remove(edge);
                    break;
                default: {
                    int taken = -1;
                    float cost = 0;
                    const bool any = queue.takeCheapest(&taken, &cost);
                    ASSERT_EQ(any, !plain.entries.empty()) << "seed " << seed << " step " << step;
                    if (!any) break;
                    ASSERT_EQ(taken, plain.entries.back().edge) << "seed " << seed << " step " << step;
                    ASSERT_EQ(cost, plain.entries.back().cost);
                    plain.entries.pop_back();
                }
                }
                ASSERT_EQ(queue.liveCount(), int(plain.entries.size()));
                ASSERT_EQ(queue.contains(edge), plain.contains(edge));
            }
        }
    }
}

TEST(EdgeCandidateQueue, OnlyLiveEntriesCount)
{
    EdgeCandidateQueue queue;
    queue.reset(4);
    queue.append(0, 1.0f);
    queue.append(1, 2.0f);
    queue.sortInitial();
    queue.insertSorted(2, 0.5f);
    queue.remove(0);
    queue.remove(2);
    queue.remove(2);  // a repeated removal changes nothing
    EXPECT_EQ(queue.liveCount(), 1);
    queue.remove(1);
    EXPECT_TRUE(queue.empty());
    int edge = -1;
    float cost = 0;
    EXPECT_FALSE(queue.takeCheapest(&edge, &cost));
}

// A fill large enough to be sorted on several threads, with many equal
// costs: the same order as the sort on one thread, for odd slice counts too,
// and peekCheapest always names the entry that comes out next.
TEST(EdgeCandidateQueue, InitialSortOnSeveralThreadsGivesTheSameOrder)
{
    const int edges = 150000;
    std::mt19937 random(7);
    std::vector<std::pair<int, float>> fill;
    for (int e = 0; e < edges; ++e)
        if (random() % 5 != 0) fill.push_back({e, float(random() % 50) * 0.25f});

    auto takeAll = [&](int threads) {
        EdgeCandidateQueue queue;
        queue.reset(edges);
        for (const auto& [edge, cost] : fill) queue.append(edge, cost);
        queue.sortInitial(threads);
        // Some removals leave stale entries among the sorted ones.
        for (int e = 0; e < edges; e += 7) queue.remove(e);
        std::vector<int> order;
        int edge = -1;
        float cost = 0;
        for (;;) {
            const int next = queue.peekCheapest();
            if (!queue.takeCheapest(&edge, &cost)) {
                EXPECT_EQ(next, -1);
                break;
            }
            EXPECT_EQ(next, edge);
            order.push_back(edge);
        }
        return order;
    };
    const std::vector<int> single = takeAll(1);
    ASSERT_GT(single.size(), size_t(100000));
    for (int threads : {2, 3, 5, 8}) EXPECT_TRUE(takeAll(threads) == single) << threads << " threads";
}

// Of equal costs the lower tie rank comes out first, whether an entry came
// with the initial fill or was inserted later, and in whatever order; only
// takes that left an equal cost behind count as tied.
TEST(EdgeCandidateQueue, EqualCostsComeOutByTieRankWhateverTheirArrival)
{
    struct Case {
        const char* name;
        std::vector<float> costs;  // per edge
        int inserted;              // edges from here on go in one by one after the fill, highest first
        int tiedTakes;
    };
    const std::vector<Case> cases = {
        {"distinct costs", {3, 1, 4, 2, 5, 0}, 3, 0},
        {"all equal, filled", std::vector<float>(40, 1.0f), 40, 39},
        {"all equal, inserted", std::vector<float>(40, 1.0f), 0, 39},
        {"all equal, both", std::vector<float>(40, 1.0f), 20, 39},
        {"two levels", {2, 1, 2, 1, 2, 1, 2, 1}, 4, 6},
    };
    for (const Case& c : cases) {
        const int edges = int(c.costs.size());
        EdgeCandidateQueue queue;
        queue.reset(edges);
        for (int e = 0; e < c.inserted; ++e) queue.append(e, c.costs[size_t(e)]);
        queue.sortInitial();
        for (int e = edges - 1; e >= c.inserted; --e) queue.insertSorted(e, c.costs[size_t(e)]);

        int edge = -1, previous = -1;
        float cost = 0, previousCost = 0;
        while (queue.takeCheapest(&edge, &cost)) {
            ASSERT_EQ(cost, c.costs[size_t(edge)]) << c.name;
            if (previous >= 0) {
                ASSERT_GE(cost, previousCost) << c.name;
                if (cost == previousCost) {
                    ASSERT_LT(edgeTieRank(previous), edgeTieRank(edge)) << c.name;
                }
            }
            previous = edge;
            previousCost = cost;
        }
        EXPECT_EQ(queue.tiedTakes(), c.tiedTakes) << c.name;
    }
}

// Two different edges never share a tie rank, or the order of equal costs
// would depend on the sort.
TEST(EdgeCandidateQueue, TieRanksOfDifferentEdgesDiffer)
{
    const int edges = 1 << 18;
    std::vector<uint8_t> seen(size_t(edges), 0);
    for (int e = 0; e < edges; ++e) {
        const uint32_t rank = edgeTieRank(e);
        ASSERT_LT(rank, uint32_t(edges)) << e;
        ASSERT_FALSE(seen[rank]) << e;
        seen[rank] = 1;
    }
}
