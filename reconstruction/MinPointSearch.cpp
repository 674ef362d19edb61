/*
 * Finds the point of a box that minimises an error sum by searching a lattice that shrinks level
 * by level. Each level samples the box, keeps the point with the least error and hands it to
 * nextLevel, which narrows the box around it until the level count runs out or the error is small
 * enough. searchMinPoint sends the five-per-axis plane-error case to a kernel that gets its
 * lattice from latticeAxis and decodes its winner. Every other case, including the feature-edge
 * errors, goes through the generic latticeSearch.
 */
#include "reconstruction/MinPointSearch.h"

#include "core/PointSegmentDistance.h"
#include "reconstruction/LatticeLevelSums.h"

namespace {

// The largest finite double: the starting best error, so any smaller finite error is kept.
constexpr double kLargestDouble = 1.7976931348623157e308;
constexpr double kStopError = 5 * kDoubleEpsilon;
constexpr double kShrink = 0.55;

// Shrinks the box around the best point of a level; false when the search ends.
bool nextLevel(Vec3d& boxMin, Vec3d& boxSize, const Vec3d& best, double bestError, int& levels)
{
    // A NaN best error also ends the search, since the negated comparison is true for it.
    if (levels <= 1 || !(bestError > kStopError)) return false;
    Vec3d size(kShrink * boxSize.x, kShrink * boxSize.y, kShrink * boxSize.z);
    // Centres the new box on the best point but clamps it inside the old box; e.g. boxMin 0, size
    // 1, best 0.9 gives size 0.55, m = 0.625, top = 0.45, so the new box spans 0.45 to 1.0.
    for (int a = 0; a < 3; ++a) {
        double m = best[a] - size[a] / 2;
        if (m < boxMin[a]) m = boxMin[a];
        double top = boxMin[a] + boxSize[a] - size[a];
        if (m > top) m = top;
        boxMin[a] = m;
    }
    boxSize = size;
    --levels;
    return true;
}

// The lattice coordinates of one axis, each reached by adding the step.
void latticeAxis(double lo, double step, int count, double* out)
{
    // Coordinates are accumulated by repeated addition, as latticeSearch's loops do, so both
    // searches sample bit-identical points.
    double v = lo;
    for (int i = 0; i < count; ++i, v += step) out[i] = v;
}

template <class Error>
void latticeSearch(Vec3d boxMin, Vec3d boxSize, Vec3d& out, int count, int levels, const Error& error)
{
    for (;;) {
        double bestError = kLargestDouble;
        Vec3d best(0, 0, 0);
        // Points run from boxMin by steps of size/count, so the upper faces of the box are never
        // sampled.
        Vec3d step(boxSize.x / count, boxSize.y / count, boxSize.z / count);
        Vec3d p;
        p.z = boxMin.z;
        for (int iz = 0; iz < count; ++iz, p.z += step.z) {
            p.y = boxMin.y;
            for (int iy = 0; iy < count; ++iy, p.y += step.y) {
                p.x = boxMin.x;
                for (int ix = 0; ix < count; ++ix, p.x += step.x) {
                    double e = error(p);
                    // Strictly smaller only: on a tie the earlier point in z, y, x order stays. If
                    // no error falls below the starting value, best stays at the origin.
                    if (e < bestError) {
                        bestError = e;
                        best = p;
                    }
                }
            }
        }
        if (!nextLevel(boxMin, boxSize, best, bestError, levels)) {
            out = best;
            return;
        }
    }
}

// The plain search on qefError, arranged for speed with the very same
// arithmetic: the sums of a level come side by side from the lattice kernel,
// which picks the point the plain order (z, then y, then x) would keep.
void qefLatticeSearch5(Vec3d boxMin, Vec3d boxSize, const std::vector<Vec3d>& positions,
                       const std::vector<Vec3d>& normals, Vec3d& out, int levels)
{
    // Copies the samples into separate coordinate arrays for the kernel; the caller has checked
    // that the count fits kLatticeSamplesMax.
    LatticeSamples s;
    s.count = int(positions.size());
    for (int i = 0; i < s.count; ++i) {
        const Vec3d& p = positions[size_t(i)];
        const Vec3d& nv = normals[size_t(i)];
        s.px[i] = p.x; s.py[i] = p.y; s.pz[i] = p.z;
        s.nx[i] = nv.x; s.ny[i] = nv.y; s.nz[i] = nv.z;
    }
    const LatticeLevelBestFn levelBest = latticeLevelBest();
    for (;;) {
        Vec3d step(boxSize.x / 5, boxSize.y / 5, boxSize.z / 5);
        double xs[5], ys[5], zs[5];
        latticeAxis(boxMin.x, step.x, 5, xs);
        latticeAxis(boxMin.y, step.y, 5, ys);
        latticeAxis(boxMin.z, step.z, 5, zs);
        double bestError;
        const int k = levelBest(s, xs, ys, zs, &bestError);
        Vec3d best(0, 0, 0);
        // The kernel's index is ix + 5*iy + 25*iz; e.g. 37 gives x index 2, y index (37/5)%5 = 2,
        // z index 1. A negative index leaves best at the origin.
        if (k >= 0) best = {xs[k % 5], ys[(k / 5) % 5], zs[k / 25]};
        if (!nextLevel(boxMin, boxSize, best, bestError, levels)) {
            out = best;
            return;
        }
    }
}

}  // namespace

double qefError(const std::vector<Vec3d>& positions, const Vec3d& x, const std::vector<Vec3d>& normals)
{
    double sum = 0;
    // Sums from the last sample to the first; floating-point sums depend on order, so the fast
    // kernel's result must follow the same order. Needs at least as many normals as positions.
    for (size_t i = positions.size(); i-- > 0;) {
        const Vec3d& p = positions[i];
        const Vec3d& n = normals[i];
        double d = (x.x - p.x) * n.x + (x.y - p.y) * n.y + (x.z - p.z) * n.z;
        sum += d * d;
    }
    return sum;
}

double segmentError(const std::vector<FeatureSegment>& segments, const Vec3d& x)
{
    double sum = 0;
    for (size_t i = segments.size(); i-- > 0;) sum += pointSegmentDistance2(segments[i].start, x, segments[i].end);
    return sum;
}

bool searchMinPoint(const Vec3d& boxMin, const Vec3d& boxSize, const std::vector<Vec3d>& positions,
                    const std::vector<Vec3d>& normals, Vec3d& out, int count, int levels)
{
    // The fast path only for five points per axis, a sample count that fits the kernel, and enough
    // normals; everything else goes to the generic search. Either way the result is true.
    if (count == 5 && positions.size() <= size_t(kLatticeSamplesMax) && normals.size() >= positions.size())
        qefLatticeSearch5(boxMin, boxSize, positions, normals, out, levels);
    else
        latticeSearch(boxMin, boxSize, out, count, levels,
                      [&](const Vec3d& p) { return qefError(positions, p, normals); });
    return true;
}

bool searchMinPointWithEdges(const Vec3d& boxMin, const Vec3d& boxSize, const std::vector<Vec3d>& positions,
                             const std::vector<Vec3d>& normals, const std::vector<FeatureSegment>& segments,
                             Vec3d& out, int count, int levels)
{
    // With zero segments the weight does not matter, since segmentError is then 0.
    const double weight = segments.size() <= 2 ? 1000.0 : 10.0;
    latticeSearch(boxMin, boxSize, out, count, levels, [&](const Vec3d& p) {
        return qefError(positions, p, normals) + weight * segmentError(segments, p);
    });
    return true;
}

bool searchMinPointOnEdges(const Vec3d& boxMin, const Vec3d& boxSize, const std::vector<FeatureSegment>& segments,
                           Vec3d& out, int count, int levels)
{
    latticeSearch(boxMin, boxSize, out, count, levels, [&](const Vec3d& p) { return segmentError(segments, p); });
    return true;
}
