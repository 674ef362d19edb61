/*
 * Decides whether an edge of the input mesh is sharp. A border edge with one triangle passes. An
 * edge with more triangles passes only when every other triangle's normal has |dot| at most 0.1
 * with the first triangle's normal.
 */
#include "reconstruction/FeatureEdgeFilter.h"

#include <cmath>

bool FeatureEdgeFilter::accept(int edge)
{
    if (edge < 0 || size_t(edge) >= myMesh.myEdges.size()) return false;
    const MeshEdgeTriangleList& triangles = myMesh.myEdges[size_t(edge)].triangles;
    if (triangles.empty()) return false;
    // One triangle means a border edge, which is accepted without any normal lookup.
    if (triangles.size() == 1) return true;
    auto normalOf = [&](int triangle, Vec3f& n) {
        if (triangle < 0 || size_t(triangle) >= myMesh.myTriangles.size()) return false;
        int index = myMesh.myTriangles[size_t(triangle)].normal;
        if (index < 0 || size_t(index) >= myMesh.myNormals.size()) return false;
        n = myMesh.myNormals[size_t(index)];
        return true;
    };
    Vec3f first;
    if (!normalOf(triangles[0], first)) return false;
    // Any index that names no triangle or no normal rejects the edge. For example, a dot of 0.2
    // with the first normal rejects the edge, while 0.05 lets it pass.
    for (size_t i = triangles.size() - 1; i >= 1; --i) {
        Vec3f n;
        if (!normalOf(triangles[i], n)) return false;
        if (std::fabs(n.dot(first)) > 0.1) return false;
    }
    return true;
}
