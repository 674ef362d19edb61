#pragma once
// Live and peak heap bytes of the process, counted by the replaced global
// operator new/delete (usable size of each block, as malloc hands it out).

#include <cstddef>

namespace allocation {

size_t liveBytes();
size_t peakBytes();
// Starts a new peak from the present live bytes.
void resetPeak();

}  // namespace allocation
