// Phase 2 of the reconstruction: one vertex per cell near the surface, the
// point of the cell that fits the samples on its twelve edges best.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/OrderedParallel.h"
#include "core/TraceStream.h"
#include "reconstruction/DualContourOctreeTool.h"
#include "reconstruction/FeatureEdgeFilter.h"
#include "reconstruction/MinPointSearch.h"

namespace {

// The cells whose edges are the twelve edges of cell (x, y, z), with the
// axes each contributes (mask bits 0-1 X, 2-3 Y, 4-5 Z).
struct EdgeSource {
    int dx, dy, dz, mask;
};
constexpr EdgeSource kEdgeSources[7] = {
    {0, 0, 0, 63}, {1, 0, 0, 60}, {0, 1, 0, 51}, {1, 1, 0, 48}, {0, 0, 1, 15}, {1, 0, 1, 12}, {0, 1, 1, 3},
};

Vec3d clampIntoCell(const Vec3d& p, const Vec3d& cellMin, const Vec3d& cellSize)
{
    return {clamp(p.x, cellMin.x, cellMin.x + cellSize.x), clamp(p.y, cellMin.y, cellMin.y + cellSize.y),
            clamp(p.z, cellMin.z, cellMin.z + cellSize.z)};
}

// The nearest floats at or below and at or above a double.
float floatAtMost(double v)
{
    const float f = float(v);
    return double(f) > v ? std::nextafter(f, -INFINITY) : f;
}
float floatAtLeast(double v)
{
    const float f = float(v);
    return double(f) < v ? std::nextafter(f, INFINITY) : f;
}

struct PlacedVertex {
    int x;
    Vec3d vertex;
    CellOctreeLeaf* leaf;  // the stored cell's leaf, null for a cell that is not stored
};

struct NewCell {
    int x, y, z;
    Vec3d vertex;
    int index;
};

}  // namespace

bool DualContourOctreeTool::collectHermiteData(int x, int y, int z, int edgeMask, std::vector<Vec3d>& positions,
                                               std::vector<Vec3d>& normals) const
{
    if (x >= myResolution || y >= myResolution || z >= myResolution || x < 0 || y < 0 || z < 0) return false;
    return collectLeafSamples(myNodeStore->leafAt(x, y, z), edgeMask, positions, normals);
}

bool DualContourOctreeTool::collectLeafSamples(const CellOctreeLeaf* leaf, int edgeMask, std::vector<Vec3d>& positions,
                                               std::vector<Vec3d>& normals) const
{
    if (!leaf) return false;
    bool any = false;
    for (int a = 0; a < 3; ++a)
        if (((edgeMask >> (2 * a)) & 3) && axisSampleCount(leaf->flags, a) != 0) any = true;
    if (!any) return false;
    // The samples straight from the cell's block (what readCellParts would
    // expand): slot 2a lies after the present slots before it.
    if (leaf->poolOffset < 0) return true;
    const double* block = myNodeStore->myPool.data() + leaf->poolOffset;
    int before = 0;
    for (int slot = 0; slot < 6; ++slot) {
        if (!cellSlotPresent(leaf->flags, slot)) continue;
        int a = slot >> 1;
        if ((slot & 1) == 0 && ((edgeMask >> (2 * a)) & 1) && ((leaf->flags >> (2 * a)) & 1)) {
            const double* sample = block + before * DualContourNodeStore::kDoublesPerSample;
            positions.push_back({sample[0], sample[1], sample[2]});
            normals.push_back({sample[3], sample[4], sample[5]});
        }
        ++before;
    }
    return true;
}

bool DualContourOctreeTool::collectFeatureEdges(const Vec3d& cellMin, const Vec3d& cellSize,
                                                std::vector<FeatureSegment>& segments) const
{
    segments.clear();
    if (!myEdgeFinder || !myInputMesh) return false;
    std::vector<MeshEdge*> candidates;
    candidates.reserve(100);
    // Rounded outwards: an edge that touches the cell is found whichever way
    // the cell's corners round to floats.
    const Vec3d far = cellMin + cellSize;
    float box[6];
    for (int a = 0; a < 3; ++a) {
        box[a] = floatAtMost(std::min(cellMin[a], far[a]));
        box[3 + a] = floatAtLeast(std::max(cellMin[a], far[a]));
    }
    FeatureEdgeFilter filter(*myInputMesh);
    myEdgeFinder->findEdges(box, &candidates, &filter);
    if (candidates.empty()) return false;
    const std::vector<MeshVertex>& vertices = myInputMesh->myVertices;
    for (size_t i = candidates.size(); i-- > 0;) {
        const MeshEdge& e = *candidates[i];
        int a = e.vertices[0], b = e.vertices[1];
        if (a < 0 || b < 0 || size_t(a) >= vertices.size() || size_t(b) >= vertices.size()) continue;
        segments.push_back({Vec3d(vertices[size_t(a)].position), Vec3d(vertices[size_t(b)].position)});
    }
    return !segments.empty();
}

bool DualContourOctreeTool::computeMinPoint(const Vec3d& cellMin, const std::vector<Vec3d>& positions,
                                            const std::vector<Vec3d>& normals, Vec3d& vertex) const
{
    if (positions.size() < 3) return false;
    if (myPrecision < 1) {
        vertex = {cellMin.x + 0.5 * myCellSize.x, cellMin.y + 0.5 * myCellSize.y, cellMin.z + 0.5 * myCellSize.z};
        return true;
    }
    Vec3d out(0, 0, 0);
    std::vector<FeatureSegment> segments;
    if (myQuality == 1 && collectFeatureEdges(cellMin, myCellSize, segments))
        searchMinPointWithEdges(cellMin, myCellSize, positions, normals, segments, out, 5, myPrecision);
    else
        searchMinPoint(cellMin, myCellSize, positions, normals, out, 5, myPrecision);
    vertex = clampIntoCell(out, cellMin, myCellSize);
    return true;
}

bool DualContourOctreeTool::computeEdgeMinPoint(const Vec3d& cellMin, Vec3d& vertex) const
{
    std::vector<FeatureSegment> segments;
    if (!collectFeatureEdges(cellMin, myCellSize, segments)) return false;
    Vec3d out(0, 0, 0);
    searchMinPointOnEdges(cellMin, myCellSize, segments, out, 5, myPrecision);
    vertex = clampIntoCell(out, cellMin, myCellSize);
    return true;
}

namespace {

using RowBits = DualContourOctreeTool::RowBits;

// A cell can only get a vertex when one of the seven cells holding its edges
// has a sample, so the candidates are the cells at or one below a sampled
// cell on every axis; every other cell of the near grid gathers nothing.
RowBits vertexCandidates(const RowBits& sampled)
{
    const int r = sampled.resolution;
    RowBits candidates;
    candidates.reset(r);
    for (int z = 0; z < r; ++z)
        for (int y = 0; y < r; ++y)
            sampled.forEachInRow(y, z, [&](int x) {
                for (int dz = 0; dz < 2; ++dz)
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx)
                            if (x >= dx && y >= dy && z >= dz) candidates.set(x - dx, y - dy, z - dz);
            });
    return candidates;
}

size_t setBitCount(const std::vector<uint64_t>& words)
{
    size_t count = 0;
    for (uint64_t w : words) count += size_t(__builtin_popcountll(w));
    return count;
}

// What a worker keeps between cells: its sample buffers and the leaves of
// its previous walk.
struct alignas(64) VertexWorker {  // a cache line of its own per worker
    std::vector<Vec3d> positions, normals;
    std::unique_ptr<CellLeafFinder> leaves;
};

// One work item is a run of rows: handing single rows between threads costs
// more than many of them take. The consumer still goes row by row.
constexpr int kVertexRowsPerItem = 8;
struct alignas(64) RowVertices {
    std::vector<PlacedVertex> vertices;
    std::vector<uint32_t> rowEnds;  // end of each row's vertices in `vertices`
};

// The vertices of the candidate cells of row (y, z) near the surface.
void placeRowVertices(const DualContourOctreeTool& tool, const RowBits& candidates, VertexWorker& worker, int y,
                      int z, std::vector<PlacedVertex>& out)
{
    const int r = tool.myResolution;
    candidates.forEachInRow(y, z, [&](int x) {
        if (!tool.myNodeStore->myNearGrid.get(x, y, z)) return;
        Vec3d cellMin(tool.myOrigin.x + x * tool.myCellSize.x, tool.myOrigin.y + y * tool.myCellSize.y,
                      tool.myOrigin.z + z * tool.myCellSize.z);
        worker.positions.clear();
        worker.normals.clear();
        // collectHermiteData of the seven cells, their leaves found from the last walk.
        for (const EdgeSource& s : kEdgeSources) {
            const int cx = x + s.dx, cy = y + s.dy, cz = z + s.dz;
            if (cx >= r || cy >= r || cz >= r) continue;
            tool.collectLeafSamples(worker.leaves->find(cx, cy, cz), s.mask, worker.positions, worker.normals);
        }
        Vec3d vertex;
        bool placed = tool.computeMinPoint(cellMin, worker.positions, worker.normals, vertex);
        if (!placed && !worker.positions.empty()) placed = tool.computeEdgeMinPoint(cellMin, vertex);
        if (placed) out.push_back({x, vertex, worker.leaves->find(x, y, z)});
    });
}

// Mesh vertices for the placed vertices of row (y, z), in cell order; a
// stored cell gets its vertex at once, a cell not stored yet waits in
// newCells.
void addRowVertices(MeshCreator& creator, const PlacedVertex* first, const PlacedVertex* last, int y, int z,
                    std::vector<NewCell>& newCells)
{
    for (const PlacedVertex* v = first; v != last; ++v) {
        int index = creator.addVertex(v->vertex.toFloat(), false);
        if (v->leaf) {
            v->leaf->vertex = v->vertex;
            v->leaf->flags |= kCellHasVertexFlag;
            v->leaf->vertexIndex = index;
        } else {
            newCells.push_back({v->x, y, z, v->vertex, index});
        }
    }
}

void storeNewCells(DualContourNodeStore& store, std::vector<NewCell>& newCells)
{
    for (const NewCell& c : newCells) {
        DualContourCell cell;
        cell.vertex = c.vertex;
        cell.hasVertex = true;
        cell.vertexIndex = c.index;
        store.accessCell(c.x, c.y, c.z, cell, true);
    }
    newCells.clear();
}

}  // namespace

bool DualContourOctreeTool::computeMinPoints()
{
    if (myProgressCallback) myProgressCallback->progress(0, std::string("Computing MinPoints..."));
    trace("DualContour::Computing minPoints...");
    const int r = myResolution;
    if (mySampledCells.resolution != r) mySampledCells.reset(r);
    myVerticesFromThisRun = false;
    const bool startsWithoutVertices = myMesh->myVertices.empty();

    // Cells become stored during this phase only without samples.
    const RowBits candidates = vertexCandidates(mySampledCells);
    // Room for a vertex per candidate up front: growing the array would copy
    // it while both copies are resident. Pages not filled stay unused.
    const size_t candidateCount = setBitCount(candidates.words);
    if (myMesh->myVertices.capacity() < candidateCount) myMesh->myVertices.reserve(candidateCount);
    // About one vertex per sampled cell: the builder's table is sized once
    // instead of being rebuilt at every doubling (an empty table only).
    myMeshCreator->myVertexMap.reserve(setBitCount(mySampledCells.words));

    const int threads = threadCount();
    std::vector<VertexWorker> workers(size_t(std::max(threads, 1)));
    for (VertexWorker& w : workers) {
        w.positions.reserve(100);
        w.normals.reserve(100);
        w.leaves = std::make_unique<CellLeafFinder>(*myNodeStore);
    }
    std::vector<RowVertices> slots(size_t(std::max(64, 8 * threads)));

    // Cells that become stored here change the octree and the bit grids that
    // the workers read, so they are stored in cell order at the end of each
    // chunk of slabs, while no worker runs; no later cell of the phase
    // depends on them (they hold no samples).
    std::vector<NewCell> newCells;
    const int slabsPerChunk = std::max(1, (r + 7) / 8);
    for (int z0 = 0; z0 < r; z0 += slabsPerChunk) {
        const int z1 = std::min(r, z0 + slabsPerChunk);
        const int64_t rows = int64_t(z1 - z0) * r;
        bool goOn = runOrdered(
            threads, (rows + kVertexRowsPerItem - 1) / kVertexRowsPerItem, slots,
            [&](int64_t item, int worker, RowVertices& slot) {
                slot.vertices.clear();
                slot.rowEnds.clear();
                for (int64_t rowItem = item * kVertexRowsPerItem;
                     rowItem < std::min(rows, (item + 1) * kVertexRowsPerItem); ++rowItem) {
                    const int z = z0 + int(rowItem / r), y = int(rowItem % r);
                    placeRowVertices(*this, candidates, workers[size_t(worker)], y, z, slot.vertices);
                    slot.rowEnds.push_back(uint32_t(slot.vertices.size()));
                }
            },
            [&](int64_t item, RowVertices& slot) {
                size_t first = 0;
                for (size_t k = 0; k < slot.rowEnds.size(); ++k) {
                    const int64_t rowItem = item * kVertexRowsPerItem + int64_t(k);
                    const int z = z0 + int(rowItem / r), y = int(rowItem % r);
                    addRowVertices(*myMeshCreator, slot.vertices.data() + first,
                                   slot.vertices.data() + slot.rowEnds[k], y, z, newCells);
                    first = slot.rowEnds[k];
                    if (!checkRowProgress(y, z)) return false;
                }
                return true;
            });
        storeNewCells(*myNodeStore, newCells);
        if (!goOn) return false;
    }
    myVerticesFromThisRun = startsWithoutVertices;
    myVerticesAssigned = myMesh->myVertices.size();
    return true;
}
