#pragma once
// An open-addressing hash table that stores only record indices (4 bytes a
// slot); the keys live in the records of the array the index names, so the
// caller supplies the key's hash, an equality test on a stored index, and the
// hash of a stored index for rehashing. Linear probing, power-of-two size,
// at most half full.

#include <cstdint>
#include <cstring>
#include <vector>

class IndexHashTable {
public:
    static constexpr int32_t kEmpty = -1;

    void clear()
    {
        std::vector<int32_t>().swap(mySlots);
        myCount = 0;
        myMask = 0;
    }

    size_t size() const { return myCount; }
    size_t bucketCount() const { return mySlots.size(); }
    size_t memoryBytes() const { return mySlots.capacity() * sizeof(int32_t); }

    // Makes room for `count` entries without growing.
    template <class HashOf>
    void reserve(size_t count, HashOf&& hashOf)
    {
        size_t wanted = 16;
        while (wanted < count * 2) wanted *= 2;
        if (wanted > mySlots.size()) rehash(wanted, hashOf);
    }

    // The stored index whose record equals the key, or kEmpty.
    template <class Equal>
    int32_t find(uint64_t hash, Equal&& equal) const
    {
        if (mySlots.empty()) return kEmpty;
        for (size_t i = hash & myMask;; i = (i + 1) & myMask) {
            int32_t stored = mySlots[i];
            if (stored == kEmpty) return kEmpty;
            if (equal(stored)) return stored;
        }
    }

    // With weld on, an equal key already present gives its index and nothing
    // changes. Otherwise newIndex is entered, taking over the slot of an
    // equal key if there is one, and newIndex is returned.
    // hashOf(index, hash&) gives a stored index's hash for rehashing; it
    // returns false for an index whose record no longer exists, which drops it.
    template <class Equal, class HashOf>
    int32_t enter(uint64_t hash, int32_t newIndex, bool weld, Equal&& equal, HashOf&& hashOf)
    {
        if ((myCount + 1) * 2 > mySlots.size()) rehash(mySlots.empty() ? 16 : mySlots.size() * 2, hashOf);
        for (size_t i = hash & myMask;; i = (i + 1) & myMask) {
            int32_t stored = mySlots[i];
            if (stored == kEmpty) {
                mySlots[i] = newIndex;
                ++myCount;
                return newIndex;
            }
            if (equal(stored)) {
                if (weld) return stored;
                mySlots[i] = newIndex;
                return newIndex;
            }
        }
    }

private:
    template <class HashOf>
    void rehash(size_t newSize, HashOf&& hashOf)
    {
        std::vector<int32_t> old;
        old.swap(mySlots);
        mySlots.assign(newSize, kEmpty);
        myMask = newSize - 1;
        myCount = 0;
        for (int32_t stored : old) {
            uint64_t h;
            if (stored == kEmpty || !hashOf(stored, h)) continue;
            size_t i = h & myMask;
            while (mySlots[i] != kEmpty) i = (i + 1) & myMask;
            mySlots[i] = stored;
            ++myCount;
        }
    }

    std::vector<int32_t> mySlots;
    size_t myMask = 0;
    size_t myCount = 0;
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
