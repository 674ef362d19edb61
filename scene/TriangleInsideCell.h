#pragma once
// A shortcut in front of the exact triangle/cell overlap test of insertion:
// a triangle whose bounds lie inside the closed cell with a clear margin
// overlaps it, and the double-precision separating-axis test says so too.
//
// Why the exact test cannot disagree: with every corner p (relative to the
// centre) inside the half size h by a margin m, each axis a gives
// |a.p| <= sum |a_i| (h_i - m) while the radius is sum |a_i| h_i, so no axis
// separates unless rounding eats (sum |a_i|) m. Rounding of the differences,
// products and sums costs a few units of 2^-53 of the magnitudes involved;
// the margin is 2^-40 of them. The plane test sums terms of one sign only, so
// it passes without any margin. Coordinates are kept within [2^-500, 2^500]
// (or 0) and half sizes at least 2^-400, so that nothing underflows into
// the margin and nothing overflows; anything else goes to the exact test.

#include <cmath>

#include "core/Vec.h"

namespace triangleinside {

inline constexpr double kTiny = 0x1p-500;
inline constexpr double kHuge = 0x1p500;
inline constexpr double kMarginFactor = 0x1p-40;

inline bool moderate(double x)
{
    const double a = std::fabs(x);
    return a == 0.0 || (a >= kTiny && a <= kHuge);
}

}  // namespace triangleinside

// True when every coordinate of the three corners lies in the range the
// shortcut accepts; computed once per triangle.
inline bool cornersInShortcutRange(const Vec3d& v0, const Vec3d& v1, const Vec3d& v2)
{
    using triangleinside::moderate;
    for (int a = 0; a < 3; ++a)
        if (!moderate(v0[a]) || !moderate(v1[a]) || !moderate(v2[a])) return false;
    return true;
}

// True when the bounds (lo, hi) of a triangle whose corners are in range lie
// inside the closed cell (centre, half size) with the margin; then the exact
// overlap test of that triangle and cell is true as well.
inline bool triangleSurelyInsideCell(const Vec3d& centre, const Vec3d& half, const Box3d& bounds)
{
    using namespace triangleinside;
    const double c[3] = {centre.x, centre.y, centre.z};
    const double h[3] = {half.x, half.y, half.z};
    double scale = 0;
    for (int a = 0; a < 3; ++a) {
        if (!moderate(c[a]) || !(h[a] >= 0x1p-400) || !(h[a] <= kHuge)) return false;
        const double reach = std::fabs(c[a]) + h[a];  // finite here
        if (reach > scale) scale = reach;
    }
    const double margin = scale * kMarginFactor;
    const double lo[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
    const double hi[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
    for (int a = 0; a < 3; ++a) {
        if (!(lo[a] - c[a] >= -h[a] + margin)) return false;
        if (!(hi[a] - c[a] <= h[a] - margin)) return false;
    }
    return true;
}
