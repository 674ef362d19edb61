#pragma once
// Fixed-size blocks for the cell octree's nodes, branches and leaves, carved
// from 1 MiB chunks: a store holds millions of these small records, and the
// general heap would add a header and rounding to each (about a fifth of the
// octree's memory). Freed blocks are reused; the chunks go back to the heap
// when the last block of the size is freed.

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

template <size_t BlockSize>
class CellRecordPool {
public:
    static_assert(BlockSize >= sizeof(void*) && BlockSize % 8 == 0);

    static void* allocate(size_t size)
    {
        if (size != BlockSize) return ::operator new(size);
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.freeList) {
            if (s.chunkUsed == kBlocksPerChunk || s.chunks.empty()) {
                void* chunk = std::malloc(kBlocksPerChunk * BlockSize);
                if (!chunk) throw std::bad_alloc();
                s.chunks.push_back(static_cast<char*>(chunk));
                s.chunkUsed = 0;
            }
            ++s.live;
            return s.chunks.back() + BlockSize * s.chunkUsed++;
        }
        void* block = s.freeList;
        s.freeList = *static_cast<void**>(block);
        ++s.live;
        return block;
    }

    static void release(void* block, size_t size)
    {
        if (!block) return;
        if (size != BlockSize) {
            ::operator delete(block);
            return;
        }
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        *static_cast<void**>(block) = s.freeList;
        s.freeList = block;
        if (--s.live == 0) {
            for (char* chunk : s.chunks) std::free(chunk);
            std::vector<char*>().swap(s.chunks);
            s.freeList = nullptr;
            s.chunkUsed = 0;
        }
    }

private:
    static constexpr size_t kBlocksPerChunk = (size_t(1) << 20) / BlockSize;

    struct State {
        std::mutex mutex;
        std::vector<char*> chunks;
        size_t chunkUsed = 0;  // blocks handed out of the last chunk
        void* freeList = nullptr;
        size_t live = 0;
    };
    // Never destroyed: stores held by process-wide objects release their
    // records during exit, after function-local statics are gone.
    static State& state()
    {
        static State* s = new State;
        return *s;
    }
};

// Gives a class its blocks from the pool of its size. Under the address
// sanitizer the records stay on the general heap, where it watches them.
#if defined(__SANITIZE_ADDRESS__)
#define CELL_RECORD_POOLED(Type)
#else
#define CELL_RECORD_POOLED(Type)                                                                                       \
    static void* operator new(size_t size)                                                                             \
    {                                                                                                                  \
        static_assert(alignof(Type) <= 8);                                                                             \
        return CellRecordPool<sizeof(Type)>::allocate(size);                                                           \
    }                                                                                                                  \
    static void operator delete(void* block, size_t size) { CellRecordPool<sizeof(Type)>::release(block, size); }
#endif
