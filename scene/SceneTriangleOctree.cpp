/*
 * Builds and searches an octree of scene triangles, and keeps a list of materials with repeats
 * merged. Each added triangle is appended to a record list and stored by index in every node its
 * cell test overlaps; this happens on the adding thread or, between beginBackgroundInsertion and
 * endBackgroundInsertion, in an ordered worker that hands the insertion on to per-octant workers
 * descending below the root. Ray casting and nearest-triangle search recurse into children pruned
 * by their content boxes, then test the node's own triangles, filtered first by run bounds and
 * then by each triangle's padded bounds. Materials are looked up through hash buckets of quantised
 * colour cells before a new one is appended.
 */
#include "scene/SceneTriangleOctree.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/PointTriangleDistance.h"
#include "core/RayTriangleIntersect.h"
#include "core/TriBoxOverlap.h"
#include "scene/OctreeBounds.h"
#include "scene/OctreeQueryPruning.h"
#include "scene/TriangleInsideCell.h"

namespace {

constexpr double kRelativePad = kPruneRelativePad;

// A float box around the double triangle: padded in proportion to the largest absolute coordinate
// and rounded outwards, so pruning by it never drops a triangle the exact tests would meet.
TriangleBounds boundsOf(const SceneTriangle& t)
{
    const Vec3d* v[3] = {&t.vertex0, &t.vertex1, &t.vertex2};
    double scale = 0;
    for (const Vec3d* p : v) scale = maxOfPair(scale, maxAbsCoordinate(*p));
    const double pad = scale * kRelativePad;
    TriangleBounds b;
    for (int a = 0; a < 3; ++a) {
        const double lo = minOfPair((*v[0])[a], minOfPair((*v[1])[a], (*v[2])[a]));
        const double hi = maxOfPair((*v[0])[a], maxOfPair((*v[1])[a], (*v[2])[a]));
        b.min[a] = floatBelow(lo - pad);
        b.max[a] = floatAbove(hi + pad);
    }
    return b;
}

struct RayContext {
    const Vec3d& origin;
    const Vec3d& direction;
    const SegmentCellTest& cells;
    const LineBoxTest& line;
    std::vector<RayHit>* hits;
};

// Children come first, each skipped when it stores nothing, when the line misses its content box
// or when the segment misses its cell; the node's own triangles follow.
void castThrough(const SceneTriangleOctreeNode& node, const RayContext& ray)
{
    for (const auto& child : node.myChildren) {
        if (!child || !child->hasContent()) continue;  // an empty subtree yields nothing
        if (!ray.line.meetsContent(*child)) continue;  // the line misses everything stored below
        if (!ray.cells.meets(*child)) continue;
        castThrough(*child, ray);
    }
    auto passes = [&](const PruneBox& b) { return ray.line.meets(b); };
    // Runs whose combined box the line misses are skipped whole; each candidate is then checked
    // again against its own bounds.
    node.myRunBounds.forEachCandidate(node.myTriangles.size(), passes, [&](size_t k) {
        if (!ray.line.meets(node.myBounds[k])) return;
        const SceneTriangle& tri = node.myTriangles[k];
        double t, u, v;
        // Corners are passed as vertex1, vertex0, vertex2, so the weight 1 - u - v belongs to
        // vertex1's texture coordinates below. Hits are appended in traversal order, unsorted,
        // each carrying its squared distance.
        if (!rayTriangleIntersect(ray.origin, ray.direction, tri.vertex1, tri.vertex0, tri.vertex2, &t, &u, &v))
            return;
        RayHit& hit = ray.hits->emplace_back();
        hit.triangle = &tri;
        hit.point = ray.origin + ray.direction * t;
        hit.texture = tri.texture;
        hit.u = (1 - u - v) * tri.s1 + u * tri.s0 + v * tri.s2;
        hit.v = (1 - u - v) * tri.t1 + u * tri.t0 + v * tri.t2;
        hit.squaredDistance = (hit.point - ray.origin).squaredLength();
    });
}

struct NearestContext {
    const Vec3d& point;
    const Box3d& cube;
    double bestSquaredDistance = FLT_MAX;
    const SceneTriangle* best = nullptr;
    double bestU = 0, bestV = 0;
};

// The best distance shrinks as triangles are found, so children and runs visited later are pruned
// harder by cannotBeat.
void nearestIn(const SceneTriangleOctreeNode& node, NearestContext& q)
{
    for (const auto& child : node.myChildren) {
        if (!child || !child->hasContent()) continue;
        if (!child->overlapsBox(q.cube)) continue;
        const double lo[3] = {child->myContentMin.x, child->myContentMin.y, child->myContentMin.z};
        const double hi[3] = {child->myContentMax.x, child->myContentMax.y, child->myContentMax.z};
        if (cannotBeat(q.point, lo, hi, q.bestSquaredDistance)) continue;
        nearestIn(*child, q);
    }
    auto passes = [&](const PruneBox& b) {
        const double lo[3] = {b.min[0], b.min[1], b.min[2]};
        const double hi[3] = {b.max[0], b.max[1], b.max[2]};
        return !cannotBeat(q.point, lo, hi, q.bestSquaredDistance);
    };
    node.myRunBounds.forEachCandidate(node.myTriangles.size(), passes, [&](size_t k) {
        if (!passes(node.myBounds[k])) return;
        const SceneTriangle& tri = node.myTriangles[k];
        const Vec3d corners[3] = {tri.vertex1, tri.vertex0, tri.vertex2};
        PointTriangleDistance query(q.point, corners);
        const double d2 = query.squaredDistance();
        // With <=, a later triangle at the same distance replaces the earlier one.
        if (d2 <= q.bestSquaredDistance) {
            const double s = query.myTriangleParam[0], t = query.myTriangleParam[1];
            q.bestSquaredDistance = d2;
            q.best = &tri;
            q.bestU = (1 - s - t) * tri.s1 + s * tri.s0 + t * tri.s2;
            q.bestV = (1 - s - t) * tri.t1 + s * tri.t0 + t * tri.t2;
        }
    });
}

// Sums each node's own list over the tree, so a record held by several nodes counts once for each.
size_t countStored(const SceneTriangleOctreeNode& node)
{
    size_t n = node.myTriangles.size();
    for (const auto& child : node.myChildren)
        if (child) n += countStored(*child);
    return n;
}

size_t countNodes(const SceneTriangleOctreeNode& node)
{
    size_t n = 1;
    for (const auto& child : node.myChildren)
        if (child) n += countNodes(*child);
    return n;
}

}  // namespace

void SceneTriangleOctree::addTriangle(const SceneTriangle& triangle)
{
    // Copies the record (taking a further texture reference) and hands the copy to the moving
    // overload.
    addTriangle(SceneTriangle(triangle));
}

void SceneTriangleOctree::addTriangle(SceneTriangle&& triangle)
{
    // The background threads only move records: their texture counts are
    // touched on the adding thread alone.
    if (myInserter) {
        // In background mode the record is only queued; it is stored once the worker reaches it.
        myInserter->push(std::move(triangle));
        return;
    }
    myRecords.push_back(std::move(triangle));
    insertLastRecord();
}

void SceneTriangleOctree::beginBackgroundInsertion()
{
    if (myInserter) return;
    mySubtreeInserter = std::make_unique<OctantWorkers<TriangleInsertion>>(
        [this](const TriangleInsertion& insertion, int octant, int /*thread*/) {
            const TriangleCellTest overlaps{insertion};
            const TriangleStore store{insertion, &myRecords, &myRoot};
            octreeDescend(&myRoot, 0, octant, insertion.step, insertion.box, kMinStorageDepth, overlaps, store);
        });
    // The records, the root's step and its lists are this thread's.
    myInserter = std::make_unique<OrderedWorker<SceneTriangle>>([this](SceneTriangle& triangle) {
        myRecords.push_back(std::move(triangle));
        handOutLastRecord();
    });
}

// The ordered worker finishes first because it is the one pushing into the subtree workers;
// finishing them in the other order could leave insertions that were never run.
void SceneTriangleOctree::endBackgroundInsertion()
{
    if (!myInserter) return;
    myInserter->finish();
    myInserter.reset();
    mySubtreeInserter->finish();
    mySubtreeInserter.reset();
}

TriangleInsertion SceneTriangleOctree::prepareLastRecord() const
{
    TriangleInsertion insertion;
    // The record's index is its position in the list, since the record was just appended.
    insertion.record = uint32_t(myRecords.size() - 1);
    const SceneTriangle& triangle = myRecords.back();
    insertion.corners[0] = triangle.vertex0;
    insertion.corners[1] = triangle.vertex1;
    insertion.corners[2] = triangle.vertex2;
    for (int a = 0; a < 3; ++a) {
        insertion.box.min[a] = minOfPair(triangle.vertex0[a], minOfPair(triangle.vertex1[a], triangle.vertex2[a]));
        insertion.box.max[a] = maxOfPair(triangle.vertex0[a], maxOfPair(triangle.vertex1[a], triangle.vertex2[a]));
    }
    insertion.bounds = boundsOf(triangle);
    insertion.shortcut = cornersInShortcutRange(triangle.vertex0, triangle.vertex1, triangle.vertex2);
    return insertion;
}

bool SceneTriangleOctree::keepInRoot(const TriangleInsertion& insertion)
{
    // The cells of the storage depth the triangle's box spans, each axis
    // clamped to the root cell: at least the copies a push-down makes.
    constexpr int kCells = 1 << kMinStorageDepth;
    uint64_t spanned = 1;
    for (int a = 0; a < 3; ++a) {
        const double cell = myRoot.mySize[a] / kCells;
        // A root axis of zero size (or not a number) leaves the count unchanged.
        if (!(cell > 0)) continue;
        auto index = [&](double value) {
            const double c = std::floor((value - myRoot.myOrigin[a]) / cell);
            return c < 0 ? 0 : c > kCells - 1 ? kCells - 1 : int(c);
        };
        spanned *= uint64_t(index(insertion.box.max[a]) - index(insertion.box.min[a]) + 1);
    }
    // A triangle spanning more than one cell stays in the root once the copies counted so far plus
    // its own would exceed kCopiesPerTriangle per record plus kCopySlack; a kept triangle adds
    // nothing to the count.
    if (spanned > 1 && myCountedCopies + spanned > kCopiesPerTriangle * myRecords.size() + kCopySlack) {
        ++myKeptInRoot;
        return true;
    }
    myCountedCopies += spanned;
    return false;
}

void SceneTriangleOctree::insertLastRecord()
{
    const TriangleInsertion insertion = prepareLastRecord();
    const TriangleCellTest overlaps{insertion};
    const TriangleStore store{insertion, &myRecords, nullptr};
    if (keepInRoot(insertion)) {
        // Stored in the root alone, with no top to widen.
        store(&myRoot);
        return;
    }
    octreeInsert(&myRoot, 0, insertion.box, kMinStorageDepth, overlaps, store);
}

void SceneTriangleOctree::handOutLastRecord()
{
    TriangleInsertion insertion = prepareLastRecord();
    const TriangleCellTest overlaps{insertion};
    // The step below the root is computed here, on the ordered thread, so the workers only descend
    // into their octants.
    insertion.step = octreeStepAt(&myRoot, 0, insertion.box, kMinStorageDepth, overlaps);
    // Every storing of the triangle, here or below, widens the root's content
    // by the same bounds, so doing it once here gives the same root.
    const TriangleBounds& b = insertion.bounds;
    myRoot.extendContent(Vec3d(b.min[0], b.min[1], b.min[2]), Vec3d(b.max[0], b.max[1], b.max[2]));
    // Stored in the root when it is kept there or when the step names no octant to hand it to.
    if (keepInRoot(insertion) || !insertion.step.octants) {
        const TriangleStore store{insertion, &myRecords, &myRoot};
        store(&myRoot);
        return;
    }
    mySubtreeInserter->push(std::move(insertion));
}

// Overlap with one child cell: a child is half the node's size, so its half-extent is a quarter of
// it.
bool TriangleCellTest::operator()(const SceneTriangleOctreeNode* node, int octant) const
{
    // The overlap test runs in double precision: the float form loses
    // triangles whose cell borders do not survive the conversion.
    const Vec3d half = node->mySize * 0.25;
    const Vec3d centre = node->childOrigin(octant) + half;
    const Vec3d* c = insertion.corners;
    // When the triangle's box surely lies inside the cell, the exact overlap test is skipped.
    if (insertion.shortcut && triangleSurelyInsideCell(centre, half, insertion.box)) return true;
    return triBoxOverlap(centre, half, c[0], c[1], c[2]);
}

void TriangleStore::operator()(SceneTriangleOctreeNode* node) const
{
    const TriangleBounds& b = insertion.bounds;
    node->myTriangles.myRecords = records;
    node->myTriangles.myIndices.push_back(insertion.record);
    // The run bounds are told the index before the push, so the run bounds and myBounds refer to
    // the same position.
    node->myRunBounds.add(node->myBounds.size(), b);
    node->myBounds.push_back(b);
    node->extendContent(Vec3d(b.min[0], b.min[1], b.min[2]), Vec3d(b.max[0], b.max[1], b.max[2]), top);
}

void SceneTriangleOctree::castRay(const Vec3d& origin, const Vec3d& direction, std::vector<RayHit>* hits) const
{
    // An origin or direction with a non-finite component yields no hits.
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(origin[a]) || !std::isfinite(direction[a])) return;
    double tExit;
    if (!forwardHalfLineInCell(origin, direction, myRoot.myOrigin, myRoot.mySize, &tExit)) return;
    // The pruning segment reaches past the root cell's far side; where the
    // fixed length already does, it is kept so that results stay as they were.
    constexpr double kPruneLength = 1000000.0;
    // tExit 500 keeps the fixed length 1e6; tExit 3e6 gives 6e6, twice the distance to the far
    // side.
    const double length = tExit < kPruneLength ? kPruneLength : tExit * 2.0;
    const Vec3d far = origin + direction * length;
    const SegmentCellTest cells(origin, far);
    const LineBoxTest line(origin, direction);
    const RayContext ray{origin, direction, cells, line, hits};
    castThrough(myRoot, ray);
}

const SceneTriangle* SceneTriangleOctree::findNearest(const Vec3d& point, float cubeEdge,
                                                      RefPointer<TextureSource>& texture, double* u, double* v,
                                                      double* squaredDistance, Vec3d* hitPoint, Vec3d* normal,
                                                      int* materialNumber) const
{
    const double h = cubeEdge / 2.0f;
    const Vec3d half(h, h, h);
    const Box3d cube(point - half, point + half);
    // The cube only prunes nodes: a triangle stored in a node that passes may lie outside it.
    if (!myRoot.overlapsBox(cube)) return nullptr;
    NearestContext q{point, cube};
    nearestIn(myRoot, q);
    // Nothing counts as found unless its squared distance is below FLT_MAX.
    if (!(q.bestSquaredDistance < FLT_MAX) || !q.best) return nullptr;
    texture = q.best->texture;
    *u = q.bestU;
    *v = q.bestV;
    *squaredDistance = q.bestSquaredDistance;
    *hitPoint = point;
    *normal = q.best->normal;
    *materialNumber = q.best->materialNumber;
    return q.best;
}

size_t SceneTriangleOctree::numStoredTriangles() const
{
    return countStored(myRoot);
}

size_t SceneTriangleOctree::numNodes() const
{
    return countNodes(myRoot);
}

// --- materials ---------------------------------------------------------------

namespace {

constexpr double kCellsPerUnit = 256.0;
// Cells are 1/256 wide, shifted by 1/768 so that 0, 0.5 and 1 fall inside a cell rather than on a
// border.
constexpr double kCellOffset = 1.0 / 768.0;  // keeps 0, 0.5 and 1 away from cell borders
constexpr int kMaxBucketCombinations = 64;

// 0.5 gives floor((0.5 + 0.0013) * 256) = 128; the 2^40 clamp keeps the conversion to int64
// defined for huge values.
int64_t cellOf(double value)
{
    const double c = std::floor((value + kCellOffset) * kCellsPerUnit);
    constexpr double kLimit = 1099511627776.0;  // 2^40
    return int64_t(c < -kLimit ? -kLimit : (c > kLimit ? kLimit : c));
}

// Folds value into h, then scrambles the result with xor-shifts and multiplies so that nearby
// cells spread over the table.
uint64_t mix(uint64_t h, uint64_t value)
{
    uint64_t x = h ^ (value + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

uint64_t exactBits(float value)
{
    // equals compares with ==, for which -0 and +0 are equal, so both must give the same bits.
    if (value == 0.0f) value = 0.0f;  // -0 equals +0
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void colourComponents(const SceneMaterial& m, float out[16])
{
    for (int i = 0; i < 4; ++i) {
        out[i] = m.ambient[i];
        out[4 + i] = m.diffuse[i];
        out[8 + i] = m.specular[i];
        out[12 + i] = m.emission[i];
    }
}

// A material that can never equal another one (nor itself).
bool neverEqual(const SceneMaterial& m)
{
    float c[16];
    colourComponents(m, c);
    for (float x : c)
        if (!std::isfinite(x)) return true;
    return std::isnan(m.shininess) || std::isnan(m.transparency);
}

uint64_t bucketKey(const int64_t cells[16], const SceneMaterial& m)
{
    // Shininess and transparency go in by exact bits because equals compares them exactly.
    uint64_t h = mix(exactBits(m.shininess), exactBits(m.transparency));
    for (int i = 0; i < 16; ++i) h = mix(h, uint64_t(cells[i]));
    return h;
}

}  // namespace

int SceneTriangleOctree::addMaterial(const SceneMaterial& material)
{
    // Such a material is appended without a bucket, so no later lookup ever finds it.
    if (neverEqual(material)) {
        myMaterials.push_back(material);
        return int(myMaterials.size()) - 1;
    }

    // A stored material equal to this one has each colour component within
    // FLT_EPSILON, so its cell on each axis is the cell of c - eps or of c + eps.
    float c[16];
    colourComponents(material, c);
    int64_t low[16], high[16];
    int spread = 0;
    bool tooMany = false;
    for (int i = 0; i < 16; ++i) {
        low[i] = cellOf(double(c[i]) - double(kFloatEpsilon));
        high[i] = cellOf(double(c[i]) + double(kFloatEpsilon));
        if (high[i] - low[i] > 1) tooMany = true;
        if (high[i] != low[i]) ++spread;
    }
    // Each component whose two cells differ doubles the keys to try; seven would make 128, above
    // kMaxBucketCombinations.
    if (spread > 6) tooMany = true;  // more than kMaxBucketCombinations cells

    int found = -1;
    if (tooMany) {
        // The linear scan returns the lowest equal index, as the bucket search does.
        for (size_t k = 0; k < myMaterials.size(); ++k)
            if (myMaterials[k].equals(material)) {
                found = int(k);
                break;
            }
    } else {
        int varying[16];
        int numVarying = 0;
        for (int i = 0; i < 16; ++i)
            if (high[i] != low[i]) varying[numVarying++] = i;
        // Every mix of low and high cells is tried: two varying components give four keys.
        const int combinations = 1 << numVarying;
        static_assert(kMaxBucketCombinations >= 64);
        int64_t cells[16];
        for (int combo = 0; combo < combinations; ++combo) {
            std::memcpy(cells, low, sizeof cells);
            for (int b = 0; b < numVarying; ++b)
                if (combo & (1 << b)) cells[varying[b]] = high[varying[b]];
            const auto it = myMaterialBuckets.find(bucketKey(cells, material));
            if (it == myMaterialBuckets.end()) continue;
            for (int k : it->second) {
                // Once k reaches the best index found so far, nothing later in this bucket can be
                // lower, so the overall result is the lowest equal index.
                if (found >= 0 && k >= found) break;  // indices ascend within a bucket
                if (myMaterials[size_t(k)].equals(material)) {
                    found = k;
                    break;
                }
            }
        }
    }
    if (found >= 0) return found;

    myMaterials.push_back(material);
    const int index = int(myMaterials.size()) - 1;
    int64_t own[16];
    // Stored under its own cells; a later equal material's low and high cells include these on
    // every axis, so one of its keys reaches this bucket, and equals rejects any other material
    // whose key collides with it.
    for (int i = 0; i < 16; ++i) own[i] = cellOf(double(c[i]));
    myMaterialBuckets[bucketKey(own, material)].push_back(index);
    return index;
}
