/*
 * Measures how far points lie from a reference triangle mesh. The constructor drops each triangle
 * into every cell of a uniform grid that its bounding box touches. distanceTo searches cubic
 * shells of cells outward from the point's cell, takes exact point-to-triangle distances, and
 * stops once no shell further out can beat the best so far. largestDistance samples each triangle
 * of a second mesh at its edge midpoints and centroid and returns the largest distance found.
 */
#include "SurfaceDistance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Squared distance from p to triangle abc (closest point by regions).
double squaredDistanceToTriangle(const Vec3d& p, const Vec3d& a, const Vec3d& b, const Vec3d& c)
{
    const Vec3d ab = b - a, ac = c - a, ap = p - a;
    const double d1 = ab.dot(ap), d2 = ac.dot(ap);
    // Both edge directions point away from p, so a itself is nearest.
    if (d1 <= 0 && d2 <= 0) return ap.squaredLength();
    const Vec3d bp = p - b;
    const double d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3) return bp.squaredLength();
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return (ap - ab * (d1 / (d1 - d3))).squaredLength();
    const Vec3d cp = p - c;
    const double d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6) return cp.squaredLength();
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return (ap - ac * (d2 / (d2 - d6))).squaredLength();
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return (bp - (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)))).squaredLength();
    // vb and vc divided by va + vb + vc are the barycentric weights of the projection onto the
    // plane.
    const double denominator = 1.0 / (va + vb + vc);
    const Vec3d closest = a + ab * (vb * denominator) + ac * (vc * denominator);
    return (p - closest).squaredLength();
}

}  // namespace

SurfaceDistance::SurfaceDistance(const std::vector<Vec3f>& positions, const std::vector<std::array<int, 3>>& triangles,
                                 double cell)
    : myPositions(positions), myTriangles(triangles), myCell(cell)
{
    // The bounding box covers only the vertices that the triangles use, not every position.
    Vec3d lo(DBL_MAX, DBL_MAX, DBL_MAX), hi(-DBL_MAX, -DBL_MAX, -DBL_MAX);
    for (const auto& t : triangles)
        for (int i : t)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], double(positions[i][k]));
                hi[k] = std::max(hi[k], double(positions[i][k]));
            }
    // With no triangles, no grid is built.
    if (triangles.empty()) return;
    myOrigin = lo;
    // ceil(extent / cell) + 1 cells, at least 1: extent 10 with cell 3 gives 4 + 1 = 5, so the far
    // edge at (10 - 0) / 3 = 3 lands on a valid index.
    for (int k = 0; k < 3; ++k) myCells[k] = std::max(1, int(std::ceil((hi[k] - lo[k]) / cell)) + 1);
    myBuckets.resize(size_t(myCells[0]) * myCells[1] * myCells[2]);
    for (int t = 0; t < int(triangles.size()); ++t) {
        int from[3], to[3];
        for (int k = 0; k < 3; ++k) {
            double a = DBL_MAX, b = -DBL_MAX;
            for (int i : triangles[t]) {
                a = std::min(a, double(positions[i][k]));
                b = std::max(b, double(positions[i][k]));
            }
            from[k] = std::clamp(int((a - lo[k]) / cell), 0, myCells[k] - 1);
            to[k] = std::clamp(int((b - lo[k]) / cell), 0, myCells[k] - 1);
        }
        for (int z = from[2]; z <= to[2]; ++z)
            for (int y = from[1]; y <= to[1]; ++y)
                for (int x = from[0]; x <= to[0]; ++x) myBuckets[cellIndex(x, y, z)].push_back(t);
    }
}

double SurfaceDistance::distanceTo(const Vec3d& p) const
{
    int centre[3];
    // How far p lies inside its own cell: every cell of ring r + 1 is at
    // least r cells plus this much away.
    double inside = DBL_MAX;
    for (int k = 0; k < 3; ++k) {
        // Points outside the grid clamp to a border cell; low may then be negative or larger than
        // a cell, and the max with 0 keeps inside from going negative.
        centre[k] = std::clamp(int((p[k] - myOrigin[k]) / myCell), 0, myCells[k] - 1);
        const double low = p[k] - (myOrigin[k] + centre[k] * myCell);
        // inside is p's distance to the nearest wall of its cell: cell 1 with p at 0.3 on one axis
        // gives 0.3.
        inside = std::min({inside, std::max(low, 0.0), std::max(myCell - low, 0.0)});
    }
    double best = DBL_MAX;
    // As many rings as the widest axis has cells reach every cell from any centre.
    const int rings = std::max({myCells[0], myCells[1], myCells[2]});
    for (int ring = 0; ring < rings; ++ring) {
        // Cells not yet searched lie at least (ring - 1) * cell + inside away: with cell 1, inside
        // 0.3 and best distance 1.2, ring 2 needs 1.3 and the search stops.
        if (ring > 0 && best < DBL_MAX && std::sqrt(best) <= (ring - 1) * myCell + inside) break;
        for (int z = centre[2] - ring; z <= centre[2] + ring; ++z)
            for (int y = centre[1] - ring; y <= centre[1] + ring; ++y) {
                const bool face = std::abs(z - centre[2]) == ring || std::abs(y - centre[1]) == ring;
                // Rows inside the shell touch it only at its two x ends, so the step 2 * ring
                // jumps from one end to the other.
                for (int x = centre[0] - ring; x <= centre[0] + ring; x += (face || ring == 0) ? 1 : 2 * ring) {
                    if (x < 0 || y < 0 || z < 0 || x >= myCells[0] || y >= myCells[1] || z >= myCells[2]) continue;
                    // A triangle held in several cells may be tested more than once, which leaves
                    // the minimum unchanged.
                    for (int t : myBuckets[cellIndex(x, y, z)]) {
                        const auto& tri = myTriangles[t];
                        best = std::min(best, squaredDistanceToTriangle(p, Vec3d(myPositions[tri[0]]),
                                                                        Vec3d(myPositions[tri[1]]),
                                                                        Vec3d(myPositions[tri[2]])));
                    }
                }
            }
    }
    return std::sqrt(best);
}

double SurfaceDistance::largestDistance(const std::vector<Vec3f>& positions,
                                        const std::vector<std::array<int, 3>>& triangles) const
{
    double largest = 0;
    for (const auto& t : triangles) {
        const Vec3d a(positions[t[0]]), b(positions[t[1]]), c(positions[t[2]]);
        // The corners are vertices of the reference itself (distance 0).
        for (const Vec3d& p : {(a + b) * 0.5, (b + c) * 0.5, (a + c) * 0.5, (a + b + c) * (1.0 / 3.0)})
            largest = std::max(largest, distanceTo(p));
    }
    return largest;
}
