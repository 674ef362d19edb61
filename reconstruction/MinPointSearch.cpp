#include "reconstruction/MinPointSearch.h"

#include "core/PointSegmentDistance.h"
#include "reconstruction/DualContourOctreeTool.h"

namespace {

constexpr double kLargestDouble = 1.7976931348623157e308;
constexpr double kStopError = 5 * kDoubleEpsilon;
constexpr double kShrink = 0.55;

template <class Error>
void latticeSearch(Vec3d boxMin, Vec3d boxSize, Vec3d& out, int count, int levels, const Error& error)
{
    for (;;) {
        double bestError = kLargestDouble;
        Vec3d best(0, 0, 0);
        Vec3d step(boxSize.x / count, boxSize.y / count, boxSize.z / count);
        Vec3d p;
        p.z = boxMin.z;
        for (int iz = 0; iz < count; ++iz, p.z += step.z) {
            p.y = boxMin.y;
            for (int iy = 0; iy < count; ++iy, p.y += step.y) {
                p.x = boxMin.x;
                for (int ix = 0; ix < count; ++ix, p.x += step.x) {
                    double e = error(p);
                    if (e < bestError) {
                        bestError = e;
                        best = p;
                    }
                }
            }
        }
        if (levels <= 1 || !(bestError > kStopError)) {
            out = best;
            return;
        }
        Vec3d size(kShrink * boxSize.x, kShrink * boxSize.y, kShrink * boxSize.z);
        Vec3d lo;
        for (int a = 0; a < 3; ++a) {
            double m = best[a] - size[a] / 2;
            if (m < boxMin[a]) m = boxMin[a];
            double top = boxMin[a] + boxSize[a] - size[a];
            if (m > top) m = top;
            lo[a] = m;
        }
        boxMin = lo;
        boxSize = size;
        --levels;
    }
}

}  // namespace

double qefError(const std::vector<Vec3d>& positions, const Vec3d& x, const std::vector<Vec3d>& normals)
{
    double sum = 0;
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
    latticeSearch(boxMin, boxSize, out, count, levels,
                  [&](const Vec3d& p) { return qefError(positions, p, normals); });
    return true;
}

bool searchMinPointWithEdges(const Vec3d& boxMin, const Vec3d& boxSize, const std::vector<Vec3d>& positions,
                             const std::vector<Vec3d>& normals, const std::vector<FeatureSegment>& segments,
                             Vec3d& out, int count, int levels)
{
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
