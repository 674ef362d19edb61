#pragma once
// Memory that cannot be had anywhere in a processing stage, on its own
// thread or on one of its workers (which hand the exception back), arrives
// as std::bad_alloc. It ends the stage like any other failure: the partial
// results are released, one trace line names the stage, and the stage
// returns false, so that the shell shows a failed run and stays usable.

#include <new>

#include "core/TraceStream.h"

// body() -> bool is the stage; dropPartialResults() releases what it built
// (it must not allocate).
template <class Body, class Drop>
bool runStageUnlessOutOfMemory(const char* stage, Body&& body, Drop&& dropPartialResults)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        dropPartialResults();
        try {
            trace("MorvendixScene::", stage, "(): out of memory");
        } catch (const std::bad_alloc&) {
            // Not even the trace line could be had.
        }
        return false;
    }
}
