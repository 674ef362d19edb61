#pragma once
// Spatial index of the loaded scene's triangles and owner of the scene's
// distinct materials. Filled once while loading, then only queried.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/RefPointer.h"
#include "core/Vec.h"
#include "scene/Octree.h"
#include "scene/OctreeBounds.h"
#include "scene/OctantWorkers.h"
#include "core/OrderedWorker.h"
#include "scene/SceneMaterial.h"
#include "scene/SceneTexture.h"
#include "scene/SceneTriangle.h"

// Bounds of one stored triangle, widened outward so that a test against them
// never rejects what the exact triangle test would accept.
using TriangleBounds = PruneBox;

// The triangle copies stored in one cell, in storing order. Each copy is
// the tree's one record of that triangle, reached through its index, so a
// triangle stored in several cells costs one record and an index per cell.
class StoredTriangles {
public:
    class const_iterator {
    public:
        using value_type = SceneTriangle;
        using reference = const SceneTriangle&;
        using pointer = const SceneTriangle*;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        const_iterator() = default;
        const_iterator(const std::vector<SceneTriangle>* records, const uint32_t* index)
            : myRecords(records), myIndex(index)
        {
        }
        reference operator*() const { return (*myRecords)[*myIndex]; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++()
        {
            ++myIndex;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++myIndex;
            return old;
        }
        bool operator==(const const_iterator& other) const { return myIndex == other.myIndex; }

    private:
        const std::vector<SceneTriangle>* myRecords = nullptr;
        const uint32_t* myIndex = nullptr;
    };

    size_t size() const { return myIndices.size(); }
    bool empty() const { return myIndices.empty(); }
    const SceneTriangle& operator[](size_t k) const { return (*myRecords)[myIndices[k]]; }
    const_iterator begin() const { return {myRecords, myIndices.data()}; }
    const_iterator end() const { return {myRecords, myIndices.data() + myIndices.size()}; }
    // Record index (in the tree's store) of the k-th stored copy.
    uint32_t recordIndex(size_t k) const { return myIndices[k]; }

private:
    friend class SceneTriangleOctree;
    friend struct TriangleStore;
    const std::vector<SceneTriangle>* myRecords = nullptr;
    std::vector<uint32_t> myIndices;
};

class SceneTriangleOctreeNode : public OctreeNode<SceneTriangleOctreeNode> {
public:
    RefPointer<SceneTriangleOctreeNode> createChild(int octant) override
    {
        return adoptChild(new SceneTriangleOctreeNode, octant);
    }

    StoredTriangles myTriangles;              // copies, in storing order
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

// One triangle on its way into the tree: its record, its corners and what
// the insertion needs of them, and the root's step for it.
struct TriangleInsertion {
    uint32_t record = 0;
    Vec3d corners[3];
    Box3d box;
    TriangleBounds bounds;
    bool shortcut = false;  // the inside-cell shortcut applies to these corners
    OctreeStep step;
};

// The triangle/cell overlap test and the storing of insertion procedure.
struct TriangleCellTest {
    const TriangleInsertion& insertion;
    bool operator()(const SceneTriangleOctreeNode* node, int octant) const;
};
struct TriangleStore {
    const TriangleInsertion& insertion;
    const std::vector<SceneTriangle>* records;
    const SceneTriangleOctreeNode* top;  // content bounds are widened below it (null: up to the root)
    void operator()(SceneTriangleOctreeNode* node) const;
};

class SceneTriangleOctree : public Octree<SceneTriangleOctreeNode> {
public:
    // Straddling triangles are pushed down to the cells of this depth.
    static constexpr int kMinStorageDepth = 4;

    SceneTriangleOctree() = default;

    // Inserts a copy. The owner sets myRoot's origin and size before the
    // first call. A triangle no cell accepts stays in the root.
    void addTriangle(const SceneTriangle& triangle);
    void addTriangle(SceneTriangle&& triangle);
    // Room for that many triangles, so that the record store is filled
    // without moving (the loader knows the count from its counting pass).
    void reserveTriangles(size_t count) { myRecords.reserve(count); }
    // The records of the added triangles, in adding order, taken out of a
    // tree that is not being filled; the tree is left without them.
    std::vector<SceneTriangle> takeRecords() { return std::move(myRecords); }

    // Between these two calls addTriangle only hands the triangle to a
    // background thread, which keeps the records and the root's lists and
    // hands the triangle on to the threads that fill the root's subtrees;
    // each takes the triangles in the order they were added, so the tree
    // comes out exactly as without them. Nothing may read the tree in
    // between; the end waits for the last insertion.
    void beginBackgroundInsertion();
    void endBackgroundInsertion();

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
    // through the root cell (closed cells: a line lying in a face shared by
    // two cells visits both): depth first, children in octant order before a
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

    // A triangle that straddles cells is stored in every cell of the storage
    // depth it meets: one that spans the root cell has up to 16 x 16 copies.
    // Over the scene the cells of that depth a triangle's box spans are
    // counted; a triangle that would take the count past this many a
    // triangle (and kCopySlack more) is stored once, in the root. Scenes of
    // small triangles (and a few large ones) come nowhere near it; many
    // faces spanning the scene (copies at one place) take memory as others do.
    static constexpr uint64_t kCopiesPerTriangle = 4;
    static constexpr uint64_t kCopySlack = uint64_t(1) << 20;

    // Number of stored triangle copies and of cells (for statistics and tests).
    size_t numStoredTriangles() const;
    // Triangles stored once in the root by the bound above.
    size_t numTrianglesKeptInRoot() const { return myKeptInRoot; }
    size_t numNodes() const;

    std::vector<SceneMaterial> myMaterials;

private:
    // True when the triangle goes to the root alone (the bound above); counts its copies otherwise.
    bool keepInRoot(const TriangleInsertion& insertion);
    TriangleInsertion prepareLastRecord() const;
    void insertLastRecord();
    void handOutLastRecord();

    // One record per added triangle, in adding order; the cells index it.
    std::vector<SceneTriangle> myRecords;
    uint64_t myCountedCopies = 0;  // over the triangles not kept in the root
    size_t myKeptInRoot = 0;
    // The handing thread feeds the subtree threads, so it is declared last
    // and goes first.
    std::unique_ptr<OctantWorkers<TriangleInsertion>> mySubtreeInserter;
    // Read by the adding thread at every triangle: on a cache line of its
    // own, apart from the members the handing thread writes as it goes.
    alignas(64) std::unique_ptr<OrderedWorker<SceneTriangle>> myInserter;
    // Buckets of material indices by coarse colour cells, so that addMaterial
    // examines only materials that can be equal.
    std::unordered_map<uint64_t, std::vector<int>> myMaterialBuckets;
};
