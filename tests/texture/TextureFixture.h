#pragma once
// Small scenes for the bake: triangles with materials or inline textures in
// a scene octree, a reconstruction grid over them (only laid out, or fully
// reconstructed), output meshes, patch images and a progress recorder.

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/CompactMesh.h"
#include "core/CompactMeshCreator.h"
#include "core/CompactMeshWinding.h"
#include "core/Image.h"
#include "core/Mesh.h"
#include "core/MeshCreator.h"
#include "core/RefPointer.h"
#include "reconstruction/DualContourOctreeTool.h"
#include "scene/OctreeEdgeFinder.h"
#include "scene/ProgressCallback.h"
#include "scene/SceneTexture.h"
#include "scene/SceneTriangleOctree.h"

struct Rgba8 {
    uint8_t r, g, b, a;
    bool operator==(const Rgba8&) const = default;
};

// A w x h RGBA image; pixel(x, y) = colour(x, y).
template <class Colour>
RefPointer<Image> makeImage(int w, int h, Colour colour)
{
    RefPointer<Image> image = new Image;
    const int size[2] = {w, h};
    image->set(size, 4, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba8 c = colour(x, y);
            uint8_t* p = image->pixel(x, y);
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    return image;
}

inline Rgba8 texelOf(const Image& image, int x, int y)
{
    const uint8_t* p = image.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// Texel of the atlas under a point given by barycentric weights of a
// triangle, through its texture coordinates.
inline Rgba8 atlasTexelAt(const CompactMesh& mesh, const CompactTriangle& t, const Image& atlas, const float w[3])
{
    float u = 0, v = 0;
    for (int k = 0; k < 3; ++k) {
        const Vec2f c = mesh.myTexCoords[size_t(t.texCoords[k])];
        u += w[k] * c.u;
        v += w[k] * c.v;
    }
    return texelOf(atlas, int(std::floor(u * atlas.myWidth)), int(std::floor(v * atlas.myHeight)));
}

inline bool sameBytes(const Image* a, const Image* b)
{
    if (!a || !b) return a == b;
    return a->myWidth == b->myWidth && a->myHeight == b->myHeight && a->myComponents == b->myComponents &&
           std::memcmp(a->myData, b->myData, a->byteCount()) == 0;
}

inline SceneTriangle sceneTriangle(const Vec3d& a, const Vec3d& b, const Vec3d& c, int material = 0,
                                   TextureSource* texture = nullptr, const float st[6] = nullptr)
{
    SceneTriangle t;
    t.vertex0 = a, t.vertex1 = b, t.vertex2 = c;
    Vec3d n = (b - a).cross(c - a);
    n.normalize();
    t.normal = n;
    t.materialNumber = material;
    t.texture = texture;
    if (st) t.s0 = st[0], t.t0 = st[1], t.s1 = st[2], t.t1 = st[3], t.s2 = st[4], t.t2 = st[5];
    return t;
}

inline SceneMaterial diffuseMaterial(float r, float g, float b, float a = 1.0f)
{
    SceneMaterial m;
    m.diffuse[0] = r, m.diffuse[1] = g, m.diffuse[2] = b, m.diffuse[3] = a;
    return m;
}

// The scene stores of a loaded model, built from triangle records.
struct BakeScene {
    RefPointer<SceneTriangleOctree> octree = new SceneTriangleOctree;
    RefPointer<Mesh> mesh = new Mesh;
    RefPointer<OctreeEdgeFinder> finder;
    Vec3d boxMin{0, 0, 0}, boxSize{0, 0, 0};

    // materials: added first; a triangle's materialNumber is 1-based into them.
    BakeScene(const std::vector<SceneTriangle>& triangles, const std::vector<SceneMaterial>& materials = {})
    {
        for (const SceneMaterial& m : materials) octree->addMaterial(m);
        Vec3d lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
        for (const SceneTriangle& t : triangles)
            for (const Vec3d* p : {&t.vertex0, &t.vertex1, &t.vertex2})
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::fmin(lo[a], (*p)[a]);
                    hi[a] = std::fmax(hi[a], (*p)[a]);
                }
        boxMin = lo;
        boxSize = hi - lo;
        const double edge = std::fmax(boxSize.x, std::fmax(boxSize.y, boxSize.z));
        const double pad = edge * 0.01 + 1e-9;
        octree->myRoot.myOrigin = lo - Vec3d(pad, pad, pad);
        octree->myRoot.mySize = Vec3d(edge + 2 * pad, edge + 2 * pad, edge + 2 * pad);
        finder = new OctreeEdgeFinder(mesh.get());
        finder->setBounds(octree);
        MeshCreator creator(mesh.get());
        for (const SceneTriangle& t : triangles) {
            const int a = creator.addVertex(t.vertex0.toFloat(), true), b = creator.addVertex(t.vertex1.toFloat(), true),
                      c = creator.addVertex(t.vertex2.toFloat(), true);
            if (a != b && b != c && a != c) {
                const int ab = creator.addEdge(a, b, true), bc = creator.addEdge(b, c, true),
                          ac = creator.addEdge(a, c, true);
                const int tri = creator.addTriangle(a, b, c, creator.addNormal(t.normal.toFloat(), true), true);
                finder->insertTriangle(tri, a, b, c, ab, bc, ac);
            }
            octree->addTriangle(t);
        }
    }

    // The resample stage's grid: two cells of margin, `resolution` cells per axis.
    RefPointer<DualContourOctreeTool> grid(int resolution) const
    {
        RefPointer<DualContourOctreeTool> tool = new DualContourOctreeTool(mesh.get(), finder.get());
        const double l = std::fmax(boxSize.x, std::fmax(boxSize.y, boxSize.z));
        const double m = 2 * l / resolution;
        const double s = l + 2 * m;
        tool->setup(resolution, boxMin - Vec3d(m, m, m), Vec3d(s, s, s), 0, 7);
        return tool;
    }

    RefPointer<DualContourOctreeTool> reconstruct(int resolution) const
    {
        RefPointer<DualContourOctreeTool> tool = grid(resolution);
        tool->setThreadCount(1);
        tool->createVoxelVolume(octree.get(), nullptr);
        return tool;
    }
};

// The output mesh of a reconstruction, as the compact-mesh stage builds it.
inline RefPointer<CompactMesh> outputMeshOf(const DualContourOctreeTool& tool)
{
    RefPointer<CompactMesh> mesh = new CompactMesh;
    CompactMeshCreator creator(mesh.get());
    creator.convertFromMesh(*tool.getMesh());
    repairTriangleWinding(*mesh);
    return mesh;
}

// A compact mesh of the given world triangles, each with its face normal.
inline RefPointer<CompactMesh> compactMeshOf(const std::vector<std::array<Vec3f, 3>>& triangles)
{
    RefPointer<CompactMesh> mesh = new CompactMesh;
    CompactMeshCreator creator(mesh.get());
    for (const auto& t : triangles) {
        Vec3f n = (t[1] - t[0]).cross(t[2] - t[0]);
        n.normalize();
        creator.addTriangle(creator.addVertex(t[0], true), creator.addVertex(t[1], true),
                            creator.addVertex(t[2], true), n, false);
    }
    return mesh;
}

// A box of six faces, two triangles each, outward normals.
inline std::vector<std::array<Vec3d, 3>> boxTriangles(const Vec3d& lo, const Vec3d& hi)
{
    auto corner = [&](int i) { return Vec3d(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
    static const int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    std::vector<std::array<Vec3d, 3>> out;
    for (const auto& f : kFaces) {
        out.push_back({corner(f[0]), corner(f[1]), corner(f[2])});
        out.push_back({corner(f[0]), corner(f[2]), corner(f[3])});
    }
    return out;
}

// Records the reports of a bake and answers false from a chosen point on:
// the first fraction report after the phase message `cancelPhase`, and at or
// above `cancelFrom` (the packing reports lie above 1/3).
class BakeProgress : public ProgressCallback {
public:
    void start(const std::string& title) override { events.push_back("start " + title); }
    bool progress(float fraction, const std::string& message) override
    {
        events.push_back(message);
        phase = message;
        (void)fraction;
        return !cancelled;
    }
    bool progress(float fraction) override
    {
        fractions.push_back(fraction);
        if (!cancelPhase.empty() && phase == cancelPhase && fraction >= cancelFrom) cancelled = true;
        return !cancelled;
    }
    void finish() override { events.push_back("finish"); }

    std::string cancelPhase;
    float cancelFrom = 0;
    std::string phase;
    bool cancelled = false;
    std::vector<std::string> events;
    std::vector<float> fractions;
};
