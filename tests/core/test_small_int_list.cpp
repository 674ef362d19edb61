// SmallIntList against std::vector<int>: random runs of the operations the
// mesh code uses, across the inline capacity in both directions, with
// copies and moves taken from lists in either storage.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "core/Mesh.h"
#include "core/SmallIntList.h"

namespace {

template <class List>
void expectSame(const List& list, const std::vector<int>& reference, int step)
{
    ASSERT_EQ(list.size(), reference.size()) << "step " << step;
    ASSERT_EQ(list.empty(), reference.empty()) << "step " << step;
    ASSERT_GE(list.capacity(), list.size()) << "step " << step;
    ASSERT_TRUE(std::equal(list.begin(), list.end(), reference.begin(), reference.end())) << "step " << step;
    ASSERT_TRUE(std::equal(list.rbegin(), list.rend(), reference.rbegin(), reference.rend())) << "step " << step;
    for (size_t i = 0; i < reference.size(); ++i) ASSERT_EQ(list[i], reference[i]) << "step " << step;
    if (!reference.empty()) {
        ASSERT_EQ(list.front(), reference.front()) << "step " << step;
        ASSERT_EQ(list.back(), reference.back()) << "step " << step;
        ASSERT_EQ(list.data()[reference.size() - 1], reference.back()) << "step " << step;
    }
    ASSERT_TRUE(list == reference) << "step " << step;
    ASSERT_EQ(list.onHeap(), list.capacity() > List::kInlineCapacity) << "step " << step;
}

// One random run: the list and the reference see the same operations; the
// lengths wander between empty and several times the inline capacity.
template <uint32_t N>
void runAgainstVector(uint32_t seed)
{
    using List = SmallIntList<N>;
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    List list;
    std::vector<int> reference;
    // Copies and moves kept alive across later steps, so that a shared or
    // dangling block would show up when either side changes.
    List kept;
    std::vector<int> keptReference;
    const size_t limit = 4 * N + 3;
    for (int step = 0; step < 4000; ++step) {
        const int value = pick(1000) - 10;
        const bool shrink = reference.size() >= limit || pick(3) == 0;
        switch (shrink ? 5 + pick(4) : pick(5)) {
        case 0:
        case 1:
            list.push_back(value);
            reference.push_back(value);
            break;
        case 2: {
            const size_t at = size_t(pick(int(reference.size()) + 1));
            auto it = list.insert(list.begin() + at, value);
            reference.insert(reference.begin() + long(at), value);
            ASSERT_EQ(it - list.begin(), long(at));
            break;
        }
        case 3:
            list.reserve(size_t(pick(int(limit) + 4)));
            break;
        case 4: {
            List copy(list);
            expectSame(copy, reference, step);
            // The copy owns its entries.
            if (!copy.empty()) copy[0] += 1;
            kept = copy;
            keptReference = reference;
            if (!keptReference.empty()) keptReference[0] += 1;
            break;
        }
        case 5:
            if (!reference.empty()) {
                const size_t at = size_t(pick(int(reference.size())));
                auto it = list.erase(list.begin() + at);
                reference.erase(reference.begin() + long(at));
                ASSERT_EQ(it - list.begin(), long(at));
            }
            break;
        case 6:
            if (!reference.empty()) {
                list.pop_back();
                reference.pop_back();
            }
            break;
        case 7: {
            // Moved through a temporary and back; the source is left empty.
            List moved(std::move(list));
            expectSame(moved, reference, step);
            ASSERT_TRUE(list.empty());
            list = std::move(moved);
            ASSERT_TRUE(moved.empty());
            if (pick(2) == 0) std::swap(list, kept), std::swap(reference, keptReference);
            break;
        }
        case 8:
            if (pick(8) == 0) {
                list.clear();
                reference.clear();
            } else {
                list = kept;
                reference = keptReference;
            }
            break;
        }
        expectSame(list, reference, step);
        expectSame(kept, keptReference, step);
    }
}

TEST(SmallIntList, MatchesVectorUnderRandomEdits)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        runAgainstVector<2>(seed);
        runAgainstVector<7>(seed);
    }
}

TEST(SmallIntList, StaysInPlaceUpToItsCapacityAndGrowsBeyond)
{
    SmallIntList<2> list;
    list.push_back(4);
    list.insert(list.begin(), 3);
    EXPECT_FALSE(list.onHeap());
    const int* inPlace = list.data();
    EXPECT_TRUE(inPlace >= reinterpret_cast<const int*>(&list) &&
                inPlace < reinterpret_cast<const int*>(&list + 1));
    list.push_back(5);
    EXPECT_TRUE(list.onHeap());
    EXPECT_EQ(list, (std::vector<int>{3, 4, 5}));
    // A copy of a heap list that fits in place is made in place.
    list.erase(list.begin());
    SmallIntList<2> copy(list);
    EXPECT_FALSE(copy.onHeap());
    EXPECT_EQ(copy, (std::vector<int>{4, 5}));
    EXPECT_EQ(copy, list);
    copy.resize(4);
    EXPECT_EQ(copy, (std::vector<int>{4, 5, 0, 0}));
    EXPECT_NE(copy, list);
}

// Records put a list at any 4-byte place (a vertex's list follows its 12-byte
// position). A block's address must sit 8-byte aligned wherever the list
// lies, so that the leak checker finds it, and must survive moves and copies
// between lists at the two alignments.
TEST(SmallIntList, HeapBlockAddressIsAlignedAtEitherPlacement)
{
    using List = SmallIntList<7>;
    alignas(8) unsigned char storage[2][sizeof(List) + 4];
    List* at0 = new (storage[0]) List;
    List* at4 = new (storage[1] + 4) List;
    for (int i = 0; i < 12; ++i) {
        at0->push_back(i);
        at4->push_back(100 + i);
    }
    for (List* list : {at0, at4}) {
        ASSERT_TRUE(list->onHeap());
        bool found = false;
        const auto* bytes = reinterpret_cast<const unsigned char*>(list);
        for (size_t offset = 0; offset + sizeof(int*) <= sizeof(List); ++offset) {
            int* p;
            std::memcpy(&p, bytes + offset, sizeof p);
            if (p == list->data()) {
                found = true;
                EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes + offset) % alignof(int*), 0u);
            }
        }
        EXPECT_TRUE(found);
    }
    List moved(std::move(*at4));  // from the unaligned place to an aligned one
    *at4 = std::move(*at0);       // and back
    *at0 = moved;
    std::vector<int> low(12), high(12);
    for (int i = 0; i < 12; ++i) low[size_t(i)] = i, high[size_t(i)] = 100 + i;
    EXPECT_EQ(*at4, low);
    EXPECT_EQ(*at0, high);
    EXPECT_EQ(moved, high);
    at4->push_back(12);
    EXPECT_EQ(at4->back(), 12);
    at0->~List();
    at4->~List();
}

TEST(SmallIntList, MeshRecordsAreCompact)
{
    EXPECT_EQ(sizeof(MeshEdgeTriangleList), 16u);
    EXPECT_EQ(sizeof(MeshVertex), 48u);
    EXPECT_EQ(sizeof(MeshEdge), 24u);
}

}  // namespace
