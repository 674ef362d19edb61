#pragma once
// One trace line of the reconstruction (calling thread only: the trace
// stream is not shared between threads).

#include "core/TraceStream.h"

inline void reconstructionTrace(const char* text)
{
    (*TraceStream::instance() << tevString(text)).endl();
}
