#pragma once
// A list of ints that keeps up to N entries inside the object and takes a
// heap block only beyond them. The incidence lists of a mesh are short (two
// triangles an edge, about six edges a vertex), so nearly every record holds
// its list in place: a walk over the mesh reads the record and nothing else,
// and the mesh has no per-record heap blocks to allocate, copy and free.
//
// The interface is the part of std::vector<int> that the mesh code uses,
// with the same meaning; iterators are plain pointers and are invalidated
// as a vector's would be (growth moves the entries, erase and insert shift
// the later ones). Size and capacity are 32-bit; the heap pointer shares the
// inline storage, so the object is 8 + 4N bytes long. The pointer is always
// kept at an 8-byte aligned place of the inline storage (the first or the
// second entry, whichever is aligned where the object lies), so that leak
// checkers that scan memory for aligned pointers still see the block; with
// N = 2 there is no second choice and the object itself is 8-byte aligned.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <stdexcept>
#include <vector>

template <uint32_t N>
class alignas(N * sizeof(int) < sizeof(int) + sizeof(int*) ? alignof(int*) : alignof(int)) SmallIntList {
    static_assert(N * sizeof(int) >= sizeof(int*), "the heap pointer is kept in the inline storage");

public:
    using value_type = int;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = int&;
    using const_reference = const int&;
    using pointer = int*;
    using const_pointer = const int*;
    using iterator = int*;
    using const_iterator = const int*;
    using reverse_iterator = std::reverse_iterator<int*>;
    using const_reverse_iterator = std::reverse_iterator<const int*>;

    static constexpr uint32_t kInlineCapacity = N;

    SmallIntList() = default;
    SmallIntList(std::initializer_list<int> values) { assign(values.begin(), values.end()); }
    SmallIntList(const SmallIntList& other) { copyFrom(other); }
    SmallIntList(SmallIntList&& other) noexcept { takeFrom(other); }
    ~SmallIntList() { releaseBlock(); }

    SmallIntList& operator=(const SmallIntList& other)
    {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    SmallIntList& operator=(SmallIntList&& other) noexcept
    {
        if (this != &other) {
            releaseBlock();
            takeFrom(other);
        }
        return *this;
    }

    size_t size() const { return mySize; }
    bool empty() const { return mySize == 0; }
    size_t capacity() const { return myCapacity; }
    // True when the entries live in a heap block rather than in the object.
    bool onHeap() const { return myCapacity > N; }

    int* data() { return onHeap() ? block() : myInline; }
    const int* data() const { return onHeap() ? block() : myInline; }
    iterator begin() { return data(); }
    iterator end() { return data() + mySize; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + mySize; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    int& operator[](size_t i) { return data()[i]; }
    const int& operator[](size_t i) const { return data()[i]; }
    int& front() { return data()[0]; }
    const int& front() const { return data()[0]; }
    int& back() { return data()[mySize - 1]; }
    const int& back() const { return data()[mySize - 1]; }

    void reserve(size_t count)
    {
        if (count > myCapacity) moveToBlock(checkedSize(count));
    }

    void clear() { mySize = 0; }

    // New entries are 0.
    void resize(size_t count)
    {
        reserve(count);
        if (count > mySize) std::fill(data() + mySize, data() + count, 0);
        mySize = uint32_t(count);
    }

    void push_back(int value)
    {
        if (mySize == myCapacity) grow(size_t(mySize) + 1);
        data()[mySize++] = value;
    }

    void pop_back() { --mySize; }

    // Inserts before pos; gives the position of the new entry.
    iterator insert(const_iterator pos, int value)
    {
        const size_t at = size_t(pos - begin());
        if (mySize == myCapacity) grow(size_t(mySize) + 1);
        int* entries = data();
        std::memmove(entries + at + 1, entries + at, (mySize - at) * sizeof(int));
        entries[at] = value;
        ++mySize;
        return entries + at;
    }

    // Erases the entry at pos; gives the position of the one that followed.
    iterator erase(const_iterator pos) { return erase(pos, pos + 1); }

    iterator erase(const_iterator first, const_iterator last)
    {
        int* entries = data();
        const size_t from = size_t(first - entries), to = size_t(last - entries);
        std::memmove(entries + from, entries + to, (mySize - to) * sizeof(int));
        mySize -= uint32_t(to - from);
        return entries + from;
    }

    template <class Iterator>
    void assign(Iterator first, Iterator last)
    {
        const size_t count = size_t(std::distance(first, last));
        mySize = 0;
        reserve(count);
        std::copy(first, last, data());
        mySize = uint32_t(count);
    }

    friend bool operator==(const SmallIntList& a, const SmallIntList& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SmallIntList& a, const std::vector<int>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    static uint32_t checkedSize(size_t count)
    {
        if (count > UINT32_MAX) throw std::length_error("SmallIntList: more than 2^32 - 1 entries");
        return uint32_t(count);
    }

    // Where the heap pointer sits: the first aligned place of the inline storage.
    const int* pointerSlot() const
    {
        return myInline + (reinterpret_cast<uintptr_t>(myInline) % alignof(int*) == 0 ? 0 : 1);
    }
    int* block() const
    {
        int* p;
        std::memcpy(&p, pointerSlot(), sizeof p);
        return p;
    }
    void setBlock(int* p) { std::memcpy(const_cast<int*>(pointerSlot()), &p, sizeof p); }

    // Doubles, as a vector does, so that a run of push_back stays linear.
    void grow(size_t needed)
    {
        moveToBlock(checkedSize(std::max(needed, std::min(size_t(myCapacity) * 2, size_t(UINT32_MAX)))));
    }

    void moveToBlock(uint32_t newCapacity)
    {
        int* fresh = static_cast<int*>(::operator new(size_t(newCapacity) * sizeof(int)));
        if (mySize) std::memcpy(fresh, data(), size_t(mySize) * sizeof(int));
        releaseBlock();
        setBlock(fresh);
        myCapacity = newCapacity;
    }

    void releaseBlock()
    {
        if (onHeap()) ::operator delete(block());
        myCapacity = N;
    }

    void copyFrom(const SmallIntList& other)
    {
        if (!other.onHeap()) {
            std::memcpy(myInline, other.myInline, sizeof myInline);
        } else if (other.mySize <= N) {
            std::memcpy(myInline, other.block(), size_t(other.mySize) * sizeof(int));
        } else {
            int* fresh = static_cast<int*>(::operator new(size_t(other.mySize) * sizeof(int)));
            std::memcpy(fresh, other.block(), size_t(other.mySize) * sizeof(int));
            setBlock(fresh);
            myCapacity = other.mySize;
        }
        mySize = other.mySize;
    }

    // The other object may lie at another alignment: its block address moves
    // through block()/setBlock(), not as raw inline bytes.
    void takeFrom(SmallIntList& other)
    {
        if (other.onHeap())
            setBlock(other.block());
        else
            std::memcpy(myInline, other.myInline, sizeof myInline);
        mySize = other.mySize;
        myCapacity = other.myCapacity;
        other.mySize = 0;
        other.myCapacity = N;
    }

    uint32_t mySize = 0;
    uint32_t myCapacity = N;
    int myInline[N] = {};  // the entries, or the heap block's address when onHeap()
};
