#include "reconstruction/GridPointCrossing.h"

#include <cmath>

namespace {

// The scan factor: a coordinate equal to that of grid point j gives cell j.
constexpr double kCellScale = 0.99999999999;

// A crossing on a grid point (within the scan factor's tolerance, on either
// side) is an end of two cell edges of its ray, and often lies on the border
// of its triangle too. Both questions are answered as if the model had moved
// a vanishing amount along kTieShift, so that the crossings of all three
// passes agree on which side of the point the surface passes: edge j above
// point j when the move takes the crossing up the ray, edge j - 1 below it
// otherwise; and a crossing on a triangle's border whose moved triangle
// passes beside the ray gives way to the neighbour's.
// Taking the edge above on every pass would move the surface by +x for the X
// rays and by +y for the Y rays: on a surface whose normal has components of
// both signs (a 45 degree slope through a row of grid points) those are
// opposite sides, the cells beside the slope each see only two of its
// crossings and get no vertex, and the slope is lost while its mirror image
// rebuilds. With every component positive the move keeps the edge above for
// every surface whose normal has no components of opposite signs (planes on
// grid planes among them); no plane a model is likely to hold contains it.
constexpr double kTieShift[3] = {1.0, 0.7548776662466927, 0.5698402909980532};
constexpr double kGridPointTolerance = 1.0 - kCellScale;

// Whether the ray still meets triangle t once the model has moved by a
// vanishing amount along kTieShift, for a crossing on the triangle's border
// (an open border, or an edge shared with a neighbour): relative to the
// triangle the crossing then moves by `drift`, which lies in its plane.
bool meetsShiftedTriangle(const SceneTriangle& t, const Vec3d& hit, const Vec3d& drift, double tolerance)
{
    const Vec3d corners[3] = {t.vertex0, t.vertex1, t.vertex2};
    const Vec3d n = (corners[1] - corners[0]).cross(corners[2] - corners[0]);
    const double area = n.length();
    if (!(area > 0)) return true;
    for (int k = 0; k < 3; ++k) {
        const Vec3d& p = corners[k];
        const Vec3d side = corners[(k + 1) % 3] - p;
        const double length = side.length();
        if (!(length > 0)) continue;
        // Signed distance from the side's line, positive inside.
        const double distance = side.cross(hit - p).dot(n) / (area * length);
        if (std::fabs(distance) <= tolerance && side.cross(drift).dot(n) < 0) return false;
    }
    return true;
}

}  // namespace

Vec3d scanNormal(const SceneTriangle& t)
{
    Vec3d n = (t.vertex1 - t.vertex0).cross(t.vertex2 - t.vertex0);
    double sq = n.squaredLength();
    if (sq > 0) {
        double len = std::sqrt(sq);
        if (len > kDoubleEpsilon)
            n = {n.x / len, n.y / len, n.z / len};
        else
            n = {0, 1, 0};
    }
    return n;
}

// The cell along the ray of a crossing of triangle t at `point`.
AlongCell alongCell(const Vec3d& point, const Vec3d& gridOrigin, double cellSize, const SceneTriangle& t, int axis,
                    int resolution)
{
    const double distance = point[axis] - gridOrigin[axis];
    int along = 0;
    const double q = distance / (cellSize * kCellScale);
    if (q >= resolution - 1)
        along = resolution - 1;
    else if (q > 0)
        along = int(q);
    const double cells = distance / cellSize, gridPoint = std::round(cells);
    if (gridPoint < 1 || gridPoint > resolution - 1 || std::fabs(cells - gridPoint) > gridPoint * kGridPointTolerance)
        return {along, false};
    const Vec3d n = scanNormal(t);
    if (n[axis] == 0) return {int(gridPoint), false};
    // The shift moves the crossing by (shift . n) / n[axis] along the ray.
    const Vec3d tieShift(kTieShift[0], kTieShift[1], kTieShift[2]);
    const double shift = n.dot(tieShift);
    Vec3d drift = tieShift * -1.0;
    drift[axis] += shift / n[axis];
    const bool below = shift != 0 && (shift > 0) != (n[axis] > 0);
    return {int(gridPoint) - (below ? 1 : 0), !meetsShiftedTriangle(t, point, drift, 1e-9 * cellSize)};
}

// Whether another crossing of the ray at hit h's point has a triangle that
// the ray still meets under the shift.
bool metByAnother(const std::vector<ScanHit>& hits, size_t h, const Vec3d& gridOrigin, double cellSize, int axis,
                  int resolution)
{
    for (size_t k = 0; k < hits.size(); ++k)
        if (k != h && std::fabs(hits[k].point[axis] - hits[h].point[axis]) <= 1e-9 * cellSize &&
            !alongCell(hits[k].point, gridOrigin, cellSize, *hits[k].triangle, axis, resolution).besideShifted)
            return true;
    return false;
}
