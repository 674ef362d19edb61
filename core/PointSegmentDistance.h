#pragma once
// Squared distance from a point to a closed segment.

#include "core/Vec.h"

// Squared distance from point to the segment start-end; a segment whose ends
// coincide gives the squared distance to that point.
double pointSegmentDistance2(const Vec3d& start, const Vec3d& point, const Vec3d& end);
