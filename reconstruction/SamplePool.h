#pragma once
// The growable array of doubles behind the cell store's sample blocks. It
// grows in place through realloc: a large block is remapped rather than
// copied, so growing never holds the old and the new array at once (a
// std::vector would, doubling the pool's share of the peak memory).

#include <cstddef>
#include <algorithm>
#include <cstdlib>
#include <utility>

class SamplePool {
public:
    SamplePool() = default;
    SamplePool(const SamplePool&) = delete;
    SamplePool& operator=(const SamplePool&) = delete;
    ~SamplePool() { std::free(myData); }

    double* data() { return myData; }
    const double* data() const { return myData; }
    size_t size() const { return mySize; }
    size_t capacity() const { return myCapacity; }
    bool empty() const { return mySize == 0; }
    double& operator[](size_t i) { return myData[i]; }
    double operator[](size_t i) const { return myData[i]; }

    // False (nothing changed) when the memory cannot be had.
    bool reserve(size_t capacity)
    {
        if (capacity <= myCapacity) return true;
        void* grown = std::realloc(myData, capacity * sizeof(double));
        if (!grown) return false;
        myData = static_cast<double*>(grown);
        myCapacity = capacity;
        return true;
    }
    // Grows by half at least; new elements take `value`.
    bool resize(size_t size, double value)
    {
        if (size > myCapacity && !reserve(std::max(size, myCapacity + myCapacity / 2))) return false;
        for (size_t i = mySize; i < size; ++i) myData[i] = value;
        mySize = size;
        return true;
    }
    // Frees the storage: size and capacity 0.
    void release()
    {
        std::free(std::exchange(myData, nullptr));
        mySize = myCapacity = 0;
    }

private:
    double* myData = nullptr;
    size_t mySize = 0;
    size_t myCapacity = 0;
};
