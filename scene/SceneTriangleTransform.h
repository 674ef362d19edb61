#pragma once
// World-space positions of a delivered triangle, shared by the counting pass
// and the triangle feed so that both see exactly the same triangles.

#include <cmath>

#include <Inventor/SbLinear.h>
#include <Inventor/SoPrimitiveVertex.h>

// The three points under the model matrix, in single precision as the
// library computes them. False when any coordinate is not finite (the
// triangle is then left out of the boxes and the stores).
inline bool transformTrianglePoints(const SbMatrix& model, const SoPrimitiveVertex* v1, const SoPrimitiveVertex* v2,
                                    const SoPrimitiveVertex* v3, SbVec3f points[3])
{
    model.multVecMatrix(v1->getPoint(), points[0]);
    model.multVecMatrix(v2->getPoint(), points[1]);
    model.multVecMatrix(v3->getPoint(), points[2]);
    for (int i = 0; i < 3; ++i)
        for (int axis = 0; axis < 3; ++axis)
            if (!std::isfinite(points[i][axis])) return false;
    return true;
}

// Grows the box [boxMin, boxMax] by the three points, axis by axis.
inline void growTriangleBox(const SbVec3f points[3], double boxMin[3], double boxMax[3])
{
    for (int axis = 0; axis < 3; ++axis) {
        float lo = points[0][axis], hi = points[0][axis];
        for (int i = 1; i < 3; ++i) {
            if (points[i][axis] < lo) lo = points[i][axis];
            if (points[i][axis] > hi) hi = points[i][axis];
        }
        if (lo < boxMin[axis]) boxMin[axis] = lo;
        if (hi > boxMax[axis]) boxMax[axis] = hi;
    }
}
