// Phase 3 of the reconstruction: one quad (two triangles) across every
// sampled cell edge, between the vertices of the four cells around it.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/OrderedParallel.h"
#include "core/OrderedWorker.h"
#include "core/TraceStream.h"
#include "reconstruction/ContourQuad.h"
#include "reconstruction/DualContourOctreeTool.h"
#include "reconstruction/GridEdgeFeed.h"
#include "reconstruction/MeshIncidenceFill.h"

ContourQuad makeContourQuad(int x, int y, int z, const Vec3d& edgeNormal, int axis, const QuadCorner& a,
                            const QuadCorner& b, const QuadCorner& c, const QuadCorner& d)
{
    ContourQuad q;
    q.axis = uint8_t(axis);
    q.x = x;
    q.y = y;
    q.z = z;
    if (!a.hasVertex || !b.hasVertex || !c.hasVertex || !d.hasVertex) return q;
    const QuadCorner* corners[4] = {&a, &b, &c, &d};
    static const int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (const auto& pair : kPairs) {
        if (Vec3d::equals(corners[pair[0]]->vertex, corners[pair[1]]->vertex)) {
            q.kind = ContourQuad::kIdenticalVertices;
            return q;
        }
    }
    q.kind = ContourQuad::kTriangles;
    Vec3d n = edgeNormal;
    if (n.squaredLength() > 0) n.normalize();
    q.normal = n.toFloat();
    for (int i = 0; i < 4; ++i) q.vertexIndex[i] = corners[i]->vertexIndex;
    double ac = (c.vertex - a.vertex).squaredLength(), bd = (d.vertex - b.vertex).squaredLength();
    static const uint8_t kAlongBD[2][3] = {{0, 1, 3}, {1, 2, 3}}, kAlongAC[2][3] = {{0, 1, 2}, {0, 2, 3}};
    const auto& split = ac >= bd ? kAlongBD : kAlongAC;
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k) q.corners[t][k] = split[t][k];
    return q;
}

namespace {

void traceIdenticalVertices()
{
    trace("DualContourOctreeTool::addEdge() identical vertices!\n");
}

// Room for every quad up front (two triangles per sample, and their edges):
// growing the arrays would copy them while both copies are resident. Pages
// not filled stay unused. With grid welding the feed that finds the edges by
// their place on the grid, else null: the builder's tables weld.
std::unique_ptr<GridEdgeFeed> prepareContourFeed(Mesh& mesh, MeshCreator& creator, int64_t sampleCount, int r,
                                                 bool gridWelding)
{
    const size_t triangles = size_t(2 * sampleCount);
    if (mesh.myTriangles.capacity() < triangles) mesh.myTriangles.reserve(triangles);
    if (mesh.myEdges.capacity() < triangles * 3 / 2 + size_t(sampleCount))
        mesh.myEdges.reserve(triangles * 3 / 2 + size_t(sampleCount));
    // Face normals repeat; their table is sized once (an empty table only).
    creator.myNormalMap.reserve(size_t(sampleCount) / 2);
    if (gridWelding) {
        // Nothing reads the vertex table from here on: its room goes to the edges.
        creator.myVertexMap.clear();
        return std::make_unique<GridEdgeFeed>(mesh, r);
    }
    // The builder's tables sized once (empty tables only): about 1.5 edges
    // per triangle.
    creator.myTriangleMap.reserve(triangles);
    creator.myEdgeMap.reserve(triangles * 3 / 2);
    return nullptr;
}

// One work item is a run of rows: a row alone is too little work to pay for
// handing it between threads. The feed still goes row by row, with the
// progress checks after the rows that have them.
constexpr int kContourRowsPerItem = 16;
struct alignas(64) RowQuads {  // slots filled side by side: no shared cache lines
    std::vector<ContourQuad> quads;
    std::vector<uint32_t> rowEnds;  // end of each row's quads in `quads`
};

// The quads of the sampled cells of row (y, z). Only stored cells with
// samples have quads: the others (not stored, or stored in the vertex phase
// without samples) are skipped either way. `cell` is scratch: a read fills
// what the cell has, and only that is used.
void findRowQuads(const DualContourNodeStore& store, const DualContourOctreeTool::RowBits& sampled,
                  CellLeafFinder& leaves, DualContourCell& cell, int y, int z, std::vector<ContourQuad>& quads)
{
    auto corner = [&](int cx, int cy, int cz) {
        const CellOctreeLeaf* leaf = leaves.find(cx, cy, cz);
        return leaf ? QuadCorner{(leaf->flags & kCellHasVertexFlag) != 0, leaf->vertex, leaf->vertexIndex}
                    : QuadCorner{};
    };
    sampled.forEachInRow(y, z, [&](int x) {
        if (!store.myNearGrid.get(x, y, z)) return;
        // What accessCell would read, from the leaves: the cell's sample
        // normals, the corners' vertices.
        const CellOctreeLeaf* leaf = leaves.find(x, y, z);
        if (!leaf) return;
        store.readCellParts(*leaf, cell, kCellNormals);
        const uint16_t f = cell.flags;
        const bool sx = axisSampleCount(f, 0) != 0, sy = axisSampleCount(f, 1) != 0, sz = axisSampleCount(f, 2) != 0;
        const QuadCorner self = quadCorner(cell);
        QuadCorner yMzM, yM, zM, xM, xMzM, xMyM;  // M: minus one on that axis
        if (sx) yMzM = corner(x, y - 1, z - 1);
        if (sx || sz) yM = corner(x, y - 1, z);
        if (sx || sy) zM = corner(x, y, z - 1);
        if (sy || sz) xM = corner(x - 1, y, z);
        if (sy) xMzM = corner(x - 1, y, z - 1);
        if (sz) xMyM = corner(x - 1, y - 1, z);
        if (sx) quads.push_back(makeContourQuad(x, y, z, cell.normals[0], 0, yMzM, yM, self, zM));
        if (sy) quads.push_back(makeContourQuad(x, y, z, cell.normals[2], 1, zM, self, xM, xMzM));
        if (sz) quads.push_back(makeContourQuad(x, y, z, cell.normals[4], 2, self, xM, xMyM, yM));
    });
}

// The mesh records of the quads that make triangles, with their normal
// indices, and where a slab begins among them (position, z).
struct FeedBatch {
    std::vector<ContourQuad> quads;
    std::vector<int> normals;
    std::vector<std::pair<size_t, int>> slabStarts;
};

// The quads of a row that make triangles go into the batch, each with its
// normal numbered.
void numberRowNormals(MeshCreator& creator, const ContourQuad* first, const ContourQuad* last, FeedBatch& batch)
{
    for (const ContourQuad* q = first; q != last; ++q) {
        if (q->kind == ContourQuad::kIdenticalVertices) traceIdenticalVertices();
        if (q->kind != ContourQuad::kTriangles) continue;
        // addTriangle for both triangles: the second welded addNormal of the
        // same normal would only return the same index.
        batch.normals.push_back(creator.addNormal(q->normal, true));
        batch.quads.push_back(*q);
    }
}

// The batch's triangles into the mesh: through the grid feed when there is
// one, else through the builder's tables.
void feedQuads(const FeedBatch& batch, GridEdgeFeed* gridFeed, MeshCreator& creator)
{
    size_t slab = 0;
    for (size_t i = 0; i <= batch.quads.size(); ++i) {
        for (; slab < batch.slabStarts.size() && batch.slabStarts[slab].first == i; ++slab)
            if (gridFeed) gridFeed->beginSlab(batch.slabStarts[slab].second);
        if (i == batch.quads.size()) break;
        const ContourQuad& q = batch.quads[i];
        if (gridFeed) {
            gridFeed->addQuad(q, batch.normals[i]);
        } else {
            for (int t = 0; t < 2; ++t)
                creator.addTriangle(q.triangleVertex(t, 0), q.triangleVertex(t, 1), q.triangleVertex(t, 2),
                                    batch.normals[i], true);
        }
    }
}

}  // namespace

void DualContourOctreeTool::addTriangle(MeshCreator* creator, int i, int j, int k, const Vec3d& normal)
{
    int normalIndex = creator->addNormal(normal.toFloat(), true);
    creator->addTriangle(i, j, k, normalIndex, true);
}

bool DualContourOctreeTool::addEdge(const DualContourCell& cell, int axis, const DualContourCell& a,
                                    const DualContourCell& b, const DualContourCell& c, const DualContourCell& d)
{
    ContourQuad q = makeContourQuad(0, 0, 0, cell, axis, a, b, c, d);
    if (q.kind == ContourQuad::kIdenticalVertices) traceIdenticalVertices();
    if (q.kind != ContourQuad::kTriangles) return false;
    for (int t = 0; t < 2; ++t)
        addTriangle(myMeshCreator.get(), q.triangleVertex(t, 0), q.triangleVertex(t, 1), q.triangleVertex(t, 2),
                    Vec3d(q.normal));
    return true;
}

bool DualContourOctreeTool::createContour()
{
    if (myProgressCallback) myProgressCallback->progress(0, std::string("Creating Geometry..."));
    trace("DualContour::Creating contour...");
    const int r = myResolution;
    if (mySampledCells.resolution != r) mySampledCells.reset(r);

    // Edges found by their place on the grid need one mesh vertex per cell,
    // as the vertex phase of this run assigned them, and a mesh without
    // edges and triangles; anything else goes through the builder's tables.
    const bool gridWelding = myGridEdgeWelding && myVerticesFromThisRun &&
                             myMesh->myVertices.size() == myVerticesAssigned && myMesh->myEdges.empty() &&
                             myMesh->myTriangles.empty();
    std::unique_ptr<GridEdgeFeed> gridFeed = prepareContourFeed(*myMesh, *myMeshCreator, mySampleCount, r, gridWelding);

    const int threads = threadCount();
    std::vector<RowQuads> slots(size_t(std::max(64, 8 * threads)));
    auto feed = [&](FeedBatch& batch) { feedQuads(batch, gridFeed.get(), *myMeshCreator); };
    // The grid feed touches only the edge and triangle arrays and the feed's
    // own table, the numbering of normals only the normal array and table:
    // with more than one thread the two run side by side, each in order.
    using FeedThread = OrderedWorker<FeedBatch>;
    std::unique_ptr<FeedThread> feedThread;
    if (gridFeed && threads > 1) feedThread = std::make_unique<FeedThread>(feed, FeedThread::Batching{1, slots.size()});
    std::vector<std::unique_ptr<CellLeafFinder>> finders;
    for (int t = 0; t < std::max(threads, 1); ++t) finders.push_back(std::make_unique<CellLeafFinder>(*myNodeStore));
    std::vector<DualContourCell> cells(finders.size());

    const int64_t rows = int64_t(r) * r;
    bool completed = runOrdered(
        threads, (rows + kContourRowsPerItem - 1) / kContourRowsPerItem, slots,
        [&](int64_t item, int worker, RowQuads& slot) {
            slot.quads.clear();
            slot.rowEnds.clear();
            for (int64_t rowItem = item * kContourRowsPerItem;
                 rowItem < std::min(rows, (item + 1) * kContourRowsPerItem); ++rowItem) {
                const int z = int(rowItem / r), y = int(rowItem % r);
                findRowQuads(*myNodeStore, mySampledCells, *finders[size_t(worker)], cells[size_t(worker)], y, z,
                             slot.quads);
                slot.rowEnds.push_back(uint32_t(slot.quads.size()));
            }
        },
        [&](int64_t item, RowQuads& slot) {
            // Normals are numbered here; the quads then go on to the feed, on
            // its own thread when there is one.
            FeedBatch batch;
            size_t first = 0;
            bool goOn = true;
            for (size_t k = 0; k < slot.rowEnds.size() && goOn; ++k) {
                const int64_t rowItem = item * kContourRowsPerItem + int64_t(k);
                const int z = int(rowItem / r), y = int(rowItem % r);
                if (y == 0) batch.slabStarts.emplace_back(batch.quads.size(), z);
                numberRowNormals(*myMeshCreator, slot.quads.data() + first, slot.quads.data() + slot.rowEnds[k],
                                 batch);
                first = slot.rowEnds[k];
                goOn = checkRowProgress(y, z);
            }
            // Also after a refused report: the rows up to it stay in the mesh.
            if (feedThread) feedThread->push(std::move(batch));
            else feed(batch);
            return goOn;
        });
    if (feedThread) feedThread->finish();
    if (gridFeed) {
        // The feed left the incidence lists to be built here, also after a
        // cancel: the records added so far form a complete mesh.
        gridFeed.reset();
        fillIncidenceLists(*myMesh, threads);
        // The builder saw none of the edges and triangles: its tables no
        // longer describe the mesh, so none is kept (the tool adds nothing
        // after the contour).
        myMeshCreator->myNormalMap.clear();
        myVerticesFromThisRun = false;
    }
    return completed;
}
