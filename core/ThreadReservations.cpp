/*
 * Caps malloc arenas unless the environment already chose a count, then lowers the default thread
 * stack only when it exceeds the bound.
 */
#include "core/ThreadReservations.h"

#include <malloc.h>
#include <pthread.h>

#include <cstdlib>

bool limitPerThreadReservations()
{
    bool ok = true;
    const char* arenas = std::getenv("MALLOC_ARENA_MAX");
    if (!arenas || !*arenas) ok = mallopt(M_ARENA_MAX, kMallocArenas) == 1;

    pthread_attr_t attributes;
    // If the defaults can't be read, no stack change is tried and the result is false.
    if (pthread_getattr_default_np(&attributes) != 0) return false;
    size_t stack = 0;
    if (pthread_attr_getstacksize(&attributes, &stack) == 0 && stack > kDefaultThreadStackBytes)
        ok = pthread_attr_setstacksize(&attributes, kDefaultThreadStackBytes) == 0 &&
             pthread_setattr_default_np(&attributes) == 0 && ok;
    pthread_attr_destroy(&attributes);
    return ok;
}
