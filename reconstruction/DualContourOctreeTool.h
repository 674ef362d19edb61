#pragma once
// Surface reconstruction by dual contouring on a regular cubic grid:
//   1. the model scan: rays along the grid lines through the cell corners in
//      +X, +Y and +Z; every crossing of the surface with a cell edge becomes
//      a Hermite sample (position, face normal, colour) of its cell;
//   2. vertex placement: every cell near the surface gets the point that fits
//      the samples on its twelve edges best (a shrinking lattice search);
//   3. contour creation: every sampled cell edge gives a quad between the
//      vertices of the four cells around it.
// The phases run on several threads where the result stays exactly that of
// the plain sequential order: the store is written, mesh indices assigned
// and the mesh builder fed in that order, on the calling thread, which also
// makes every progress report.

#include <cstdint>
#include <vector>

#include "core/Mesh.h"
#include "core/MeshCreator.h"
#include "core/RefPointer.h"
#include "core/Vec.h"
#include "reconstruction/DualContourNodeStore.h"
#include "reconstruction/MinPointSearch.h"
#include "reconstruction/OctreeTool.h"
#include "reconstruction/SceneRayCaster.h"
#include "reconstruction/SetBits.h"
#include "scene/OctreeEdgeFinder.h"
#include "scene/ProgressCallback.h"
#include "scene/SceneTriangleOctree.h"

class DualContourOctreeTool : public OctreeTool {
public:
    // The grid sizes the store supports (2^32 voxels at most).
    static constexpr int kMinResolution = 2;
    static constexpr int kMaxResolution = 1024;

    DualContourOctreeTool(Mesh* inputMesh, OctreeEdgeFinder* edgeFinder);
    ~DualContourOctreeTool() override;

    // Runs the three phases; false when cancelled or when the grid or the
    // scene cannot be reconstructed (with a trace line).
    bool createVoxelVolume(SceneTriangleOctree* octree, ProgressCallback* callback) override;
    bool freeData() override;
    // Lays the grid and sets up the cell store; std::bad_alloc when the
    // store's memory cannot be had (the store is then empty).
    virtual void setup(int resolution, const Vec3d& origin, const Vec3d& extent, int quality, int precision);

    RefPointer<Mesh> getMesh() const { return myMesh; }
    RefPointer<DualContourNodeStore> getNodeStore() const { return myNodeStore; }

    void worldToGrid(const Vec3f& in, Vec3f& out) const;
    void gridToWorld(const Vec3f& in, Vec3f& out) const;

    // Threads for the phases; 0 (the default) uses every hardware thread,
    // 1 runs everything on the calling thread. The result does not depend on it.
    void setThreadCount(int threads) { myThreadCount = threads; }
    int threadCount() const;
    // false: the contour goes through the builder's welding tables even
    // where the grid finds the edges (the plain reference feed; the mesh is
    // the same either way).
    void setGridEdgeWelding(bool on) { myGridEdgeWelding = on; }

    bool checkProgress(float fraction);
    // The reports of a phase that goes row by row, after row y of slab z:
    // one after every third row and one after the slab's last row. False
    // when one is refused.
    bool checkRowProgress(int y, int z);

    // Phase 1.
    bool scanModel(SceneTriangleOctree* octree);
    // One ray of phase 1 along grid axis `axis`, starting on the grid line
    // with the given origin; always true.
    bool scanRay(SceneTriangleOctree* octree, const Vec3d& origin, const Vec3d& direction, int axis);
    // The origin of the scan's ray `ray` of row `row` along `axis`.
    Vec3d rayOrigin(int axis, int row, int ray) const;

    // Phase 2.
    bool computeMinPoints();
    bool collectHermiteData(int x, int y, int z, int edgeMask, std::vector<Vec3d>& positions,
                            std::vector<Vec3d>& normals) const;
    // collectHermiteData's part after the leaf lookup (null: not stored).
    bool collectLeafSamples(const CellOctreeLeaf* leaf, int edgeMask, std::vector<Vec3d>& positions,
                            std::vector<Vec3d>& normals) const;
    bool computeMinPoint(const Vec3d& cellMin, const std::vector<Vec3d>& positions,
                         const std::vector<Vec3d>& normals, Vec3d& vertex) const;
    bool computeEdgeMinPoint(const Vec3d& cellMin, Vec3d& vertex) const;
    bool collectFeatureEdges(const Vec3d& cellMin, const Vec3d& cellSize,
                             std::vector<FeatureSegment>& segments) const;

    // Phase 3.
    bool createContour();
    bool addEdge(const DualContourCell& cell, int axis, const DualContourCell& a, const DualContourCell& b,
                 const DualContourCell& c, const DualContourCell& d);
    void addTriangle(MeshCreator* creator, int i, int j, int k, const Vec3d& normal);

    RefPointer<SceneTriangleOctree> mySceneOctree;
    int32_t myResolution = 0;
    int32_t myPrecision = 7;
    int32_t myQuality = 0;
    RefPointer<DualContourNodeStore> myNodeStore;
    RefPointer<Mesh> myInputMesh;
    RefPointer<OctreeEdgeFinder> myEdgeFinder;
    RefPointer<Mesh> myMesh;
    RefPointer<MeshCreator> myMeshCreator;
    Vec3d myOrigin{0, 0, 0};
    Vec3d myExtent{0, 0, 0};
    Vec3d myCellSize{0, 0, 0};
    Vec3d myAxisDirections[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    RefPointer<ProgressCallback> myProgressCallback;
    bool myCancelled = false;

    int myThreadCount = 0;
    bool myGridEdgeWelding = true;
    // Set by a vertex phase that started on a mesh without vertices: every
    // vertex of the mesh is then the one vertex of one cell. With the grid
    // welding, the builder's tables hold nothing after the contour.
    bool myVerticesFromThisRun = false;
    size_t myVerticesAssigned = 0;

    // Cells holding samples after the scan, one bit per cell in z, y, x order
    // (x varies fastest), so that the later phases find the cells of a row
    // without sweeping the whole grid.
    struct RowBits {
        int resolution = 0;
        int wordsPerRow = 0;
        std::vector<uint64_t> words;
        void reset(int r);
        void set(int x, int y, int z) { words[rowIndex(y, z) + (x >> 6)] |= uint64_t(1) << (x & 63); }
        bool get(int x, int y, int z) const { return (words[rowIndex(y, z) + (x >> 6)] >> (x & 63)) & 1; }
        size_t rowIndex(int y, int z) const { return (size_t(z) * resolution + y) * wordsPerRow; }
        // visit(x) for every set cell of row (y, z), in ascending x.
        template <class Visit>
        void forEachInRow(int y, int z, Visit&& visit) const
        {
            forEachSetBit(words.data() + rowIndex(y, z), wordsPerRow, visit);
        }
        void release() { std::vector<uint64_t>().swap(words); }
    };
    RowBits mySampledCells;
    int64_t mySampleCount = 0;  // samples stored by the scan

    // A winning crossing of one cell edge of a ray: the along-axis cell index
    // and the sample.
    struct EdgeSample {
        int cell;
        Vec3d point, normal;
        float color[4];
        double distance2;  // to the cell's minimum corner
    };
    // Phase 1 for one ray without touching the store: the surviving sample of
    // every cell edge the ray crosses, in the order the cells first appear
    // among the hits. hits and slotOfCell are the caller's reusable buffers.
    void collectRaySamples(const SceneTriangleOctree& octree, int axis, int row, int ray, const Vec3d& origin,
                           const Vec3d& direction, std::vector<ScanHit>& hits, std::vector<int>& slotOfCell,
                           std::vector<EdgeSample>& out) const;
    // The same for hits already cast.
    void samplesFromHits(const SceneTriangleOctree& octree, int axis, int row, int ray,
                         const std::vector<ScanHit>& hits, std::vector<int>& slotOfCell,
                         std::vector<EdgeSample>& out) const;
    // Writes the samples of one ray into the store (in the order of its hits).
    void storeRaySamples(int axis, int row, int ray, const std::vector<EdgeSample>& samples);

private:
    bool gridIsUsable() const;
    void cellCoordinates(int axis, int row, int ray, int along, int c[3]) const;
};
