/*
 * Drives the reconstruction. setup sizes the cell grid from the resolution and box and prepares
 * the node store; createVoxelVolume then checks the grid and the scene and runs scanning, the
 * vertex computation and contouring in that order, stopping at the first step that returns false.
 * Progress reaches an optional callback, and once that callback refuses, checkProgress reports the
 * cancellation. freeData empties the store, the output mesh and the sampled-cell bits between
 * runs. World and grid space are mapped with one uniform scale taken from the largest extent.
 */
#include "reconstruction/DualContourOctreeTool.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <thread>

#include "core/TraceStream.h"
#include "scene/DebugLists.h"

DualContourOctreeTool::DualContourOctreeTool(Mesh* inputMesh, OctreeEdgeFinder* edgeFinder)
{
    trace("DualContourOctreeTool::DualContourOctreeTool()");
    myNodeStore = new DualContourNodeStore;
    myMesh = new Mesh;
    myMeshCreator = new MeshCreator(myMesh.get());
    myMeshCreator->reset(100000, 100000, 100000);
    myInputMesh = inputMesh;
    myEdgeFinder = edgeFinder;
}

DualContourOctreeTool::~DualContourOctreeTool()
{
    trace("DualContourOctreeTool::~DualContourOctreeTool()");
    // The qualified call runs this class's own freeData without virtual dispatch.
    DualContourOctreeTool::freeData();
    myProgressCallback = nullptr;
    // The creator holds a raw pointer to myMesh, so it is released before the mesh.
    myMeshCreator = nullptr;
    myMesh = nullptr;
    myEdgeFinder = nullptr;
    myInputMesh = nullptr;
    myNodeStore = nullptr;
    mySceneOctree = nullptr;
}

void DualContourOctreeTool::setup(int resolution, const Vec3d& origin, const Vec3d& extent, int quality,
                                  int precision)
{
    freeData();
    initData();
    myResolution = resolution;
    myQuality = quality;
    myPrecision = precision;
    myOrigin = origin;
    myExtent = extent;
    double inverse = 1.0 / resolution;
    // For example, extent (2, 1, 1) at resolution 4 gives cells of (0.5, 0.25, 0.25).
    myCellSize = {myExtent.x * inverse, myExtent.y * inverse, myExtent.z * inverse};
    // A grid the store cannot hold is refused here, before anything is
    // allocated; createVoxelVolume then reports it.
    if (resolution >= kMinResolution && resolution <= kMaxResolution && !myNodeStore->setup(myResolution))
        throw std::bad_alloc();
}

bool DualContourOctreeTool::freeData()
{
    trace("DualContourOctreeTool::freeData()");
    myNodeStore->freeData();
    myMesh->clear();
    // The new creator replaces the old one and works on the cleared mesh.
    myMeshCreator = new MeshCreator(myMesh.get());
    mySampledCells.release();
    myVerticesFromThisRun = false;
    myVerticesAssigned = 0;
    return true;
}

int DualContourOctreeTool::threadCount() const
{
    if (myThreadCount > 0) return myThreadCount;
    unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown, so one thread is used in that
    // case.
    return n > 0 ? int(n) : 1;
}

bool DualContourOctreeTool::checkProgress(float fraction)
{
    if (!myProgressCallback) return true;
    // A cancellation already recorded wins even when the callback accepts. finish runs only on the
    // refusal that first sets myCancelled.
    if (myProgressCallback->progress(fraction)) return !myCancelled;
    myCancelled = true;
    trace("DualContourOctreeTool::checkProgress(): CANCELLED");
    myProgressCallback->finish();
    return false;
}

bool DualContourOctreeTool::checkRowProgress(int y, int z)
{
    const float fraction = float(double(z) / myResolution);
    // Progress is reported on every third row and on the last row. At resolution 10, rows 0, 3, 6
    // and 9 report, and row 9 reports twice.
    if (y % 3 == 0 && !checkProgress(fraction)) return false;
    return y != myResolution - 1 || checkProgress(fraction);
}

bool DualContourOctreeTool::gridIsUsable() const
{
    if (myResolution < kMinResolution || myResolution > kMaxResolution) {
        trace("DualContourOctreeTool::createVoxelVolume(): resolution outside 2..1024");
        return false;
    }
    for (int a = 0; a < 3; ++a) {
        if (!(myCellSize[a] > 0) || !std::isfinite(myCellSize[a]) || !std::isfinite(myOrigin[a])) {
            trace("DualContourOctreeTool::createVoxelVolume(): empty or invalid grid box");
            return false;
        }
    }
    // After freeData, or after a setup that refused the resolution, mySize is 0, which catches a
    // store that was never sized for this grid.
    if (myNodeStore->mySize < myResolution) {
        trace("DualContourOctreeTool::createVoxelVolume(): no grid set up");
        return false;
    }
    if (!mySceneOctree || mySceneOctree->numStoredTriangles() == 0) {
        trace("DualContourOctreeTool::createVoxelVolume(): the scene has no triangles");
        return false;
    }
    return true;
}

bool DualContourOctreeTool::createVoxelVolume(SceneTriangleOctree* octree, ProgressCallback* callback)
{
    mySceneOctree = octree;
    myProgressCallback = callback;
    std::printf("DualContourOctreeTool::Create voxel volume with rays FROM OCTREE\n");
    std::fflush(stdout);
    if (!gridIsUsable()) return false;
    if (!scanModel(octree)) return false;
    if (!computeMinPoints()) return false;
    trace("\nDualContour::Simplify Octree...");
    if (!createContour()) return false;
    graphic::printListSizes();
    return true;
}

void DualContourOctreeTool::worldToGrid(const Vec3f& in, Vec3f& out) const
{
    // Every axis uses the largest extent, so grid cells are cubes here, unlike myCellSize. With
    // extent (2, 1, 1) and resolution 4, the scale is 2, and origin + (1, 0.5, 0.5) maps to (2, 1,
    // 1).
    double e = std::fmax(myExtent.x, std::fmax(myExtent.y, myExtent.z));
    double scale = myResolution / e;
    out = {float((in.x - myOrigin.x) * scale), float((in.y - myOrigin.y) * scale),
           float((in.z - myOrigin.z) * scale)};
}

void DualContourOctreeTool::gridToWorld(const Vec3f& in, Vec3f& out) const
{
    double e = std::fmax(myExtent.x, std::fmax(myExtent.y, myExtent.z));
    double scale = e / myResolution;
    out = {float(in.x * scale + myOrigin.x), float(in.y * scale + myOrigin.y), float(in.z * scale + myOrigin.z)};
}

void DualContourOctreeTool::RowBits::reset(int r)
{
    resolution = r;
    // Each row is rounded up to whole 64-bit words, so resolution 100 gives 2 words per row for
    // each of the 10,000 (y, z) rows, all zeroed.
    wordsPerRow = (r + 63) / 64;
    words.assign(size_t(r) * r * wordsPerRow, 0);
}
