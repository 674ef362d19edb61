#pragma once
// The stateless geometric queries of the spatial indexes and the reconstruction.

#include "core/PointSegmentDistance.h"
#include "core/RayTriangleIntersect.h"
#include "core/TriBoxOverlap.h"
