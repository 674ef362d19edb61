#pragma once
// Scenes with chosen boxes for viewer tests, without reading a file.

#include "pipeline/MorvendixScene.h"
#include "viewer/Trackball.h"

namespace view_test {

// A scene measured as the box [origin, origin + size] (model and scene box alike).
inline RefPointer<MorvendixScene> boxScene(double ox, double oy, double oz, double sx, double sy, double sz)
{
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    const double origin[3] = {ox, oy, oz}, size[3] = {sx, sy, sz};
    for (int i = 0; i < 3; ++i) {
        scene->mySceneOrigin[i] = scene->myModelOrigin[i] = origin[i];
        scene->mySceneSize[i] = scene->myModelSize[i] = size[i];
    }
    return scene;
}

// Every test starts from the state of a fresh process.
inline void resetTrackball()
{
    trackballState() = TrackballState();
}

}  // namespace view_test

#include "core/CompactMesh.h"

namespace view_test {

// The cube [-h, h]^3 with outward normals and counter-clockwise corners seen
// from outside; each face is split along the diagonal from its first corner.
inline RefPointer<CompactMesh> cubeMesh(float h = 1)
{
    RefPointer<CompactMesh> mesh = new CompactMesh;
    for (int i = 0; i < 8; ++i) mesh->myVertices.emplace_back(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h);
    struct Face {
        int corners[4];
        Vec3f normal;
    };
    const Face faces[6] = {{{4, 5, 7, 6}, {0, 0, 1}},  {{0, 2, 3, 1}, {0, 0, -1}}, {{1, 3, 7, 5}, {1, 0, 0}},
                           {{0, 4, 6, 2}, {-1, 0, 0}}, {{2, 6, 7, 3}, {0, 1, 0}},  {{0, 1, 5, 4}, {0, -1, 0}}};
    for (const Face& f : faces) {
        const int32_t normal = int32_t(mesh->myNormals.size());
        mesh->myNormals.push_back(f.normal);
        mesh->myTriangles.emplace_back(f.corners[0], f.corners[1], f.corners[2], normal);
        mesh->myTriangles.emplace_back(f.corners[0], f.corners[2], f.corners[3], normal);
    }
    return mesh;
}

// One triangle with the given corners and normal.
inline RefPointer<CompactMesh> triangleMesh(const Vec3f& a, const Vec3f& b, const Vec3f& c, const Vec3f& normal)
{
    RefPointer<CompactMesh> mesh = new CompactMesh;
    mesh->myVertices = {a, b, c};
    mesh->myNormals = {normal};
    mesh->myTriangles.emplace_back(0, 1, 2, 0);
    return mesh;
}

}  // namespace view_test
