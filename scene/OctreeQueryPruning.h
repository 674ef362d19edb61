#pragma once
// Pruning tests of the scene triangle octree's queries, shared by the
// octree's own line and nearest-triangle queries and by the thread-safe
// copies of them in the reconstruction's scan and the texture bake.

#include <cmath>
#include <utility>

#include "core/Vec.h"
#include "scene/OctreeBounds.h"
#include "scene/SceneTriangleOctree.h"

// The whole line origin + t * direction against boxes, set up once per ray.
// Conservative: the boxes are widened by a pad relative to the ray origin.
class LineBoxTest {
public:
    LineBoxTest(const Vec3d& origin, const Vec3d& direction) : myOrigin(origin), myPad(padFor(origin))
    {
        for (int a = 0; a < 3; ++a) {
            myFlat[a] = direction[a] == 0.0;
            myInverse[a] = myFlat[a] ? 0.0 : 1.0 / direction[a];
        }
    }

    // The widening of the boxes for a line through origin.
    static double padFor(const Vec3d& origin) { return maxAbsCoordinate(origin) * kPruneRelativePad; }

    bool meets(const double lo[3], const double hi[3]) const
    {
        double tMin = -INFINITY, tMax = INFINITY;
        for (int a = 0; a < 3; ++a) {
            const double l = lo[a] - myPad, h = hi[a] + myPad;
            if (myFlat[a]) {
                if (myOrigin[a] < l || myOrigin[a] > h) return false;
                continue;
            }
            double t1 = (l - myOrigin[a]) * myInverse[a];
            double t2 = (h - myOrigin[a]) * myInverse[a];
            if (t1 > t2) std::swap(t1, t2);
            // Widen by the rounding of the two products.
            t1 -= std::fabs(t1) * 1e-12;
            t2 += std::fabs(t2) * 1e-12;
            if (t1 > tMin) tMin = t1;
            if (t2 < tMax) tMax = t2;
            if (tMin > tMax) return false;
        }
        return true;
    }

    bool meets(const TriangleBounds& b) const
    {
        const double lo[3] = {b.min[0], b.min[1], b.min[2]};
        const double hi[3] = {b.max[0], b.max[1], b.max[2]};
        return meets(lo, hi);
    }

    bool meetsContent(const SceneTriangleOctreeNode& n) const
    {
        const double lo[3] = {n.myContentMin.x, n.myContentMin.y, n.myContentMin.z};
        const double hi[3] = {n.myContentMax.x, n.myContentMax.y, n.myContentMax.z};
        return meets(lo, hi);
    }

private:
    Vec3d myOrigin;
    double myPad;
    bool myFlat[3];
    double myInverse[3];
};

// The cell test of the line query: the separating-axis test of the pruning
// segment against the closed cell, and, where the segment runs parallel to
// an axis, the same question asked without rounding on that axis. The plain
// test compares the rounded distance of the segment from the cell's centre
// with the half size, so a segment lying in the face shared by two cells can
// be rejected by both. On a parallel axis the segment's one coordinate is
// compared with the cell's faces directly, and the centre is moved onto the
// segment, which leaves exactly the tests of the other axes as they were. A
// cell either test accepts is visited: every cell the plain test visits still is.
class SegmentCellTest {
public:
    SegmentCellTest(const Vec3d& start, const Vec3d& end) : myStart(start), myEnd(end)
    {
        for (int a = 0; a < 3; ++a) {
            myParallel[a] = start[a] == end[a];
            myAnyParallel = myAnyParallel || myParallel[a];
        }
    }

    template <class Node>
    bool meets(const OctreeNode<Node>& cell) const
    {
        if (cell.intersectsSegment(myStart, myEnd)) return true;
        if (!myAnyParallel) return false;
        const Vec3d half = cell.mySize * 0.5;
        Vec3d centre = cell.myOrigin + half;
        for (int a = 0; a < 3; ++a) {
            if (!myParallel[a]) continue;
            if (myStart[a] < cell.myOrigin[a] || myStart[a] > cell.myOrigin[a] + cell.mySize[a]) return false;
            centre[a] = myStart[a];
        }
        return segmentBoxOverlap(centre, half, myStart, myEnd);
    }

private:
    Vec3d myStart;
    Vec3d myEnd;
    bool myParallel[3];
    bool myAnyParallel = false;
};

// Parameter interval [tEnter, tExit] of the forward half-line (t >= 0) inside
// the closed cell; false when the half-line misses it.
inline bool forwardHalfLineInCell(const Vec3d& origin, const Vec3d& direction, const Vec3d& lo, const Vec3d& size,
                           double* tExit)
{
    double tMin = 0.0, tMax = INFINITY;
    for (int a = 0; a < 3; ++a) {
        const double l = lo[a], h = lo[a] + size[a];
        if (direction[a] == 0.0) {
            if (origin[a] < l || origin[a] > h) return false;
            continue;
        }
        double t1 = (l - origin[a]) / direction[a];
        double t2 = (h - origin[a]) / direction[a];
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > tMin) tMin = t1;
        if (t2 < tMax) tMax = t2;
        if (tMin > tMax) return false;
    }
    *tExit = tMax;
    return true;
}

// Squared distances from p to the nearest and the farthest point of a box.
inline void boxDistances(const Vec3d& p, const double lo[3], const double hi[3], double* nearest, double* farthest)
{
    double n = 0, f = 0;
    for (int a = 0; a < 3; ++a) {
        const double below = lo[a] - p[a], above = p[a] - hi[a];
        const double gap = below > 0 ? below : (above > 0 ? above : 0.0);
        n += gap * gap;
        const double reach = std::fmax(std::fabs(p[a] - lo[a]), std::fabs(p[a] - hi[a]));
        f += reach * reach;
    }
    *nearest = n;
    *farthest = f;
}

// True when nothing inside the box can reach a computed squared distance of
// at most best; the margin covers the rounding of the distance computation.
inline bool cannotBeat(const Vec3d& p, const double lo[3], const double hi[3], double best)
{
    double nearest, farthest;
    boxDistances(p, lo, hi, &nearest, &farthest);
    return nearest - farthest * 1e-9 > best;
}
