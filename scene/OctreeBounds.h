#pragma once
// Outward rounding of double bounds to float, for the pruning boxes of the octrees.

#include <cmath>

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
