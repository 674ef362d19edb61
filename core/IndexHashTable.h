#pragma once
// An open-addressing hash table that stores only record indices (4 bytes a
// slot); the keys live in the records of the array the index names, so the
// caller supplies the key's hash, an equality test on a stored index, and the
// hash of a stored index for rehashing. Linear probing, power-of-two size,
// at most half full. Entries stay exactly those of an ordered map under the
// same rule: one per distinct key, the last index entered for it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class IndexHashTable {
public:
    static constexpr int32_t kEmpty = -1;

    void clear()
    {
        SlotArray().swap(mySlots);
        myCount = 0;
        myMask = 0;
        myIndexBits = 0;
    }

    // Makes an empty table ready for `count` entries with indices below
    // `count`, so that filling it never rebuilds. Entries are unaffected:
    // they depend only on the keys entered, not on the table's size.
    void reserve(size_t count)
    {
        if (myCount != 0 || count == 0 || count > size_t(maxIndexOf(31)) / 4) return;
        size_t size = 16;
        while ((count + 1) * 2 > size) size *= 2;
        int bits = kMinIndexBits;
        while (bits < 31 && maxIndexOf(bits) < uint64_t(count)) ++bits;
        mySlots.assign(size, kEmptySlot);
        myMask = size - 1;
        myIndexBits = bits;
    }

    size_t size() const { return myCount; }
    // Starts fetching the slot where a lookup of this hash begins, so that
    // several lookups can wait for memory at once.
    void prefetch(uint64_t hash) const
    {
        if (!mySlots.empty()) __builtin_prefetch(&mySlots[hash & myMask]);
    }
    size_t memoryBytes() const { return mySlots.capacity() * sizeof(uint32_t); }

    // With weld on, an equal key already present gives its index and nothing
    // changes. Otherwise newIndex (not negative) is entered, taking over the
    // slot of an equal key if there is one, and newIndex is returned.
    // hashOf(index, hash&) gives a stored index's hash for rehashing; it
    // returns false for an index whose record no longer exists, which drops it.
    template <class Equal, class HashOf>
    int32_t enter(uint64_t hash, int32_t newIndex, bool weld, Equal&& equal, HashOf&& hashOf)
    {
        if ((myCount + 1) * 2 > mySlots.size() || uint32_t(newIndex) > maxIndexOf(myIndexBits)) grow(newIndex, hashOf);

        const uint32_t indexMask = indexMaskOf(myIndexBits);
        const uint32_t tag = tagOf(hash, myIndexBits);
        for (size_t i = hash & myMask;; i = (i + 1) & myMask) {
            const uint32_t slot = mySlots[i];
            if (slot == kEmptySlot) {
                mySlots[i] = tag | uint32_t(newIndex);
                ++myCount;
                return newIndex;
            }
            if ((slot & ~indexMask) == tag && equal(int32_t(slot & indexMask))) {
                if (weld) return int32_t(slot & indexMask);
                mySlots[i] = tag | uint32_t(newIndex);
                return newIndex;
            }
        }
    }

private:
    // A slot holds an index in its low bits and, above them, some bits of
    // the key's hash, so that most unequal keys are passed over without
    // reading their records. The index width grows with the largest index.
    static constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
    static constexpr int kMinIndexBits = 16;

    static uint32_t indexMaskOf(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }
    // The all-ones index is left out so that no entry equals an empty slot.
    static uint32_t maxIndexOf(int bits) { return bits == 0 ? 0 : indexMaskOf(bits) - 1; }
    static uint32_t tagOf(uint64_t hash, int bits) { return bits >= 32 ? 0 : uint32_t(hash >> 32) << bits; }

    template <class HashOf>
    void grow(int32_t newIndex, HashOf&& hashOf)
    {
        size_t size = mySlots.empty() ? 16 : mySlots.size();
        while ((myCount + 1) * 2 > size) size *= 2;
        int bits = std::max(myIndexBits, kMinIndexBits);
        if (uint32_t(newIndex) > maxIndexOf(bits)) {
            // Room for four times the present index, so this happens rarely.
            bits = 1;
            while (bits < 31 && maxIndexOf(bits) < uint64_t(uint32_t(newIndex)) * 4) ++bits;
        }
        rebuild(size, bits, hashOf);
    }

    // Re-enters the stored indices in ascending order (marked in a bit set),
    // which reads their records front to back instead of at random.
    template <class HashOf>
    void rebuild(size_t newSize, int newBits, HashOf&& hashOf)
    {
        const uint32_t oldIndexMask = indexMaskOf(myIndexBits);
        uint32_t largest = 0;
        for (uint32_t slot : mySlots)
            if (slot != kEmptySlot) largest = std::max(largest, slot & oldIndexMask);
        std::vector<uint64_t> present(mySlots.empty() ? 0 : size_t(largest) / 64 + 1, 0);
        for (uint32_t slot : mySlots)
            if (slot != kEmptySlot) present[(slot & oldIndexMask) / 64] |= uint64_t(1) << ((slot & oldIndexMask) % 64);
        SlotArray().swap(mySlots);

        mySlots.assign(newSize, kEmptySlot);
        myMask = newSize - 1;
        myIndexBits = newBits;
        myCount = 0;
        // Hashes are taken in small batches whose target slots are fetched
        // ahead, so the scattered writes into the new table overlap.
        constexpr size_t kBatch = 16;
        uint32_t indices[kBatch];
        uint64_t hashes[kBatch];
        size_t pending = 0;
        auto place = [&] {
            for (size_t k = 0; k < pending; ++k) {
                size_t i = hashes[k] & myMask;
                while (mySlots[i] != kEmptySlot) i = (i + 1) & myMask;
                mySlots[i] = tagOf(hashes[k], myIndexBits) | indices[k];
                ++myCount;
            }
            pending = 0;
        };
        for (size_t word = 0; word < present.size(); ++word) {
            for (uint64_t bits = present[word]; bits; bits &= bits - 1) {
                const uint32_t index = uint32_t(word * 64 + size_t(__builtin_ctzll(bits)));
                uint64_t h;
                if (!hashOf(int32_t(index), h)) continue;
                __builtin_prefetch(&mySlots[h & myMask], 1);
                indices[pending] = index;
                hashes[pending] = h;
                if (++pending == kBatch) place();
            }
        }
        place();
    }

    using SlotArray = std::vector<uint32_t>;
    SlotArray mySlots;
    size_t myMask = 0;
    size_t myCount = 0;
    int myIndexBits = 0;
};

// Hash helpers for the builders' keys. Floats are hashed by their bit
// pattern after adding +0.0f, which turns -0.0 into +0.0, so keys that
// compare equal hash equally.
namespace meshhash {

inline uint64_t mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

inline uint32_t floatBits(float value)
{
    float canonical = value + 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &canonical, sizeof bits);
    return bits;
}

inline uint64_t combine(uint64_t seed, uint64_t value)
{
    return mix(seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)));
}

inline uint64_t ofInts(uint32_t a, uint32_t b) { return mix((uint64_t(a) << 32) | b); }

inline uint64_t ofFloats(float x, float y, float z)
{
    return combine(ofInts(floatBits(x), floatBits(y)), floatBits(z));
}

}  // namespace meshhash
