// Phase 1 of the reconstruction: rays along the grid lines find where the
// surface crosses cell edges.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/OrderedParallel.h"
#include "core/OrderedWorker.h"
#include "core/TraceStream.h"
#include "reconstruction/DualContourOctreeTool.h"
#include "reconstruction/GridPointCrossing.h"

namespace {

void hitColor(const SceneTriangleOctree& octree, const ScanHit& hit, float out[4])
{
    const SceneTriangle& t = *hit.triangle;
    if (t.texture) {
        float uv[2] = {float(hit.u), float(hit.v)};
        Rgba c = t.texture->sample(uv);
        out[0] = c.r; out[1] = c.g; out[2] = c.b; out[3] = c.a;
        return;
    }
    int m = t.materialNumber;
    // A material number beyond the list (not made by the loader) counts as none.
    if (m > 0 && m <= octree.numMaterials()) {
        const float* d = octree.getMaterial(m - 1)->getDiffuse();
        for (int i = 0; i < 4; ++i) out[i] = d[i];
        return;
    }
    for (int i = 0; i < 4; ++i) out[i] = 1.0f;
}

}  // namespace

Vec3d DualContourOctreeTool::rayOrigin(int axis, int row, int ray) const
{
    Vec3d o = myOrigin;
    if (axis == 0) {
        o.y = myOrigin.y + ray * myCellSize.y;
        o.z = myOrigin.z + row * myCellSize.z;
    } else if (axis == 1) {
        o.x = myOrigin.x + ray * myCellSize.x;
        o.z = myOrigin.z + row * myCellSize.z;
    } else {
        o.x = myOrigin.x + ray * myCellSize.x;
        o.y = myOrigin.y + row * myCellSize.y;
    }
    return o;
}

void DualContourOctreeTool::cellCoordinates(int axis, int row, int ray, int along, int c[3]) const
{
    if (axis == 0) {
        c[0] = along; c[1] = ray; c[2] = row;
    } else if (axis == 1) {
        c[0] = ray; c[1] = along; c[2] = row;
    } else {
        c[0] = ray; c[1] = row; c[2] = along;
    }
}

void DualContourOctreeTool::collectRaySamples(const SceneTriangleOctree& octree, int axis, int row, int ray,
                                              const Vec3d& origin, const Vec3d& direction,
                                              std::vector<ScanHit>& hits,
                                              std::vector<int>& slotOfCell, std::vector<EdgeSample>& out) const
{
    hits.clear();
    castSceneRay(octree, origin, direction, hits);
    samplesFromHits(octree, axis, row, ray, hits, slotOfCell, out);
}

void DualContourOctreeTool::samplesFromHits(const SceneTriangleOctree& octree, int axis, int row, int ray,
                                            const std::vector<ScanHit>& hits, std::vector<int>& slotOfCell,
                                            std::vector<EdgeSample>& out) const
{
    out.clear();
    if (hits.empty()) return;
    if (slotOfCell.size() < size_t(myResolution)) slotOfCell.assign(size_t(myResolution), -1);
    for (size_t h = 0; h < hits.size(); ++h) {
        const ScanHit& hit = hits[h];
        // Only the along-axis index comes from the hit: the ray's own row
        // indices stay exact however far the model lies from the origin.
        const AlongCell cell = alongCell(hit.point, myOrigin, myCellSize[axis], *hit.triangle, axis, myResolution);
        // A crossing on a grid point where the shifted model's triangle
        // passes beside the ray gives way to one at the same point whose
        // triangle the ray still meets (the neighbour across the edge, or
        // the other side of a crease). Alone it stays: the neighbour's
        // crossing may have been rounded away.
        if (cell.besideShifted && metByAnother(hits, h, myOrigin, myCellSize[axis], axis, myResolution)) continue;
        const int along = cell.cell;
        int c[3];
        cellCoordinates(axis, row, ray, along, c);
        Vec3d cellMin(myOrigin.x + c[0] * myCellSize.x, myOrigin.y + c[1] * myCellSize.y,
                      myOrigin.z + c[2] * myCellSize.z);
        double d2 = (hit.point - cellMin).squaredLength();
        int& slot = slotOfCell[size_t(along)];
        EdgeSample* sample;
        if (slot < 0) {
            slot = int(out.size());
            out.emplace_back();
            sample = &out.back();
        } else if (out[size_t(slot)].distance2 > d2) {
            sample = &out[size_t(slot)];
        } else {
            continue;
        }
        sample->cell = along;
        sample->point = hit.point;
        sample->normal = scanNormal(*hit.triangle);
        hitColor(octree, hit, sample->color);
        sample->distance2 = d2;
    }
    for (const EdgeSample& s : out) slotOfCell[size_t(s.cell)] = -1;
}

void DualContourOctreeTool::storeRaySamples(int axis, int row, int ray, const std::vector<EdgeSample>& samples)
{
    for (const EdgeSample& s : samples) {
        int c[3];
        cellCoordinates(axis, row, ray, s.cell, c);
        myNodeStore->addSample(c[0], c[1], c[2], axis, s.point, s.normal, s.color, true);
        if (!mySampledCells.words.empty()) mySampledCells.set(c[0], c[1], c[2]);
        ++mySampleCount;
    }
}

bool DualContourOctreeTool::scanRay(SceneTriangleOctree* octree, const Vec3d& origin, const Vec3d& direction,
                                    int axis)
{
    if (!octree || myResolution <= 0) return true;
    // The grid line the origin lies on.
    int index[3];
    for (int a = 0; a < 3; ++a) {
        double q = std::round((origin[a] - myOrigin[a]) / myCellSize[a]);
        index[a] = q > 0 ? (q < myResolution - 1 ? int(q) : myResolution - 1) : 0;
    }
    int row = axis == 2 ? index[1] : index[2];
    int ray = axis == 0 ? index[1] : index[0];
    std::vector<ScanHit> hits;
    hits.reserve(10000);
    std::vector<int> slotOfCell;
    std::vector<EdgeSample> samples;
    collectRaySamples(*octree, axis, row, ray, origin, direction, hits, slotOfCell, samples);
    storeRaySamples(axis, row, ray, samples);
    return true;
}

bool DualContourOctreeTool::scanModel(SceneTriangleOctree* octree)
{
    if (myProgressCallback) myProgressCallback->progress(0, std::string("Scanning Model..."));
    trace("Scan in X:");
    const int r = myResolution;
    mySampledCells.reset(r);
    mySampleCount = 0;

    struct alignas(64) RowSamples {  // slots and buffers filled side by side: no shared cache lines
        std::vector<std::vector<EdgeSample>> rays;
    };
    struct alignas(64) WorkerBuffers {
        std::vector<Vec3d> origins;
        std::vector<std::vector<ScanHit>> hits;  // per ray of the row
        SceneRayBundleScratch bundle;
        std::vector<int> slotOfCell;
    };
    const int threads = threadCount();
    std::vector<WorkerBuffers> buffers(size_t(std::max(threads, 1)));
    std::vector<RowSamples> slots(size_t(std::max(16, 4 * threads)));
    for (RowSamples& s : slots) s.rays.resize(size_t(r));

    // The store's writes run on a thread of their own behind the walks of
    // the octree (both in sample order); a batch owns its samples, since
    // the row's slot is handed back to the workers.
    struct StoreBatch {
        std::vector<EdgeSample> samples;
        std::vector<DualContourNodeStore::NewSample> cells;
        std::vector<CellOctreeLeaf*> leaves;
    };
    DualContourNodeStore& store = *myNodeStore;
    auto write = [&store](StoreBatch& b) { store.writeSamples(b.cells.data(), b.cells.size(), b.leaves.data()); };
    using StoreThread = OrderedWorker<StoreBatch>;
    std::unique_ptr<StoreThread> writer;
    if (threads > 1) writer = std::make_unique<StoreThread>(write, StoreThread::Batching{1, 8});
    static const char* const kPassTraces[3] = {"Scan in X:", "Scan in Y:", "Scan in Z:"};
    const bool finished = runOrdered(
        threads, int64_t(3) * r, slots,
        [&](int64_t item, int worker, RowSamples& slot) {
            int axis = int(item / r), row = int(item % r);
            WorkerBuffers& b = buffers[size_t(worker)];
            // The rays of a row cross the same cells: cast together.
            b.origins.resize(size_t(r));
            b.hits.resize(size_t(r));
            for (int ray = 0; ray < r; ++ray) {
                b.origins[size_t(ray)] = rayOrigin(axis, row, ray);
                b.hits[size_t(ray)].clear();
            }
            castSceneRays(*octree, b.origins, myAxisDirections[axis], b.hits, b.bundle);
            for (int ray = 0; ray < r; ++ray)
                samplesFromHits(*octree, axis, row, ray, b.hits[size_t(ray)], b.slotOfCell, slot.rays[size_t(ray)]);
        },
        [&](int64_t item, RowSamples& slot) {
            int axis = int(item / r), row = int(item % r);
            if (row == 0 && axis > 0) trace(kPassTraces[axis]);
            // The row's samples in ray order; the near grid is
            // marked afterwards from the sampled cells, on all threads.
            StoreBatch batch;
            for (int ray = 0; ray < r; ++ray)
                batch.samples.insert(batch.samples.end(), slot.rays[size_t(ray)].begin(), slot.rays[size_t(ray)].end());
            batch.cells.reserve(batch.samples.size());
            size_t k = 0;
            for (int ray = 0; ray < r; ++ray)
                for (size_t n = slot.rays[size_t(ray)].size(); n > 0; --n, ++k) {
                    const EdgeSample& e = batch.samples[k];
                    int c[3];
                    cellCoordinates(axis, row, ray, e.cell, c);
                    batch.cells.push_back({c[0], c[1], c[2], axis, &e.point, &e.normal, e.color});
                    mySampledCells.set(c[0], c[1], c[2]);
                }
            batch.leaves.resize(batch.cells.size());
            store.walkSamples(batch.cells.data(), batch.cells.size(), batch.leaves.data());
            mySampleCount += int64_t(batch.cells.size());
            if (writer) writer->push(std::move(batch));
            else write(batch);
            if (row % 3 != 0) return true;
            return checkProgress(float((double(row) / r + axis) / 3));
        });
    if (writer) writer->finish();
    myNodeStore->markNearCells(mySampledCells.words.data(), r, mySampledCells.wordsPerRow, threads);
    return finished;
}
