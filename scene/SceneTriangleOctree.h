#pragma once
// Spatial index of the loaded scene's triangles and owner of the scene's
// distinct materials. Filled once while loading, then only queried.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/RefPointer.h"
#include "core/Vec.h"
#include "scene/Octree.h"
#include "scene/OctreeBounds.h"
#include "scene/SceneMaterial.h"
#include "scene/SceneTexture.h"
#include "scene/SceneTriangle.h"

// Bounds of one stored triangle, widened outward so that a test against them
// never rejects what the exact triangle test would accept.
using TriangleBounds = PruneBox;

class SceneTriangleOctreeNode : public OctreeNode<SceneTriangleOctreeNode> {
public:
    RefPointer<SceneTriangleOctreeNode> createChild(int octant) override
    {
        return adoptChild(new SceneTriangleOctreeNode, octant);
    }

    std::vector<SceneTriangle> myTriangles;   // copies, in storing order
    std::vector<TriangleBounds> myBounds;     // one per stored triangle
    RunBounds myRunBounds;                    // over runs of stored triangles
};

// One intersection of castRay (also the best candidate of findNearest).
struct RayHit {
    const SceneTriangle* triangle = nullptr;  // inside the octree, not owned
    Vec3d point{0, 0, 0};                     // origin + t * direction
    RefPointer<TextureSource> texture;        // the triangle's texture, null when untextured
    double u = 0, v = 0;                      // texture coordinates at the point
    double squaredDistance = 0;               // from the ray's origin to point
};

class SceneTriangleOctree : public Octree<SceneTriangleOctreeNode> {
public:
    // Straddling triangles are pushed down to the cells of this depth.
    static constexpr int kMinStorageDepth = 4;

    SceneTriangleOctree() = default;

    // Inserts a copy. The owner sets myRoot's origin and size before the
    // first call. A triangle no cell accepts stays in the root.
    void addTriangle(const SceneTriangle& triangle);

    // Index (0-based) of the first stored material equal to this one
    // (SceneMaterial::equals); otherwise appends it and returns its index.
    int addMaterial(const SceneMaterial& material);
    int numMaterials() const { return int(myMaterials.size()); }
    // Valid until the next addMaterial; null for an index outside the list.
    SceneMaterial* getMaterial(int index)
    {
        return index >= 0 && size_t(index) < myMaterials.size() ? &myMaterials[size_t(index)] : nullptr;
    }
    const SceneMaterial* getMaterial(int index) const
    {
        return index >= 0 && size_t(index) < myMaterials.size() ? &myMaterials[size_t(index)] : nullptr;
    }

    // Appends a hit for every stored copy of a triangle that the whole line
    // origin + t * direction meets, in the cells along the forward half-line
    // through the root cell: depth first, children in octant order before a
    // cell's own triangles. Hits are unsorted, repeat once per stored copy and
    // may lie behind the origin. The vector is neither cleared nor sorted.
    void castRay(const Vec3d& origin, const Vec3d& direction, std::vector<RayHit>* hits) const;

    // The nearest triangle among those stored in the cells that the cube of
    // edge cubeEdge around point overlaps (ties go to the one examined last),
    // or null. On success every output is written (texture replaced, by null
    // for an untextured triangle; hitPoint is the query point itself).
    const SceneTriangle* findNearest(const Vec3d& point, float cubeEdge, RefPointer<TextureSource>& texture,
                                     double* u, double* v, double* squaredDistance, Vec3d* hitPoint,
                                     Vec3d* normal, int* materialNumber) const;

    // Number of stored triangle copies and of cells (for statistics and tests).
    size_t numStoredTriangles() const;
    size_t numNodes() const;

    std::vector<SceneMaterial> myMaterials;

private:
    // Buckets of material indices by coarse colour cells, so that addMaterial
    // examines only materials that can be equal.
    std::unordered_map<uint64_t, std::vector<int>> myMaterialBuckets;
};
