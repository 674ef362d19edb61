#pragma once
// Memory that cannot be had anywhere in a processing stage, on its own
// thread or on one of its workers (which hand the exception back), arrives
// as std::bad_alloc. It ends the stage like any other failure: the partial
// results are released, one trace line names the stage, and the stage
// returns false, so that the shell shows a failed run and stays usable.

#include <new>

#include "core/TraceStream.h"

// body() -> bool is the stage; dropPartialResults() releases what it built
// (it must not allocate). outOfMemory is cleared on entry and set when the
// stage ended for lack of memory, so that callers can say so.
template <class Body, class Drop>
bool runStageUnlessOutOfMemory(const char* stage, bool& outOfMemory, Body&& body, Drop&& dropPartialResults)
{
    outOfMemory = false;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
        dropPartialResults();
        try {
            trace("MorvendixScene::", stage, "(): out of memory");
        } catch (const std::bad_alloc&) {
            // Not even the trace line could be had.
        }
        return false;
    }
}
