#include "reconstruction/MinPointSearch.h"

#include "core/PointSegmentDistance.h"

namespace {

constexpr double kLargestDouble = 1.7976931348623157e308;
constexpr double kStopError = 5 * kDoubleEpsilon;
constexpr double kShrink = 0.55;

// Shrinks the box around the best point of a level; false when the search ends.
bool nextLevel(Vec3d& boxMin, Vec3d& boxSize, const Vec3d& best, double bestError, int& levels)
{
    if (levels <= 1 || !(bestError > kStopError)) return false;
    Vec3d size(kShrink * boxSize.x, kShrink * boxSize.y, kShrink * boxSize.z);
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
    double v = lo;
    for (int i = 0; i < count; ++i, v += step) out[i] = v;
}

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
        if (!nextLevel(boxMin, boxSize, best, bestError, levels)) {
            out = best;
            return;
        }
    }
}

// The plain search on qefError, arranged for speed with the very same
// arithmetic: a sample's term ((x - p.x) n.x + (y - p.y) n.y) + (z - p.z) n.z
// is formed from its x and y parts once per level (they do not depend on the
// lattice z), and the five x values of a row are summed side by side.
constexpr int kMaxSamples = 16;

void qefLatticeSearch5(Vec3d boxMin, Vec3d boxSize, const std::vector<Vec3d>& positions,
                       const std::vector<Vec3d>& normals, Vec3d& out, int levels)
{
    const int n = int(positions.size());
    double px[kMaxSamples], py[kMaxSamples], pz[kMaxSamples], nx[kMaxSamples], ny[kMaxSamples], nz[kMaxSamples];
    for (int i = 0; i < n; ++i) {
        px[i] = positions[size_t(i)].x; py[i] = positions[size_t(i)].y; pz[i] = positions[size_t(i)].z;
        nx[i] = normals[size_t(i)].x; ny[i] = normals[size_t(i)].y; nz[i] = normals[size_t(i)].z;
    }
    for (;;) {
        double bestError = kLargestDouble;
        Vec3d best(0, 0, 0);
        Vec3d step(boxSize.x / 5, boxSize.y / 5, boxSize.z / 5);
        double xs[5], ys[5], zs[5];
        latticeAxis(boxMin.x, step.x, 5, xs);
        latticeAxis(boxMin.y, step.y, 5, ys);
        latticeAxis(boxMin.z, step.z, 5, zs);
        // xy[iy][ix][i] = (xs[ix] - px) * nx + (ys[iy] - py) * ny; zt[iz][i] = (zs[iz] - pz) * nz.
        double xy[5][5][kMaxSamples], zt[5][kMaxSamples];
        for (int i = 0; i < n; ++i) {
            double xt[5];
            for (int ix = 0; ix < 5; ++ix) xt[ix] = (xs[ix] - px[i]) * nx[i];
            for (int iy = 0; iy < 5; ++iy) {
                const double yt = (ys[iy] - py[i]) * ny[i];
                for (int ix = 0; ix < 5; ++ix) xy[iy][ix][i] = xt[ix] + yt;
            }
            for (int iz = 0; iz < 5; ++iz) zt[iz][i] = (zs[iz] - pz[i]) * nz[i];
        }
        for (int iz = 0; iz < 5; ++iz) {
            const double* z = zt[iz];
            for (int iy = 0; iy < 5; ++iy) {
                const double* r0 = xy[iy][0];
                const double* r1 = xy[iy][1];
                const double* r2 = xy[iy][2];
                const double* r3 = xy[iy][3];
                const double* r4 = xy[iy][4];
                double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
                for (int i = n - 1; i >= 0; --i) {
                    const double d0 = r0[i] + z[i], d1 = r1[i] + z[i], d2 = r2[i] + z[i], d3 = r3[i] + z[i],
                                 d4 = r4[i] + z[i];
                    s0 += d0 * d0; s1 += d1 * d1; s2 += d2 * d2; s3 += d3 * d3; s4 += d4 * d4;
                }
                const double sums[5] = {s0, s1, s2, s3, s4};
                for (int ix = 0; ix < 5; ++ix) {
                    if (sums[ix] < bestError) {
                        bestError = sums[ix];
                        best = {xs[ix], ys[iy], zs[iz]};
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
    if (count == 5 && positions.size() <= size_t(kMaxSamples) && normals.size() >= positions.size())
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
