#pragma once
// The coordinate list a shape reads, as the library picks it, for the shape
// checks.

#include <cmath>
#include <cstdint>

#include <Inventor/SbVec3f.h>
#include <Inventor/SbVec4f.h>
#include <Inventor/elements/SoCoordinateElement.h>

struct ShapeCoordinates {
    int64_t count = 0;
    const SbVec3f* points3 = nullptr;
    const SbVec4f* points4 = nullptr;

    // A homogeneous point of weight 0 has no place in space; the library
    // would divide by it.
    bool finiteAt(int64_t i) const
    {
        if (points3) {
            const SbVec3f& p = points3[i];
            return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
        }
        const SbVec4f& h = points4[i];
        if (!(h[3] != 0.0f)) return false;
        const float inverse = 1.0f / h[3];
        return std::isfinite(h[0] * inverse) && std::isfinite(h[1] * inverse) && std::isfinite(h[2] * inverse);
    }
};

// The coordinates in force in the traversal state.
inline ShapeCoordinates stateCoordinates(SoState* state)
{
    ShapeCoordinates c;
    const SoCoordinateElement* element = SoCoordinateElement::getInstance(state);
    c.count = element->getNum();
    if (c.count <= 0) {
        c.count = 0;
        return c;
    }
    if (element->is3D())
        c.points3 = element->getArrayPtr3();
    else
        c.points4 = element->getArrayPtr4();
    if (!c.points3 && !c.points4) c.count = 0;
    return c;
}
