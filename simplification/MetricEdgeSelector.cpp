#include "simplification/MetricEdgeSelector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "core/ParallelChunks.h"
#include "core/TraceStream.h"
#include "simplification/SurfaceGeometry.h"

bool CollapsibleEdgeFilter::accept(int edge)
{
    return myOwner->isCollapsible(edge);
}

MetricEdgeSelector::MetricEdgeSelector(Mesh* mesh, float precision, float cellSize, int threads)
    : MeshSortedMeshEdgeSelector(mesh), myFilter(this), _precision(precision)
{
    setThreadCount(threads);
    const double maxDistance = double(precision) * double(cellSize);
    trace("MetricEdgeSelector: _maxDistance= ", maxDistance);
    _maxDistanceSquared = float(maxDistance * maxDistance);
    myBorderThreshold = 0.975 + 0.025 * (1.0 - double(_precision));
    myRefusals = std::make_unique<std::atomic<int>[]>(kRefusalsPerVertex * myMesh->myVertices.size());
    for (size_t i = 0; i < kRefusalsPerVertex * myMesh->myVertices.size(); ++i)
        myRefusals[i].store(NIL, std::memory_order_relaxed);
    initTriangleNormals();
    createSortedEdgeList();
}

MetricEdgeSelector::~MetricEdgeSelector() = default;

int MetricEdgeSelector::standbyWorkerCount() const
{
    // A collapse reports a handful of changed edges: a few workers take them
    // all at once.
    constexpr int kMostWorkers = 3;
    if (myThreadCount == 1) return 0;
    const int threads = chunkThreads(myThreadCount, int64_t(myMesh->myEdges.size()));
    return std::min(kMostWorkers, threads - 1);
}

void MetricEdgeSelector::prefetchReportedEntries()
{
    for (int edge : reportedEdges()) myEdgeList.prefetch(edge);
}

// The same steps as updateSortedList, updateDirtyTriangleNormals and the
// picks, arranged so that the edges changed by the last collapse are judged
// (on the standby workers when there are many) while this thread judges the
// edge that will most likely be picked next. Both judgements only read the mesh and the cache,
// and each sees exactly the normals the plain order gives it: the changed
// edges the cache from before the collapse, the pick the updated normals,
// which wait beside the cache until the changed edges are done.
bool MetricEdgeSelector::getNextEdge(int* edge, int* end)
{
    if (!myWorkers) myWorkers = std::make_unique<StandbyWorkers>(standbyWorkerCount());
    prefetchReportedEntries();

    takeReportedEdges(myJudgedEdges);
    myJudgedAccepted.assign(myJudgedEdges.size(), 0);
    auto judgeChanged = [this](int i) {
        myJudgedAccepted[size_t(i)] = myFilter.accept(myJudgedEdges[size_t(i)]) ? 1 : 0;
    };
    // Waking a sleeping worker takes longer than judging the handful of
    // edges an ordinary collapse changes; only a vertex with a large fan
    // gives a batch worth sharing. Otherwise this thread judges them all
    // after walking all their fans at once, and the workers sleep.
    constexpr size_t kSharedBatch = 32;
    const int changedCount = int(myJudgedEdges.size());
    const bool shared = myWorkers->workerCount() > 0 && myJudgedEdges.size() >= kSharedBatch;
    if (shared) myWorkers->start(changedCount, judgeChanged);

    takeDirtyTriangleNormals(myPendingNormals);
    // Without a re-entered edge that is cheaper still, this is the next pick.
    const int predicted = myEdgeList.peekCheapest();
    int predictedSide = -1;
    // When this thread judges the changed edges as well, one walk brings in
    // their fans with the pick's: the misses of both overlap.
    const bool walkChangedNow = !shared && changedCount > 0;
    if (walkChangedNow || predicted >= 0) {
        myPrefetch.addEnds(*myMesh, predicted);
        if (walkChangedNow)
            for (int changed : myJudgedEdges) myPrefetch.addEnds(*myMesh, changed);
        myPrefetch.run(*myMesh, myTriangleNormals.data(), sizeof(TriangleNormal));
    }
    if (predicted >= 0) {
        prefetchReports(myPrefetch.spokes(), myPrefetch.triangles());
        const MeshEdge& record = myMesh->myEdges[predicted];
        if (record.vertices[0] != NIL && record.vertices[1] != NIL) {
            const TriangleNormal* cache = myTriangleNormals.data();
            const std::vector<PendingNormal>& pending = myPendingNormals;
            auto updated = [cache, &pending](int triangle) -> const TriangleNormal& {
                for (const PendingNormal& item : pending)
                    if (item.triangle == triangle) return item.entry;
                return cache[triangle];
            };
            for (int side = 0; side < 2 && predictedSide < 0; ++side)
                if (judgeCollapse(predicted, side, updated)) predictedSide = side;
        }
    }

    if (shared) {
        finishJudging();
    } else if (changedCount > 0) {
        for (int i = 0; i < changedCount; ++i)
            myJudgedAccepted[size_t(i)] = myFilter.accept(myJudgedEdges[size_t(i)]) ? 1 : 0;
    }
    reenterEdges(myJudgedEdges, myJudgedAccepted);
    storeTriangleNormals(myPendingNormals);

    bool predictionHolds = predicted >= 0;
    for (;;) {
        if (myEdgeList.empty()) {
            createSortedEdgeList();
            initTriangleNormals();
            predictionHolds = false;  // the normals are all new
            if (myEdgeList.empty()) {
                *edge = NIL;
                *end = 0;
                return false;
            }
        }
        int candidate = NIL;
        float cost = 0;
        myEdgeList.takeCheapest(&candidate, &cost);
        const bool predictedHere = predictionHolds && candidate == predicted;
        predictionHolds = false;
        if (candidate < 0) continue;
        const MeshEdge& record = myMesh->myEdges[candidate];
        if (record.vertices[0] == NIL || record.vertices[1] == NIL) continue;
        int side = -1;
        if (predictedHere) side = predictedSide;
        else if (canCollapse(candidate, 0)) side = 0;
        else if (canCollapse(candidate, 1)) side = 1;
        if (side < 0) continue;
        myWarmVertex = record.vertices[side ^ 1];
        *edge = candidate;
        *end = side;
        return true;
    }
}

// A batch takes microseconds; a wait far longer means that a worker lost
// its processor in the middle of a task. Where that keeps happening (a busy
// machine) one worker fewer takes part; a quiet stretch lets one more back.
// Which thread judges an edge never changes its answer.
void MetricEdgeSelector::finishJudging()
{
    constexpr auto kStall = std::chrono::microseconds(50);
    constexpr int kWindow = 1024, kStallsToShrink = 3;
    const auto before = std::chrono::steady_clock::now();
    myWorkers->finish();
    if (myWorkers->workerCount() == 0) return;
    if (std::chrono::steady_clock::now() - before > kStall) ++myStalls;
    if (++myBatches < kWindow) return;
    const int active = myWorkers->activeWorkers();
    if (myStalls >= kStallsToShrink) myWorkers->setActiveWorkers(active - 1);
    else if (myStalls == 0) myWorkers->setActiveWorkers(active + 1);
    myBatches = 0;
    myStalls = 0;
}

namespace {

// The triangles of a fan already met. A fan of a closed surface meets each
// triangle twice and rarely holds more than a dozen, so the ids stay on the
// stack and a short scan finds them. A larger fan (a flat face swept into one
// corner can give a vertex hundreds) marks its triangles in a per-thread
// table instead, so that each one costs the same however large the fan.
class FanTriangleSet {
public:
    explicit FanTriangleSet(size_t triangleCount) : myTriangleCount(triangleCount) {}
    FanTriangleSet(const FanTriangleSet&) = delete;
    FanTriangleSet& operator=(const FanTriangleSet&) = delete;

    // False when the triangle is already held.
    bool insert(int triangle)
    {
        if (myMarks) {
            uint32_t& mark = (*myMarks)[size_t(triangle)];
            if (mark == myStamp) return false;
            mark = myStamp;
            ++myCount;
            return true;
        }
        for (int i = 0; i < myCount; ++i)
            if (myInline[i] == triangle) return false;
        if (myCount == kInline) {
            spill();
            return insert(triangle);
        }
        myInline[myCount++] = triangle;
        return true;
    }
    int size() const { return myCount; }

private:
    // Moves the held triangles into the table under a stamp no earlier fan
    // of this thread used.
    void spill()
    {
        thread_local std::vector<uint32_t> marks;
        thread_local uint32_t lastStamp = 0;
        if (marks.size() < myTriangleCount) marks.resize(myTriangleCount, 0);
        if (++lastStamp == 0) {
            std::fill(marks.begin(), marks.end(), 0);
            lastStamp = 1;
        }
        myMarks = &marks;
        myStamp = lastStamp;
        for (int i = 0; i < myCount; ++i) marks[size_t(myInline[i])] = myStamp;
    }

    static constexpr int kInline = 32;
    int myInline[kInline];
    int myCount = 0;
    size_t myTriangleCount;
    std::vector<uint32_t>* myMarks = nullptr;
    uint32_t myStamp = 0;
};

}  // namespace

// Judging edge by edge walks every vertex's fan once for each of its
// spokes. Here each vertex walks its fan once and judges its removal along
// every spoke from that walk (removalsAlongSpokes); what it cannot settle
// there (a spoke with fewer than two triangles, a broken triangle in the
// fan) the edge's own test settles. Each answer is the one canCollapse
// gives, and an edge is accepted when either end may go, as isCollapsible.
void MetricEdgeSelector::acceptAllEdges(std::vector<uint8_t>& accepted)
{
    const int64_t edgeCount = int64_t(myMesh->myEdges.size());
    const int64_t vertexCount = int64_t(myMesh->myVertices.size());
    // Per slot and edge; only the vertex in that slot writes its entry.
    std::vector<uint8_t> removable[2];
    for (std::vector<uint8_t>& slot : removable) slot.assign(size_t(edgeCount), kRemovalUnknown);
    forEachChunk(chunkThreads(myThreadCount, vertexCount), vertexCount, [&](int64_t begin, int64_t end) {
        std::vector<FanTriangle> fan;
        std::vector<float> distances;
        // The fans of the vertices lie anywhere in memory: a batch of them
        // is walked ahead, so that their misses overlap.
        constexpr int64_t kBatch = 16;
        FanPrefetch ahead;
        for (int64_t batch = begin; batch < end; batch += kBatch) {
            const int64_t batchEnd = std::min(end, batch + kBatch);
            for (int64_t vertex = batch; vertex < batchEnd; ++vertex) ahead.add(int(vertex));
            ahead.run(*myMesh, myTriangleNormals.data(), sizeof(TriangleNormal));
            for (int64_t vertex = batch; vertex < batchEnd; ++vertex)
                removalsAlongSpokes(int(vertex), fan, distances, removable[0].data(), removable[1].data());
        }
    });
    accepted.assign(size_t(edgeCount), 0);
    forEachChunk(chunkThreads(myThreadCount, edgeCount), edgeCount, [&](int64_t begin, int64_t end) {
        for (int64_t edge = begin; edge < end; ++edge) {
            auto mayGo = [&](int slot) {
                const uint8_t known = removable[slot][size_t(edge)];
                return known == kRemovalUnknown ? canCollapse(int(edge), slot) : known == kRemovalAllowed;
            };
            accepted[size_t(edge)] = mayGo(0) || mayGo(1) ? 1 : 0;
        }
    });
}

void MetricEdgeSelector::removalsAlongSpokes(int vertex, std::vector<FanTriangle>& fan, std::vector<float>& distances,
                                             uint8_t* removable0, uint8_t* removable1)
{
    const MeshEdge* edges = myMesh->myEdges.data();
    const MeshVertexEdgeList& spokes = myMesh->myVertices[vertex].edges;
    if (spokes.empty()) return;

    // The fan as judgeCollapse walks it.
    fan.clear();
    bool border = false;
    FanTriangleSet held(myMesh->myTriangles.size());
    for (int spoke : spokes) {
        const MeshEdgeTriangleList& around = edges[spoke].triangles;
        if (around.size() < 2) {
            border = true;
            break;
        }
        for (int triangle : around) {
            if (!held.insert(triangle)) continue;
            FanTriangle entry{triangle, {NIL, NIL, NIL}};
            // A broken triangle is reported by every test that meets it:
            // leave this vertex to the edges' own tests.
            if (!cornersWithoutReport(triangle, entry.vertices)) return;
            fan.push_back(entry);
        }
    }

    const TriangleNormal* cache = myTriangleNormals.data();
    auto normals = [cache](int triangle) -> const TriangleNormal& { return cache[triangle]; };
    // The tests start at the entry that refused last (for the first spoke,
    // the one an earlier test of this vertex remembered), which mostly
    // refuses again. Any refusal settles the answer whichever entry gives
    // it; only when all pass are the distances added, in fan order.
    size_t start = 0;
    const int remembered = myRefusals[kRefusalsPerVertex * size_t(vertex)].load(std::memory_order_relaxed);
    for (size_t i = 0; i < fan.size(); ++i)
        if (fan[i].triangle == remembered) start = i;
    distances.resize(fan.size());
    auto allowed = [&](int kept) {
        if (kept == NIL || border || fan.size() < 3) return false;
        for (size_t step = 0, i = start; step < fan.size(); ++step, i = i + 1 == fan.size() ? 0 : i + 1) {
            float distance = 0;
            const FanTest test = testFanCorners(fan[i].triangle, fan[i].vertices, vertex, kept, normals, &distance);
            if (test == FanTest::Refuses) {
                if (i != start) rememberRefusal(vertex, fan[i].triangle);
                start = i;
                return false;
            }
            distances[i] = test == FanTest::Passes ? distance : -1.0f;
        }
        float distanceSum = 0;
        for (float distance : distances)
            if (!(distance < 0)) distanceSum += distance;  // a square, or NaN as the plain sum takes it
        return !(distanceSum > _maxDistanceSquared);
    };
    for (int spoke : spokes) {
        const MeshEdge& record = edges[spoke];
        if (record.triangles.size() < 2) continue;  // no fan test: the edge's own test
        for (int slot = 0; slot < 2; ++slot) {
            if (record.vertices[slot] != vertex) continue;
            (slot == 0 ? removable0 : removable1)[spoke] =
                allowed(record.vertices[slot ^ 1]) ? kRemovalAllowed : kRemovalRefused;
        }
    }
}

bool MetricEdgeSelector::isCollapsible(int edge)
{
    // Either order gives the same answer. The edges judged again after a
    // collapse mostly end at the kept vertex, which has just moved and mostly
    // may not go at once: the other end first usually settles the answer
    // with one fan walk.
    if (myWarmVertex != NIL && myMesh->myEdges[edge].vertices[0] == myWarmVertex)
        return canCollapse(edge, 1) || canCollapse(edge, 0);
    return canCollapse(edge, 0) || canCollapse(edge, 1);
}

bool MetricEdgeSelector::canCollapseBorder(int edge, int removed, int kept) const
{
    const MeshVertex& vertex = myMesh->myVertices[removed];
    if (vertex.edges.size() != 3) return false;
    Vec3f towardsKept = myMesh->myVertices[kept].position - vertex.position;
    if (towardsKept.squaredLength() != 0) normalizeAnyLength(towardsKept);
    for (int other : vertex.edges) {
        if (other == edge) continue;
        const MeshEdge& record = myMesh->myEdges[other];
        if (record.vertices[0] == NIL || record.vertices[1] == NIL) continue;
        Vec3f along = myMesh->myVertices[record.vertices[1]].position - myMesh->myVertices[record.vertices[0]].position;
        if (along.squaredLength() != 0) normalizeAnyLength(along);
        if (std::fabs(double(towardsKept.dot(along))) > myBorderThreshold) return true;
    }
    return false;
}

bool MetricEdgeSelector::canCollapse(int edge, int end)
{
    const TriangleNormal* cache = myTriangleNormals.data();
    return judgeCollapse(edge, end, [cache](int triangle) -> const TriangleNormal& { return cache[triangle]; });
}

template <class Normals>
MetricEdgeSelector::FanTest MetricEdgeSelector::testFanTriangle(int triangle, int removed, int kept,
                                                                const Normals& normals, float* distance) const
{
    int corners[3];
    triangleCorners(triangle, corners);
    return testFanCorners(triangle, corners, removed, kept, normals, distance);
}

template <class Normals>
MetricEdgeSelector::FanTest MetricEdgeSelector::testFanCorners(int triangle, const int found[3], int removed,
                                                               int kept, const Normals& normals, float* distance) const
{
    int corners[3] = {found[0], found[1], found[2]};
    for (int& corner : corners)
        if (corner == removed) corner = kept;
    const int a = corners[0], b = corners[1], c = corners[2];
    if (a < 0 || b < 0 || c < 0 || a == b || b == c || a == c) return FanTest::Vanishes;

    // The cheap refusals first: they need no cross product.
    const TriangleNormal& cached = normals(triangle);
    if (cached.invalid) return FanTest::Refuses;
    const Vec3f before(cached.normal[0], cached.normal[1], cached.normal[2]);
    if (before.squaredLength() == 0) return FanTest::Refuses;

    // The plane normal (b - a) x (c - a) is exactly the negated face normal
    // (c - a) x (b - a): one cross product serves both tests.
    const MeshVertex* vertices = myMesh->myVertices.data();
    const Vec3f& pa = vertices[a].position;
    const Vec3f planeNormal = unitCross(vertices[b].position - pa, vertices[c].position - pa);
    *distance = squaredPlaneDistance(planeNormal, pa, vertices[removed].position);
    if (*distance > _maxDistanceSquared) return FanTest::Refuses;

    const Vec3f moved = -planeNormal;
    if (moved.squaredLength() == 0) return FanTest::Refuses;
    if (double(moved.dot(before)) < 0.8) return FanTest::Refuses;
    return FanTest::Passes;
}

bool MetricEdgeSelector::isFanTriangle(int triangle, int vertex) const
{
    if (triangle < 0 || triangle >= int(myMesh->myTriangles.size())) return false;
    const MeshVertexEdgeList& spokes = myMesh->myVertices[vertex].edges;
    for (int edge : myMesh->myTriangles[triangle].edges) {
        if (edge < 0) continue;
        const MeshEdge& spoke = myMesh->myEdges[edge];
        if (spoke.vertices[0] != vertex && spoke.vertices[1] != vertex) continue;
        if (!std::binary_search(spokes.begin(), spokes.end(), edge)) continue;  // the walk would not meet it
        for (int listed : spoke.triangles)
            if (listed == triangle) return true;
    }
    return false;
}

void MetricEdgeSelector::rememberRefusal(int vertex, int triangle) const
{
    std::atomic<int>* slots = &myRefusals[kRefusalsPerVertex * size_t(vertex)];
    const int last = slots[0].load(std::memory_order_relaxed);
    if (last == triangle) return;
    slots[1].store(last, std::memory_order_relaxed);
    slots[0].store(triangle, std::memory_order_relaxed);
}

template <class Normals>
bool MetricEdgeSelector::judgeCollapse(int edge, int end, const Normals& normals) const
{
    const MeshEdge& record = myMesh->myEdges[edge];
    if (record.triangles.empty()) return true;
    const int removed = record.vertices[end];
    const int kept = record.vertices[end ^ 1];
    if (removed == NIL) return false;
    if (kept == NIL) return false;
    if (record.triangles.size() == 1) return canCollapseBorder(edge, removed, kept);

    // The fan of the removed vertex in collectVertexTriangles order, each
    // triangle tested as soon as it is met. Every test only reads, and any
    // failure (a border spoke, a test, too small a fan) means false, so
    // stopping at the first one, and taking the tests of the triangles in
    // any order, gives the same answer as collecting first. Only the distance
    // sum depends on the order, and it adds in fan order.
    const MeshEdge* edges = myMesh->myEdges.data();
    const MeshVertexEdgeList& spokes = myMesh->myVertices[removed].edges;
    if (spokes.empty()) return false;

    // So the fan triangles that last refused this vertex's removal are tried
    // first. A vertex keeps being judged while it has moved little: the kept
    // end of a run of collapses along a flat row towards the edges of the
    // rows beside it, and each of those towards it, and the same triangles
    // refuse each time. Any thread may have written the slots; whichever
    // triangle they name is checked to be in the fan before it counts.
    float distance = 0;
    for (size_t slot = 0; slot < kRefusalsPerVertex; ++slot) {
        const int known = myRefusals[kRefusalsPerVertex * size_t(removed) + slot].load(std::memory_order_relaxed);
        if (known != NIL && isFanTriangle(known, removed) &&
            testFanTriangle(known, removed, kept, normals, &distance) == FanTest::Refuses)
            return false;
    }

    FanTriangleSet fan(myMesh->myTriangles.size());
    float distanceSum = 0;
    for (int spoke : spokes) {
        const MeshEdgeTriangleList& around = edges[spoke].triangles;
        if (around.size() < 2) return false;  // the vertex is on a border
        for (int triangle : around) {
            if (!fan.insert(triangle)) continue;
            const FanTest test = testFanTriangle(triangle, removed, kept, normals, &distance);
            if (test == FanTest::Vanishes) continue;
            if (test == FanTest::Refuses) {
                rememberRefusal(removed, triangle);
                return false;
            }
            distanceSum += distance;
        }
    }
    if (fan.size() < 3) return false;
    return !(distanceSum > _maxDistanceSquared);
}

void MetricEdgeSelector::triangleCorners(int triangle, int out[3]) const
{
    if (!cornersWithoutReport(triangle, out)) myMesh->getTriangleVertices(triangle, out);  // it reports the broken triangle
}

// Mesh::getTriangleVertices without the call, for a whole triangle; false
// for a broken one.
bool MetricEdgeSelector::cornersWithoutReport(int triangle, int out[3]) const
{
    const MeshTriangle& record = myMesh->myTriangles[triangle];
    const MeshEdge* edges = myMesh->myEdges.data();
    // A whole triangle: the first edge gives two distinct corners and the
    // second the third one.
    const int first = record.edges[0], second = record.edges[1];
    if (first >= 0 && second >= 0) {
        const int a = edges[first].vertices[0], b = edges[first].vertices[1];
        if (a >= 0 && b >= 0 && a != b) {
            const int* next = edges[second].vertices;
            const int c = next[0] != NIL && next[0] != a && next[0] != b ? next[0] : next[1];
            if (c >= 0 && c != a && c != b) {
                out[0] = a;
                out[1] = b;
                out[2] = c;
                return true;
            }
        }
    }
    out[0] = out[1] = out[2] = NIL;
    int found = 0;
    for (int edge : record.edges) {
        if (edge < 0) continue;
        for (int vertex : edges[edge].vertices) {
            if (vertex == out[0] || vertex == out[1] || vertex == out[2]) continue;
            out[found++] = vertex;
            if (found == 3) return true;
        }
    }
    return false;
}

void MetricEdgeSelector::collectVertexTriangles(int edge, int end, std::vector<FanTriangle>& fan) const
{
    const int vertex = myMesh->myEdges[edge].vertices[end];
    if (vertex == NIL || myMesh->myVertices[vertex].edges.empty()) return;
    for (int spoke : myMesh->myVertices[vertex].edges) {
        const MeshEdge& record = myMesh->myEdges[spoke];
        if (record.triangles.size() < 2) {
            fan.clear();
            return;
        }
        for (int triangle : record.triangles) {
            bool held = false;
            for (const FanTriangle& entry : fan) held = held || entry.triangle == triangle;
            if (held) continue;
            FanTriangle entry{triangle, {NIL, NIL, NIL}};
            myMesh->getTriangleVertices(triangle, entry.vertices);
            fan.push_back(entry);
        }
    }
}
