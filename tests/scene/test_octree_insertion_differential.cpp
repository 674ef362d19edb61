// Insertion into both octrees against a plain transcription of the insertion
// procedure (every child tested with the exact triangle/cell test), built on
// the calling thread and through the background inserter alike: the same
// cells must hold the same items in the same order.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "core/Mesh.h"
#include "core/TriBoxOverlap.h"
#include "scene/MeshEdgeOctree.h"
#include "scene/OctreeBounds.h"
#include "scene/SceneTriangleOctree.h"
#include "scene/TriangleInsideCell.h"

namespace {

// Double-precision corners of one test triangle, kept apart from the octrees' own records so the
// reference insertion can run on them directly.
struct Triangle {
    Vec3d v[3];
    // Each axis takes the smallest and largest of the three corner coordinates, which gives the
    // axis-aligned box that the reference uses for its fit test.
    Box3d box() const
    {
        Box3d b;
        for (int a = 0; a < 3; ++a) {
            b.min[a] = std::fmin(v[0][a], std::fmin(v[1][a], v[2][a]));
            b.max[a] = std::fmax(v[0][a], std::fmax(v[1][a], v[2][a]));
        }
        return b;
    }
};

// --- reference transcription ------------------------------------------------

struct RefNode {
    // Low corner and per-axis extent of the cell. A child has half the size and is shifted by half
    // the size on each axis whose octant bit is set.
    Vec3d origin{0, 0, 0};
    Vec3d size{0, 0, 0};
    // Slots stay empty until child() fills them, so a present child means something was stored in
    // or passed through that octant. The comparisons require the real trees to have exactly the
    // same children.
    std::unique_ptr<RefNode> children[8];
    std::vector<int> items;  // triangle numbers in storing order
    std::vector<int> edges;  // edge tree only

    // Bit 0 of the octant number shifts x, bit 1 shifts y and bit 2 shifts z. For example, octant
    // 5 (binary 101) of a cell at the origin with size 8 starts at (4, 0, 4).
    Vec3d childOrigin(int i) const
    {
        Vec3d o = origin;
        if (i & 1) o.x += size.x / 2;
        if (i & 2) o.y += size.y / 2;
        if (i & 4) o.z += size.z / 2;
        return o;
    }
    // Creates the child on first use with the derived origin and half size, so repeated calls for
    // one octant return the same node.
    RefNode* child(int i)
    {
        if (!children[i]) {
            children[i] = std::make_unique<RefNode>();
            children[i]->origin = childOrigin(i);
            children[i]->size = size * 0.5;
        }
        return children[i].get();
    }
    // True when the box lies within one octant, with faces counted as inside. For a cell at the
    // origin with size 8, a box from (4,0,0) to (5,1,1) fits octant 1 even though it touches the x
    // midplane.
    bool fits(const Box3d& b) const
    {
        for (int i = 0; i < 8; ++i) {
            const Vec3d o = childOrigin(i), hi = o + size * 0.5;
            if (o.x <= b.min.x && o.y <= b.min.y && o.z <= b.min.z && b.max.x <= hi.x && b.max.y <= hi.y &&
                b.max.z <= hi.z)
                return true;
        }
        return false;
    }
    // The child's centre is its origin plus a quarter of the parent size, and its half extent is
    // that same quarter. The exact triangle/box test can accept a triangle for several octants,
    // including one it only touches on a shared face.
    bool overlaps(int i, const Triangle& t) const
    {
        const Vec3d half = size * 0.25;
        return triBoxOverlap(childOrigin(i) + half, half, t.v[0], t.v[1], t.v[2]);
    }
};

// Used for a triangle that does not fit one octant while the cell is shallower than the minimum
// storage depth. It goes to every overlapping child and is stored there once depth + 1 reaches
// minDepth. For example, with minDepth 2 at depth 0, it recurses into depth-1 children and is
// stored in their depth-2 children.
template <class Store>
void refPushDown(RefNode& n, int depth, const Triangle& t, int minDepth, Store& store)
{
    bool taken = false;
    for (int i = 0; i < 8; ++i) {
        if (!n.overlaps(i, t)) continue;
        taken = true;
        if (depth + 1 >= minDepth)
            store(*n.child(i));
        else
            refPushDown(*n.child(i), depth + 1, t, minDepth, store);
    }
    // When no octant test accepts the triangle, it stays in this cell rather than being dropped.
    if (!taken) store(n);
}

// Descends while the triangle's box fits one octant, yet sends it into every octant the exact test
// accepts. A triangle that does not fit is pushed down until the minimum depth, and below that
// depth it is stored where it is.
template <class Store>
void refInsert(RefNode& n, int depth, const Triangle& t, int minDepth, Store& store)
{
    // Depth 10 is the last level, with cells of root size / 1024. Anything reaching it is stored
    // there without further tests.
    if (depth >= 10) return store(n);
    // Fit is judged on the bounding box, but descent uses the exact per-octant test, so a fitting
    // triangle can still enter a neighbouring octant whose face it touches.
    if (n.fits(t.box())) {
        bool taken = false;
        for (int i = 0; i < 8; ++i) {
            if (!n.overlaps(i, t)) continue;
            taken = true;
            refInsert(*n.child(i), depth + 1, t, minDepth, store);
        }
        if (!taken) store(n);
        return;
    }
    // Above the minimum depth, a straddling triangle is spread over the overlapping children
    // instead of staying in a shallow cell.
    if (depth < minDepth) return refPushDown(n, depth, t, minDepth, store);
    store(n);
}

// Point-in-cell test with all six faces included, so an edge end lying on a face counts for both
// cells sharing it.
bool insideClosed(const Vec3d& p, const RefNode& n)
{
    const Vec3d hi = n.origin + n.size;
    return n.origin.x <= p.x && p.x <= hi.x && n.origin.y <= p.y && p.y <= hi.y && n.origin.z <= p.z &&
           p.z <= hi.z;
}

// --- comparison ---------------------------------------------------------------

void expectSameTriangleTree(const RefNode& ref, const SceneTriangleOctreeNode& node, int* cells)
{
    // Counts every visited cell so the caller can compare the total with the octree's own node
    // count.
    ++*cells;
    // Lengths are checked first, then record indices position by position, so both membership and
    // storing order must match.
    ASSERT_EQ(node.myTriangles.size(), ref.items.size());
    for (size_t k = 0; k < ref.items.size(); ++k) ASSERT_EQ(int(node.myTriangles.recordIndex(k)), ref.items[k]);
    for (int i = 0; i < 8; ++i) {
        // An extra empty child in either tree fails here, just as a missing one does.
        ASSERT_EQ(bool(node.myChildren[i]), bool(ref.children[i])) << "octant " << i;
        if (ref.children[i]) expectSameTriangleTree(*ref.children[i], *node.myChildren[i], cells);
    }
}

// Same walk for the edge tree: triangle numbers in order, then the whole edge list compared as one
// vector.
void expectSameEdgeTree(const RefNode& ref, const MeshEdgeOctreeNode& node)
{
    ASSERT_EQ(node.myTriangles.size(), ref.items.size());
    for (size_t k = 0; k < ref.items.size(); ++k) ASSERT_EQ(node.myTriangles[k], ref.items[k]) << k;
    ASSERT_EQ(node.myEdges, ref.edges);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(bool(node.myChildren[i]), bool(ref.children[i])) << "octant " << i;
        if (ref.children[i]) expectSameEdgeTree(*ref.children[i], *node.myChildren[i]);
    }
}

// Every cell's content bounds, bit for bit, in visiting order.
template <class Node>
void collectContent(const Node& node, std::vector<uint64_t>* out)
{
    // Min corner x, y, z, then max corner x, y, z, each copied as raw 64-bit patterns, so -0 and
    // +0 differ here although == treats them as equal. Children follow depth-first in octant
    // order.
    for (const Vec3d* v : {&node.myContentMin, &node.myContentMax})
        for (int a = 0; a < 3; ++a) {
            uint64_t bits;
            const double value = (*v)[a];
            std::memcpy(&bits, &value, sizeof bits);
            out->push_back(bits);
        }
    for (const auto& child : node.myChildren)
        if (child) collectContent(*child, out);
}

// Small and large triangles, many with corners on cell faces of some depth
// (where the overlap tests decide), some reaching outside the root.
std::vector<Triangle> soup(uint32_t seed, const Vec3d& origin, double size, int count)
{
    // Fixed seed, so each case produces the same soup on every run and in both builds.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Triangle> out;
    for (int n = 0; n < count; ++n) {
        // Every fourth triangle is large, and the other three kinds are small.
        const int kind = n % 4;
        // Large triangles span up to the root size, and small ones span size * 2^-3 down to size *
        // 2^-12. For example, unit 0 gives size/8 and unit 1 gives size/4096.
        const double extent = kind == 3 ? size * unit(rng) : size * std::pow(2.0, -3.0 - 9.0 * unit(rng));
        Triangle t;
        Vec3d base;
        // Bases run from 5% below to 5% beyond the root, so some triangles reach outside it.
        for (int a = 0; a < 3; ++a) base[a] = origin[a] - 0.05 * size + 1.1 * size * unit(rng);
        for (auto& v : t.v)
            for (int a = 0; a < 3; ++a) v[a] = base[a] + extent * (unit(rng) - 0.5);
        if (kind == 1 || kind == 2) {
            // Snap coordinates onto the cell planes of a random depth.
            const double cell = size / double(1 << (1 + int(unit(rng) * 10)));
            for (auto& v : t.v)
                for (int a = 0; a < 3; ++a)
                    if (unit(rng) < 0.5) v[a] = origin[a] + std::round((v[a] - origin[a]) / cell) * cell;
        }
        out.push_back(t);
    }
    return out;
}

// Seed for the soup, low corner of the root, and edge length of the cubic root.
struct Case {
    uint32_t seed;
    Vec3d origin;
    double size;
};

// Covers a large power-of-two root, small roots with fractional corners, and a root far from zero
// where rounding of large coordinates matters.
const Case kCases[] = {
    {1, {0, 0, 0}, 1024},
    {2, {-1.25, -0.75, -1.0}, 2.5},
    {3, {0.1, 0.1, 0.1}, 0.7},
    {4, {-3.0e6, 2.0e6, 5.0e5}, 1.0e3},  // far from the origin: small cells, large coordinates
};

}  // namespace

TEST(OctreeInsertionDifferential, SceneTriangleOctreeStoresAsThePlainInsertion)
{
    for (const Case& c : kCases) {
        const std::vector<Triangle> triangles = soup(c.seed, c.origin, c.size, 3000);
        RefNode ref;
        ref.origin = c.origin;
        ref.size = Vec3d(c.size, c.size, c.size);
        for (size_t n = 0; n < triangles.size(); ++n) {
            // Records the triangle number in whichever cell the reference reaches. n is captured
            // by reference, so each stored number is the current loop index.
            auto store = [&](RefNode& node) { node.items.push_back(int(n)); };
            // Uses the real octree's minimum storage depth so that both trees push down to the
            // same level.
            refInsert(ref, 0, triangles[n], SceneTriangleOctree::kMinStorageDepth, store);
        }
        // Index 0 holds the bounds from the calling-thread build, and index 1 holds those from the
        // background build.
        std::vector<uint64_t> content[2];
        for (bool background : {false, true}) {
            SceneTriangleOctree octree;
            // The root is set to the same cube as the reference root.
            octree.myRoot.myOrigin = c.origin;
            octree.myRoot.mySize = ref.size;
            // Between begin and end, additions go through the background inserter, and the tree is
            // only read after endBackgroundInsertion.
            if (background) octree.beginBackgroundInsertion();
            for (const Triangle& t : triangles) {
                SceneTriangle record;
                record.vertex0 = t.v[0];
                record.vertex1 = t.v[1];
                record.vertex2 = t.v[2];
                octree.addTriangle(record);
            }
            if (background) octree.endBackgroundInsertion();
            collectContent(octree.myRoot, &content[background]);
            int cells = 0;
            expectSameTriangleTree(ref, octree.myRoot, &cells);
            // The node count must equal the cells visited, so the octree holds no cell that the
            // reference lacks.
            EXPECT_EQ(size_t(cells), octree.numNodes());
            // Every cell holds the records themselves, in adding order.
            const Triangle& last = triangles.back();
            std::vector<RayHit> hits;
            // A ray along +z starts twice the root size below the last triangle's first corner,
            // and each hit it reports must point at a triangle record.
            octree.castRay(last.v[0] + Vec3d(0, 0, -2 * c.size), Vec3d(0, 0, 1), &hits);
            for (const RayHit& hit : hits) EXPECT_NE(hit.triangle, nullptr);
        }
        // Both builds must give bit-identical content bounds in every cell.
        EXPECT_EQ(content[0], content[1]);
    }
}

TEST(OctreeInsertionDifferential, MeshEdgeOctreeStoresAsThePlainInsertion)
{
    for (const Case& c : kCases) {
        // Offsetting the seed by 100 gives this tree a different soup from the first test.
        const std::vector<Triangle> triangles = soup(c.seed + 100, c.origin, c.size, 3000);
        // The edge tree reads float positions from its mesh.
        Mesh mesh;
        // Corners as the mesh stores them (rounded to float, then widened back), so the reference
        // tests exactly the positions that the edge tree reads.
        std::vector<Triangle> widened;
        for (const Triangle& t : triangles) {
            Triangle w;
            for (int k = 0; k < 3; ++k) {
                const Vec3f p(float(t.v[k].x), float(t.v[k].y), float(t.v[k].z));
                // Three new vertices per triangle, so corner k of triangle n is vertex 3n + k.
                mesh.myVertices.emplace_back(p);
                const Vec3f& stored = mesh.myVertices.back().position;
                w.v[k] = Vec3d(double(stored.x), double(stored.y), double(stored.z));
            }
            widened.push_back(w);
        }
        RefNode ref;
        ref.origin = c.origin;
        ref.size = Vec3d(c.size, c.size, c.size);
        // Side s of triangle n is edge 3n + s, and joins corners 0-1, 1-2 or 0-2.
        const int sideEnds[3][2] = {{0, 1}, {1, 2}, {0, 2}};
        for (size_t n = 0; n < widened.size(); ++n) {
            const Triangle& t = widened[n];
            // Besides the triangle number, a side is listed in a cell when either end lies in the
            // closed cell or the segment crosses the cell's box.
            auto store = [&](RefNode& node) {
                node.items.push_back(int(n));
                // The cell's centre and half extent are the form segmentBoxOverlap takes.
                const Vec3d half = node.size * 0.5, centre = node.origin + half;
                for (int s = 0; s < 3; ++s) {
                    const Vec3d& p = t.v[sideEnds[s][0]];
                    const Vec3d& q = t.v[sideEnds[s][1]];
                    if (insideClosed(p, node) || insideClosed(q, node) || segmentBoxOverlap(centre, half, p, q))
                        node.edges.push_back(int(3 * n) + s);
                }
            };
            // Same reference insertion, but with the edge tree's own minimum storage depth.
            refInsert(ref, 0, t, MeshEdgeOctree::kMinStorageDepth, store);
        }
        std::vector<uint64_t> content[2];
        for (bool background : {false, true}) {
            MeshEdgeOctree octree(&mesh);
            octree.myRoot.myOrigin = c.origin;
            octree.myRoot.mySize = ref.size;
            if (background) octree.beginBackgroundInsertion();
            for (size_t n = 0; n < widened.size(); ++n) {
                // Vertex and edge numbers both start at 3n, matching the numbering of the mesh
                // vertices and of the reference edges.
                const int v = int(3 * n), e = int(3 * n);
                octree.insertTriangle(int(n), v, v + 1, v + 2, e, e + 1, e + 2);
            }
            if (background) octree.endBackgroundInsertion();
            SCOPED_TRACE(testing::Message() << "seed " << c.seed << " background " << background);
            expectSameEdgeTree(ref, octree.myRoot);
            // One bounds record per edge, three per triangle.
            EXPECT_EQ(octree.myEdgeBounds.size(), 3 * widened.size());
            collectContent(octree.myRoot, &content[background]);
        }
        EXPECT_EQ(content[0], content[1]);
    }
}

// The root's content when its subtrees were filled on separate threads:
// per component the extreme, and of equal extremes (the two zeros) the one
// a sequential run meets first, whichever thread saw it.
TEST(OctreeInsertionDifferential, RootContentVotesKeepTheFirstOfEqualExtremes)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double present;  // the root's content before (inf: none)
        double values[2];
        // Each vote's position in a sequential run, made by placeOf. The cases show that equal
        // values go to the lower pair, and that a vote holding infinity (no content) counts for
        // nothing.
        uint64_t places[2];
        double expected;
    };
    const Case cases[] = {
        {inf, {-0.0, 0.0}, {ContentVote::placeOf(5, 1), ContentVote::placeOf(3, 0)}, 0.0},
        {inf, {-0.0, 0.0}, {ContentVote::placeOf(3, 1), ContentVote::placeOf(3, 2)}, -0.0},
        {inf, {0.0, -0.0}, {ContentVote::placeOf(4, -1), ContentVote::placeOf(4, 0)}, 0.0},
        {0.0, {-0.0, -1.0}, {ContentVote::placeOf(0, 0), ContentVote::placeOf(9, 7)}, -1.0},
        {0.0, {-0.0, 2.0}, {ContentVote::placeOf(0, 0), ContentVote::placeOf(9, 7)}, 0.0},
        {inf, {inf, 3.0}, {0, ContentVote::placeOf(1, 3)}, 3.0},
        {inf, {inf, inf}, {0, 0}, inf},
    };
    for (const Case& c : cases) {
        for (int axis = 0; axis < 3; ++axis) {
            SceneTriangleOctreeNode node;
            // The max mirrors the min with the sign flipped. An infinite present value therefore
            // means an empty cell (min inf, max -inf).
            node.myContentMin[axis] = c.present;
            node.myContentMax[axis] = -c.present;
            ContentVote votes[2];
            for (int k = 0; k < 2; ++k) {
                // Only the tested axis carries a value, and the others stay empty.
                Vec3d lo(inf, inf, inf), hi(-inf, -inf, -inf);
                lo[axis] = c.values[k];
                hi[axis] = -c.values[k];
                votes[k].add(lo, hi, c.places[k]);
            }
            // Case 5 shows that the node's existing +0 beats a voted -0 even at place (0,0), while
            // case 4 shows that a strictly smaller -1 still wins.
            applyContentVotes(node, votes, 2);
            EXPECT_EQ(node.myContentMin[axis], c.expected);
            // The sign checks catch a wrong zero, which EXPECT_EQ would let through.
            EXPECT_EQ(std::signbit(node.myContentMin[axis]), std::signbit(c.expected));
            EXPECT_EQ(node.myContentMax[axis], -c.expected);
            EXPECT_EQ(std::signbit(node.myContentMax[axis]), !std::signbit(c.expected));
        }
    }
}

// The shortcut in front of the exact test only ever answers true where the
// exact test does: triangles pressed against the cell's faces from inside,
// at distances around the margin, at several scales.
TEST(OctreeInsertionDifferential, InsideShortcutNeverContradictsTheExactTest)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int shortcuts = 0;
    for (int n = 0; n < 200000; ++n) {
        // Scales run from 1e-6 to 1e6, with x centres spread a thousand times wider than y.
        const double scale = std::pow(10.0, -6.0 + 12.0 * unit(rng));
        const Vec3d centre(scale * (unit(rng) - 0.5) * 1e3, scale * (unit(rng) - 0.5), scale * unit(rng));
        const Vec3d half(scale, scale, scale);
        Triangle t;
        for (auto& v : t.v)
            for (int a = 0; a < 3; ++a) {
                // Mostly inside, some corners just short of or on a face.
                const double gap = scale * std::pow(2.0, -20.0 - 40.0 * unit(rng));
                const double side = unit(rng) < 0.5 ? -1.0 : 1.0;
                // About 60% of coordinates are pressed toward a face, and the rest are uniform
                // across the cell.
                v[a] = unit(rng) < 0.6 ? centre[a] + side * (half[a] - gap)
                                       : centre[a] + half[a] * (2 * unit(rng) - 1);
            }
        if (!cornersInShortcutRange(t.v[0], t.v[1], t.v[2])) continue;
        // Only cases the shortcut accepts are checked, and for each one the exact test must agree.
        if (!triangleSurelyInsideCell(centre, half, t.box())) continue;
        ++shortcuts;
        ASSERT_TRUE(triBoxOverlap(centre, half, t.v[0], t.v[1], t.v[2])) << n;
    }
    // Requires enough accepted cases that the check is not empty.
    EXPECT_GT(shortcuts, 1000);
}

// The inline forms behind the pruning boxes give the library's answers.
TEST(OctreeInsertionDifferential, BoundHelpersMatchTheLibraryForms)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Includes signed zeros, the smallest denormals, FLT_MIN, the largest finite values and the
    // infinities, where stepping crosses zero or saturates.
    const float floats[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                            1.0f, -1.0f, 0.1f, -3.5e-20f, 7.25e30f, FLT_MAX, -FLT_MAX, inf, -inf};
    for (float f : floats) {
        EXPECT_EQ(floatStepDown(f), std::nextafter(f, -inf)) << f;
        // Where a step lands on zero, its sign must match that of nextafter as well.
        EXPECT_EQ(std::signbit(floatStepDown(f)), std::signbit(std::nextafter(f, -inf))) << f;
        EXPECT_EQ(floatStepUp(f), std::nextafter(f, inf)) << f;
        EXPECT_EQ(std::signbit(floatStepUp(f)), std::signbit(std::nextafter(f, inf))) << f;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // fmin and fmax return the other operand when one is NaN, and NaN only when both are, so the
    // helpers must do the same.
    const double doubles[] = {0.0, -0.0, 1.0, -2.5, 1e300, -1e-300, INFINITY, -INFINITY, nan};
    for (double a : doubles)
        for (double b : doubles) {
            const double lo = minOfPair(a, b), hi = maxOfPair(a, b);
            const double wantLo = std::fmin(a, b), wantHi = std::fmax(a, b);
            // NaN never compares equal, so two NaN results are accepted through isnan.
            EXPECT_TRUE(lo == wantLo || (std::isnan(lo) && std::isnan(wantLo))) << a << " " << b;
            EXPECT_TRUE(hi == wantHi || (std::isnan(hi) && std::isnan(wantHi))) << a << " " << b;
        }
}
