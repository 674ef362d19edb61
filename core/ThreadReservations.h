#pragma once
// What the process reserves for every thread it runs, bounded once at start
// (in main, before any thread exists), so that the address space it needs
// does not grow with the machine's core count.
//
// Without a bound glibc gives each thread that allocates under contention an
// arena of its own (up to eight per core, each reserving 64 MB of address
// space), and every thread started without a stack size of its own reserves
// the process's stack limit (8 MB by default). The GL driver starts a
// renderer thread per core for every context, Qt a pool thread per core, this
// program a worker per core for large jobs: on 32 cores that is gigabytes
// before any work. Capped at a few arenas and at glibc's own default stack
// for unlimited stacks, the same threads need a fraction of that.

#include <cstddef>

// At most this many malloc arenas (the main one included), unless the
// environment sets MALLOC_ARENA_MAX itself.
constexpr int kMallocArenas = 4;

// The stack of a thread started without a size of its own; a smaller stack
// limit of the process stays.
constexpr size_t kDefaultThreadStackBytes = size_t(2) << 20;

// Applies both bounds; false when the system refused one (the process then
// runs with the system's defaults, as before).
bool limitPerThreadReservations();
