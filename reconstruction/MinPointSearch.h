#pragma once
// The shrinking lattice search of the vertex placement and its error terms.
// Each level tries count^3 points of the box (never its upper faces), keeps
// the first point with the smallest error (z, then y, then x order) and
// shrinks the box to 0.55 of its size around it.

#include <vector>

#include "core/Vec.h"

// A feature edge of the input mesh: its two end points.
struct FeatureSegment {
    Vec3d start, end;
};

// Sum over the samples (last to first) of ((x - p) . n)^2.
double qefError(const std::vector<Vec3d>& positions, const Vec3d& x, const std::vector<Vec3d>& normals);
// Sum over the segments (last to first) of the squared distance from x.
double segmentError(const std::vector<FeatureSegment>& segments, const Vec3d& x);

bool searchMinPoint(const Vec3d& boxMin, const Vec3d& boxSize, const std::vector<Vec3d>& positions,
                    const std::vector<Vec3d>& normals, Vec3d& out, int count, int levels);
// qefError + w * segmentError, w = 1000 for one or two segments, else 10.
bool searchMinPointWithEdges(const Vec3d& boxMin, const Vec3d& boxSize, const std::vector<Vec3d>& positions,
                             const std::vector<Vec3d>& normals, const std::vector<FeatureSegment>& segments,
                             Vec3d& out, int count, int levels);
bool searchMinPointOnEdges(const Vec3d& boxMin, const Vec3d& boxSize, const std::vector<FeatureSegment>& segments,
                           Vec3d& out, int count, int levels);
