#include "core/CompactMeshWinding.h"

#include <utility>

#include "core/CompactMesh.h"

void repairTriangleWinding(CompactMesh& mesh)
{
    const size_t numVertices = mesh.myVertices.size();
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
        if (!(c.squaredLength() > 0)) continue;
        c.normalize();
        if (c.dot(n) > 0) {
            std::swap(t.vertices[1], t.vertices[2]);
            std::swap(t.texCoords[1], t.texCoords[2]);
        }
    }
}
