/*
 * Replaces the global operator new and delete so that every heap block passes through allocate or
 * release, which keep a running count of live bytes and a high-water mark in shared atomics; the
 * allocation functions read these, and resetPeak starts a new peak. Each block counts as its
 * malloc_usable_size, so a block adds and removes the same amount. The counting switch is read
 * once, from an environment variable, and holds for the whole run.
 */
#include "AllocationCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Updated with relaxed ordering from any thread; gPeak only rises, except when resetPeak lowers it
// to the live count.
std::atomic<size_t> gLive{0};
std::atomic<size_t> gPeak{0};
// MESH_BENCH_NO_ALLOC_COUNT=1 times without the counting overhead.
// Decided on first use, so that blocks made during static initialisation are
// counted (or not) the same way when they are freed.
bool counting()
{
    static const bool on = [] {
        const char* off = std::getenv("MESH_BENCH_NO_ALLOC_COUNT");
        return !(off && *off == '1');
    }();
    return on;
}

void* allocate(size_t size)
{
    // A request for 0 bytes asks malloc for 1, so new still returns a distinct non-null block.
    void* p = std::malloc(size ? size : 1);
    if (!p || !counting()) return p;
    size_t live = gLive.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    size_t peak = gPeak.load(std::memory_order_relaxed);
    // If another thread raised the peak first, compare_exchange_weak reloads peak and the loop
    // ends once peak is at least live; e.g. live 500 against a stored peak of 700 stores nothing.
    while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {}
    return p;
}

void release(void* p)
{
    if (!p) return;
    if (counting()) gLive.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

namespace allocation {

size_t liveBytes() { return gLive.load(); }
size_t peakBytes() { return gPeak.load(); }
// Callers take liveBytes as a base before resetting, so peakBytes minus that base is the rise
// during the phase that follows.
void resetPeak() { gPeak.store(gLive.load()); }

}  // namespace allocation

void* operator new(size_t size)
{
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }

void* operator new(size_t size, std::align_val_t alignment)
{
    const size_t align = size_t(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at alignment 64
    // becomes 128. These blocks are later freed by release through std::free.
    void* p = std::aligned_alloc(align, (size + align - 1) / align * align);
    if (!p) throw std::bad_alloc();
    if (counting()) {
        size_t live = gLive.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
        size_t peak = gPeak.load(std::memory_order_relaxed);
        while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {}
    }
    return p;
}
void* operator new[](size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }
