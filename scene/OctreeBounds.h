#pragma once
// Outward rounding of double bounds to float, for the pruning boxes of the octrees.

#include <cmath>
#include <cstddef>
#include <vector>

#include "core/Vec.h"

// Relative widening of every pruning box (about 1e-9 of the coordinates
// involved): far above the rounding of the exact tests, far below any feature.
inline constexpr double kPruneRelativePad = 1.0 / 1073741824.0;  // 2^-30

inline double maxAbsCoordinate(const Vec3d& p)
{
    return std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z)));
}

inline float floatBelow(double value)
{
    float f = float(value);
    if (double(f) > value) f = std::nextafter(f, -INFINITY);
    return f;
}

inline float floatAbove(double value)
{
    float f = float(value);
    if (double(f) < value) f = std::nextafter(f, INFINITY);
    return f;
}

// Stored items are grouped in runs of this many, in storing order, each run
// with the union of its items' pruning boxes: a query skips whole runs
// without changing the order in which the items that remain are examined.
inline constexpr size_t kPruneRunLength = 16;

// Float box rounded outward; the layout of the octrees' pruning boxes.
struct PruneBox {
    float min[3];
    float max[3];
};

// Adds box to the run bounds of the item with index `item` (0-based, in storing order).
inline void extendRun(std::vector<PruneBox>* runs, size_t item, const PruneBox& box)
{
    if (item % kPruneRunLength == 0) {
        runs->push_back(box);
        return;
    }
    PruneBox& r = runs->back();
    for (int a = 0; a < 3; ++a) {
        r.min[a] = std::fmin(r.min[a], box.min[a]);
        r.max[a] = std::fmax(r.max[a], box.max[a]);
    }
}
