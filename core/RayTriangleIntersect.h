#pragma once
// Two-sided Moller-Trumbore test of a whole line against a triangle.

#include "core/Vec.h"

// True when the line through origin along direction meets the triangle (edges
// and corners included, both faces, t unrestricted in sign). On a hit *t is the
// line parameter of the meeting point and *u, *v are the weights of vert1 and
// vert2 (vert0 gets 1 - u - v). On a miss *t is untouched and *u, *v are
// unspecified. A line parallel to the plane or a degenerate triangle misses.
bool rayTriangleIntersect(const Vec3d& origin, const Vec3d& direction, const Vec3d& vert0, const Vec3d& vert1,
                          const Vec3d& vert2, double* t, double* u, double* v);
