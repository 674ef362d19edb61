/*
 * Builds a CompactMesh through four IndexHashTables, one for each kind of record. Each table is
 * keyed by a 64-bit hash and stores only indices into the mesh arrays. Every add goes through
 * enterRecord: the table answers with an equal earlier index or with the fresh one, and only a
 * fresh answer appends to the mesh. convertFromMesh walks an edge-based Mesh, recovers each
 * triangle's corners from its first two edges, welds their positions and adds the triangle
 * unwelded with its face normal.
 */
#include "core/CompactMeshCreator.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace {

uint64_t hashVec3(const Vec3f& p) { return meshhash::ofFloats(p.x, p.y, p.z); }

uint64_t hashVec2(const Vec2f& uv) { return meshhash::ofInts(meshhash::floatBits(uv.u), meshhash::floatBits(uv.v)); }

uint64_t hashTriangle(const int32_t vertices[3])
{
    // The key follows corner order, so (0, 1, 2) and (1, 2, 0) hash and compare as different
    // triangles.
    return meshhash::combine(meshhash::ofInts(uint32_t(vertices[0]), uint32_t(vertices[1])), uint32_t(vertices[2]));
}

// Thousandths, truncated toward zero. A value that is not a number, or whose
// thousandths lie beyond int, cannot be converted to int; it is pinned to 0
// or the nearest int bound instead.
float quantizeComponent(float value)
{
    // The product is taken in double. For 0.7071 it is about 707.1, truncated to 707, and gives
    // 0.707. For -0.0005 it is -0.5, which truncates to 0.
    double scaled = double(value) * 1000.0;
    int q;
    // NaN is tested first because every comparison with NaN is false, so it would otherwise reach
    // the int conversion.
    if (std::isnan(scaled)) q = 0;
    else if (scaled >= 2147483647.0) q = INT_MAX;
    else if (scaled <= -2147483648.0) q = INT_MIN;
    else q = int(scaled);
    return float(q * 0.001);
}

// Appends the record at newIndex when the table took it as a new entry.
template <class Record, class Equal, class HashOf>
int enterRecord(IndexHashTable& table, std::vector<Record>& records, const Record& record, uint64_t hash,
                bool weld, Equal&& equal, HashOf&& hashOf)
{
    // This is the index the record gets if it is appended. The table receives it as the candidate
    // entry.
    int newIndex = int(records.size());
    // The first lambda tests whether stored index i holds an equal record, with indices not yet in
    // the array counted as unequal. The second reads a stored entry's hash back from the mesh and
    // reports false for such indices.
    int index = table.enter(
        hash, newIndex, weld, [&](int i) { return size_t(i) < records.size() && equal(records[size_t(i)]); },
        [&](int i, uint64_t& h) {
            if (size_t(i) >= records.size()) return false;
            h = hashOf(records[size_t(i)]);
            return true;
        });
    // The array grows only when the table hands back the candidate, so table indices and array
    // positions stay in step.
    if (index == newIndex) records.push_back(record);
    return index;
}

}  // namespace

Vec3f CompactMeshCreator::quantizeNormal(const Vec3f& normal)
{
    return {quantizeComponent(normal.x), quantizeComponent(normal.y), quantizeComponent(normal.z)};
}

int CompactMeshCreator::addVertex(const Vec3f& position, bool weld)
{
    return enterRecord(
        myVertexMap, myMesh->myVertices, position, hashVec3(position), weld,
        [&](const Vec3f& p) { return p == position; }, hashVec3);
}

int CompactMeshCreator::addTexCoord(const Vec2f& uv, bool weld)
{
    return enterRecord(
        myTexCoordMap, myMesh->myTexCoords, uv, hashVec2(uv), weld, [&](const Vec2f& t) { return t == uv; },
        hashVec2);
}

int CompactMeshCreator::addNormal(const Vec3f& normal, bool weld)
{
    // The normal is quantised before both hashing and storing. (0, 0.7071, 0.7071) and (0,
    // 0.70715, 0.70709) both become (0, 0.707, 0.707) and share one welded entry.
    const Vec3f quantized = quantizeNormal(normal);
    return enterRecord(
        myNormalMap, myMesh->myNormals, quantized, hashVec3(quantized), weld,
        [&](const Vec3f& n) { return n == quantized; }, hashVec3);
}

int CompactMeshCreator::addTriangle(int a, int b, int c, const Vec3f& normal, bool weld)
{
    // A triangle with repeated indices is only reported; it is still added below.
    if (a == b || b == c || a == c) {
        std::printf("WARNING: CompactMeshCreator::addTriangle() : triangle with identical indices added!\n");
        std::fflush(stdout);
    }
    // The normal is welded with true whatever the weld argument is, so equal quantised normals
    // always share one index.
    const CompactTriangle record(a, b, c, addNormal(normal, true));
    return enterRecord(
        myTriangleMap, myMesh->myTriangles, record, hashTriangle(record.vertices), weld,
        [&](const CompactTriangle& t) {
            return t.vertices[0] == a && t.vertices[1] == b && t.vertices[2] == c;
        },
        [](const CompactTriangle& t) { return hashTriangle(t.vertices); });
}

void CompactMeshCreator::convertFromMesh(const Mesh& mesh)
{
    std::printf("CompactMeshCreator::convertFromMesh()...\n");
    std::fflush(stdout);
    std::printf("numVertices= %zu\n", mesh.myVertices.size());
    std::fflush(stdout);
    std::printf("numEdges = %zu\n", mesh.myEdges.size());
    std::fflush(stdout);
    std::printf("numTriangle = %zu\n", mesh.myTriangles.size());
    std::fflush(stdout);

    const size_t numEdges = mesh.myEdges.size();
    const size_t numVertices = mesh.myVertices.size();
    for (const MeshTriangle& triangle : mesh.myTriangles) {
        // All three edges must be set, although only the first two are read below.
        if (triangle.edges[0] == NIL || triangle.edges[1] == NIL || triangle.edges[2] == NIL) continue;
        // Indices past the arrays are skipped like NIL ones rather than read.
        if (triangle.edges[0] < 0 || size_t(triangle.edges[0]) >= numEdges || triangle.edges[1] < 0 ||
            size_t(triangle.edges[1]) >= numEdges)
            continue;
        const MeshEdge& A = mesh.myEdges[size_t(triangle.edges[0])];
        const MeshEdge& B = mesh.myEdges[size_t(triangle.edges[1])];
        int third;
        // The third corner is the end of B that A lacks. A = (3, 5) with B = (5, 9) gives 9 by the
        // third test. A = (3, 5) with B = (9, 3) fails all three tests, so the else takes B's
        // first end, 9.
        if (A.vertices[0] == B.vertices[0]) third = B.vertices[1];
        else if (A.vertices[1] == B.vertices[1]) third = B.vertices[0];
        else if (A.vertices[1] == B.vertices[0]) third = B.vertices[1];
        else third = B.vertices[0];

        // Corner order follows edge A's direction, and that sets the compact triangle's winding.
        const int corners[3] = {A.vertices[0], A.vertices[1], third};
        int compact[3];
        bool complete = true;
        for (int k = 0; k < 3 && complete; ++k) {
            if (corners[k] < 0 || size_t(corners[k]) >= numVertices) {
                complete = false;
                break;
            }
            // Welding maps a position shared by several triangles to one compact vertex.
            compact[k] = addVertex(mesh.myVertices[size_t(corners[k])].position, true);
        }
        if (!complete) continue;
        // A triangle without a face normal (NIL or past the array) gets the zero vector.
        Vec3f normal(0, 0, 0);
        if (triangle.normal >= 0 && size_t(triangle.normal) < mesh.myNormals.size())
            normal = mesh.myNormals[size_t(triangle.normal)];
        // Triangles are added unwelded, so repeated triangles are kept. For a later welded lookup
        // of that key, the table keeps the latest one.
        addTriangle(compact[0], compact[1], compact[2], normal, false);
    }

    std::printf("numCompactVertices= %zu\n", myMesh->myVertices.size());
    std::fflush(stdout);
    std::printf("numCompactTriangle = %zu\n", myMesh->myTriangles.size());
    std::fflush(stdout);
}

size_t CompactMeshCreator::tableMemoryBytes() const
{
    return myVertexMap.memoryBytes() + myTexCoordMap.memoryBytes() + myNormalMap.memoryBytes() +
           myTriangleMap.memoryBytes();
}
