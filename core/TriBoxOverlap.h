#pragma once
// Separating-axis overlap test of a triangle and a closed axis-aligned box
// (Akenine-Moller). A box is its centre and half size; points on its faces
// belong to it, so touching counts as overlap.

#include "core/Vec.h"

// True when the closed box and the triangle share a point.
bool triBoxOverlap(const Vec3d& centre, const Vec3d& halfSize, const Vec3d& vert0, const Vec3d& vert1,
                   const Vec3d& vert2);

// Single-precision form: rows of triangle are the corners. Returns 1 on overlap, 0 otherwise.
int triBoxOverlap(const float centre[3], const float halfSize[3], const float triangle[3][3]);

// True when the plane through point (relative to the box centre) with the given
// normal meets the box of half size halfSize centred at the origin.
bool planeBoxOverlap(const Vec3d& normal, const Vec3d& point, const Vec3d& halfSize);

// Single-precision form for the plane normal . x + d = 0. Returns 1 or 0.
int planeBoxOverlap(const float normal[3], float d, const float halfSize[3]);
