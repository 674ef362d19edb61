#pragma once
// Outward rounding of double bounds to float, for the pruning boxes of the octrees.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/Vec.h"

// Relative widening of every pruning box (about 1e-9 of the coordinates
// involved): far above the rounding of the exact tests, far below any feature.
inline constexpr double kPruneRelativePad = 1.0 / 1073741824.0;  // 2^-30

// std::fmin and std::fmax without the library call: the same answer for
// every pair (a NaN loses to a number) except which zero of two equal zeros
// comes back, and no comparison tells those apart.
template <class Real>
inline Real minOfPair(Real a, Real b)
{
    return (a < b || b != b) ? a : b;
}
template <class Real>
inline Real maxOfPair(Real a, Real b)
{
    return (a > b || b != b) ? a : b;
}

inline double maxAbsCoordinate(const Vec3d& p)
{
    return maxOfPair(std::fabs(p.x), maxOfPair(std::fabs(p.y), std::fabs(p.z)));
}

// The next float towards minus or plus infinity, as std::nextafter gives it,
// for every value but NaN (which the callers never step).
inline float floatStepDown(float f)
{
    if (f == 0.0f) return -std::numeric_limits<float>::denorm_min();
    if (f == -std::numeric_limits<float>::infinity()) return f;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits = f > 0.0f ? bits - 1 : bits + 1;
    std::memcpy(&f, &bits, sizeof bits);
    return f;
}
inline float floatStepUp(float f)
{
    if (f == 0.0f) return std::numeric_limits<float>::denorm_min();
    if (f == std::numeric_limits<float>::infinity()) return f;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits = f > 0.0f ? bits + 1 : bits - 1;
    std::memcpy(&f, &bits, sizeof bits);
    return f;
}

inline float floatBelow(double value)
{
    float f = float(value);
    if (double(f) > value) f = floatStepDown(f);
    return f;
}

inline float floatAbove(double value)
{
    float f = float(value);
    if (double(f) < value) f = floatStepUp(f);
    return f;
}

// Float box rounded outward; the layout of the octrees' pruning boxes.
struct PruneBox {
    float min[3];
    float max[3];
};

// Bounds over runs of a cell's stored items, in storing order: runs of
// kRunLength items and blocks of kBlockLength items, each with the union of
// its items' pruning boxes. A query skips whole blocks and runs; the items
// that remain are examined in their stored order, so no result changes.
class RunBounds {
public:
    static constexpr size_t kRunLength = 16;
    static constexpr size_t kBlockLength = 256;

    // Adds the box of the item with index `item` (0-based, in storing order).
    void add(size_t item, const PruneBox& box)
    {
        extend(&myRuns, item % kRunLength == 0, box);
        extend(&myBlocks, item % kBlockLength == 0, box);
    }

    // Calls visit(k) for every item k < count whose block and run pass
    // `passes`, in ascending order.
    template <class Passes, class Visit>
    void forEachCandidate(size_t count, Passes&& passes, Visit&& visit) const
    {
        for (size_t block = 0; block < count; block += kBlockLength) {
            if (!passes(myBlocks[block / kBlockLength])) continue;
            const size_t blockEnd = block + kBlockLength < count ? block + kBlockLength : count;
            for (size_t run = block; run < blockEnd; run += kRunLength) {
                if (!passes(myRuns[run / kRunLength])) continue;
                const size_t runEnd = run + kRunLength < blockEnd ? run + kRunLength : blockEnd;
                for (size_t k = run; k < runEnd; ++k) visit(k);
            }
        }
    }

private:
    static void extend(std::vector<PruneBox>* boxes, bool start, const PruneBox& box)
    {
        if (start) {
            boxes->push_back(box);
            return;
        }
        PruneBox& r = boxes->back();
        for (int a = 0; a < 3; ++a) {
            r.min[a] = minOfPair(r.min[a], box.min[a]);
            r.max[a] = maxOfPair(r.max[a], box.max[a]);
        }
    }

    std::vector<PruneBox> myRuns;
    std::vector<PruneBox> myBlocks;
};
