#include "core/CompactMeshWinding.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/CompactMesh.h"

namespace {

// Below this squared sine of the angle between the two sides, a cross
// product is rounding noise rather than a direction.
constexpr double kDegenerateSineSquared = 0x1p-40;

// True when c = b x a is a direction: not zero, and not tiny relative to the
// lengths of a and b. Products of floats are exact in double, so the test
// does not depend on the model's unit.
bool isDirection(const Vec3f& c, const Vec3f& a, const Vec3f& b)
{
    const double cc = double(c.x) * c.x + double(c.y) * c.y + double(c.z) * c.z;
    const double aa = double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z;
    const double bb = double(b.x) * b.x + double(b.y) * b.y + double(b.z) * b.z;
    return cc > kDegenerateSineSquared * aa * bb;
}

// Unit length whatever the length: where Vec3f::normalize applies the result
// is exactly its one, and a power-of-two scaling of v gives the same result.
void normalizeAnyLength(Vec3f& v)
{
    const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (!(largest > 0.0f) || !std::isfinite(largest)) return;
    if (largest < 0x1p-50f || largest > 0x1p50f) {
        int exponent = 0;
        std::frexp(largest, &exponent);
        v = Vec3f(std::ldexp(v.x, -exponent), std::ldexp(v.y, -exponent), std::ldexp(v.z, -exponent));
    }
    const float inverse = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    v = Vec3f(v.x * inverse, v.y * inverse, v.z * inverse);
}

}  // namespace

void repairTriangleWinding(CompactMesh& mesh)
{
    const size_t numVertices = mesh.myVertices.size();
    bool changed = false;
    for (CompactTriangle& t : mesh.myTriangles) {
        if (t.normal < 0 || size_t(t.normal) >= mesh.myNormals.size()) continue;
        const Vec3f& n = mesh.myNormals[size_t(t.normal)];
        if (!(n.squaredLength() > 0)) continue;
        bool inside = true;
        for (int32_t v : t.vertices)
            if (v < 0 || size_t(v) >= numVertices) inside = false;
        if (!inside) continue;
        const Vec3f& a0 = mesh.myVertices[size_t(t.vertices[0])];
        const Vec3f a = mesh.myVertices[size_t(t.vertices[1])] - a0;
        const Vec3f b = mesh.myVertices[size_t(t.vertices[2])] - a0;
        Vec3f c = b.cross(a);  // the negated face normal of the current order
        // A small model's sides give short cross products that are still
        // directions; only a degenerate triangle is left alone.
        if (!isDirection(c, a, b)) continue;
        normalizeAnyLength(c);
        if (c.dot(n) > 0) {
            std::swap(t.vertices[1], t.vertices[2]);
            std::swap(t.texCoords[1], t.texCoords[2]);
            changed = true;
        }
    }
    if (changed) ++mesh.myChangeCount;
}
