#pragma once
// The collapse loop jumps across the whole mesh copy, so with 4 KiB pages
// nearly every record access is a TLB miss as well as a cache miss. Asking
// the kernel to back the large arrays with huge pages removes most of the
// page walks. Only the page size changes, never the contents; where the
// system does not offer huge pages nothing happens.

#include <cstddef>
#include <vector>

#include "core/Mesh.h"

// The whole huge pages inside [data, data + bytes). Pages in use are copied
// into huge pages now unless untouchedOnly promises that none is in use yet.
void adviseHugePages(const void* data, size_t bytes, bool untouchedOnly = false);

// Storage for `count` items, advised before it is first written, so that it
// is faulted in as huge pages and never copied.
template <class T>
void reserveHugePages(std::vector<T>& array, size_t count)
{
    if (array.capacity() >= count) return;
    std::vector<T>().swap(array);
    array.reserve(count);
    adviseHugePages(array.data(), array.capacity() * sizeof(T), true);
}

template <class T>
void adviseHugePages(const std::vector<T>& array)
{
    adviseHugePages(array.data(), array.capacity() * sizeof(T));
}

// The record arrays and the span of the incidence lists.
void adviseHugePages(const Mesh& mesh);
