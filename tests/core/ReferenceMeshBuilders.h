/*
 * Mirrors the MeshCreator and CompactMeshCreator interfaces with std::map lookups, so their output
 * can be compared element for element. Every add goes through addByRule. With weld set, an
 * existing key returns its earlier index; otherwise the record is appended and the key
 * overwritten. MeshCreator::addTriangle first adds its three edges, each of which enters itself in
 * its two vertices' sorted edge lists. The triangle then enters itself in its edges' sorted
 * triangle lists. convertFromMesh walks a Mesh's triangles, recovers each triangle's corners from
 * two of its edges, and rebuilds it as a compact triangle.
 */
#pragma once
// Plain ordered-map builders, written straight from the builders' rules, to
// check the hashed builders against (and to time them in the benchmark).
// Keys are ordered exactly: vectors by z, y, x (Vec2f by v, u), edges by
// (high, low), triangles by their slots 2, 1, 0 then normal, compact
// triangles by vertices 2, 1, 0. Inputs must be finite.

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <vector>

#include "core/CompactMesh.h"
#include "core/Mesh.h"

namespace reference {

// Uses only <, so 0.0f and -0.0f are equivalent here and land on one key.
struct Vec3fLess {
    bool operator()(const Vec3f& a, const Vec3f& b) const
    {
        if (a.z < b.z) return true;
        if (b.z < a.z) return false;
        if (a.y < b.y) return true;
        if (b.y < a.y) return false;
        return a.x < b.x;
    }
};

struct Vec2fLess {
    bool operator()(const Vec2f& a, const Vec2f& b) const
    {
        if (a.v < b.v) return true;
        if (b.v < a.v) return false;
        return a.u < b.u;
    }
};

// addEdge stores keys as (low, high), so comparing element 1 first gives the (high, low) order.
struct EdgeKeyLess {
    bool operator()(const std::array<int, 2>& a, const std::array<int, 2>& b) const
    {
        if (a[1] != b[1]) return a[1] < b[1];
        return a[0] < b[0];
    }
};

// The normal index is compared last, so two triangles on the same three edges with different
// normals stay distinct keys.
struct TriangleKeyLess {  // edges[0..2], normal
    bool operator()(const std::array<int, 4>& a, const std::array<int, 4>& b) const
    {
        if (a[2] != b[2]) return a[2] < b[2];
        if (a[1] != b[1]) return a[1] < b[1];
        if (a[0] != b[0]) return a[0] < b[0];
        return a[3] < b[3];
    }
};

struct CompactTriangleKeyLess {
    bool operator()(const std::array<int, 3>& a, const std::array<int, 3>& b) const
    {
        if (a[2] != b[2]) return a[2] < b[2];
        if (a[1] != b[1]) return a[1] < b[1];
        return a[0] < b[0];
    }
};

// Keeps a sorted list free of duplicates. The value goes before the first element not less than
// it, and nothing is inserted when that element equals it. For example, inserting 4 into {2, 5}
// gives {2, 4, 5}, and inserting 5 leaves the list unchanged.
template <class List>
void insertAscending(List& list, int value)
{
    auto it = std::lower_bound(list.begin(), list.end(), value);
    if (it == list.end() || *it != value) list.insert(it, value);
}

// The shared add rule: a welded hit returns the earlier index; otherwise the
// record is appended and its key entered, replacing an equal key's entry.
template <class Map, class Key, class Append>
int addByRule(Map& map, const Key& key, bool weld, Append&& append)
{
    if (weld) {
        auto it = map.find(key);
        // A stored negative index counts as absent, so the record is appended and the key
        // re-entered.
        if (it != map.end() && it->second >= 0) return it->second;
    }
    int index = append();
    // operator[] overwrites an equal key. If v is added unwelded at index 0, then unwelded again
    // at index 1, a later welded add of v returns 1.
    map[key] = index;
    return index;
}

class MeshCreator {
public:
    explicit MeshCreator(Mesh* mesh) : myMesh(mesh) {}

    void reset(int nVertices, int nEdges, int nTriangles)
    {
        // Only the mesh is cleared. Normals are reserved at the triangle count.
        myMesh->clear();
        myMesh->myVertices.reserve(size_t(nVertices));
        myMesh->myNormals.reserve(size_t(nTriangles));
        myMesh->myEdges.reserve(size_t(nEdges));
        myMesh->myTriangles.reserve(size_t(nTriangles));
    }

    int addVertex(const Vec3f& position, bool weld)
    {
        return addByRule(myVertexMap, position, weld, [&] {
            myMesh->myVertices.push_back(MeshVertex(position));
            return int(myMesh->myVertices.size()) - 1;
        });
    }

    int addNormal(const Vec3f& normal, bool weld)
    {
        return addByRule(myNormalMap, normal, weld, [&] {
            myMesh->myNormals.push_back(normal);
            return int(myMesh->myNormals.size()) - 1;
        });
    }

    int addEdge(int a, int b, bool weld)
    {
        // Putting the smaller vertex first makes (a, b) and (b, a) the same key, so every stored
        // edge has vertices[0] <= vertices[1].
        const std::array<int, 2> key{std::min(a, b), std::max(a, b)};
        bool appended = false;
        int index = addByRule(myEdgeMap, key, weld, [&] {
            MeshEdge edge;
            edge.vertices[0] = key[0];
            edge.vertices[1] = key[1];
            myMesh->myEdges.push_back(edge);
            appended = true;
            return int(myMesh->myEdges.size()) - 1;
        });
        // Only an edge appended by this call is entered in its two vertices' lists; a welded hit
        // returns without touching them.
        if (appended) {
            insertAscending(myMesh->myVertices[size_t(key[0])].edges, index);
            insertAscending(myMesh->myVertices[size_t(key[1])].edges, index);
        }
        return index;
    }

    int addTriangle(int a, int b, int c, int normal, bool weld)
    {
        // Edges always weld, whatever the triangle's flag, so faces sharing a side share one edge
        // record.
        const int ab = addEdge(a, b, true), bc = addEdge(b, c, true), ac = addEdge(a, c, true);
        std::array<int, 3> e{ab, bc, ac};
        // Sorts the edge indices in descending order. Edges ab = 7, bc = 3 and ac = 5 are stored
        // as 7, 5, 3, and the key's comparison starts from slot 2, the smallest index.
        std::sort(e.begin(), e.end(), [](int x, int y) { return x > y; });
        const std::array<int, 4> key{e[0], e[1], e[2], normal};
        bool appended = false;
        int index = addByRule(myTriangleMap, key, weld, [&] {
            MeshTriangle triangle;
            triangle.edges[0] = e[0];
            triangle.edges[1] = e[1];
            triangle.edges[2] = e[2];
            triangle.normal = normal;
            myMesh->myTriangles.push_back(triangle);
            appended = true;
            return int(myMesh->myTriangles.size()) - 1;
        });
        // Runs from slot 2 down to slot 0, so the smallest edge index is entered first.
        // insertAscending keeps each list sorted whatever the order.
        if (appended)
            for (int slot = 2; slot >= 0; --slot) insertAscending(myMesh->myEdges[size_t(e[slot])].triangles, index);
        return index;
    }

    Mesh* myMesh;
    std::map<Vec3f, int, Vec3fLess> myVertexMap;
    std::map<Vec3f, int, Vec3fLess> myNormalMap;
    std::map<std::array<int, 2>, int, EdgeKeyLess> myEdgeMap;
    std::map<std::array<int, 4>, int, TriangleKeyLess> myTriangleMap;
};

class CompactMeshCreator {
public:
    explicit CompactMeshCreator(CompactMesh* mesh) : myMesh(mesh) {}

    int addVertex(const Vec3f& position, bool weld)
    {
        return addByRule(myVertexMap, position, weld, [&] {
            myMesh->myVertices.push_back(position);
            return int(myMesh->myVertices.size()) - 1;
        });
    }

    int addTexCoord(const Vec2f& uv, bool weld)
    {
        return addByRule(myTexCoordMap, uv, weld, [&] {
            myMesh->myTexCoords.push_back(uv);
            return int(myMesh->myTexCoords.size()) - 1;
        });
    }

    int addNormal(const Vec3f& normal, bool weld)
    {
        // Quantises each component to 0.001 by truncating toward zero through int. For example,
        // 0.57735 becomes 0.577 and -0.0019 becomes -0.001.
        const Vec3f q(float(int(normal.x * 1000.0) * 0.001), float(int(normal.y * 1000.0) * 0.001),
                      float(int(normal.z * 1000.0) * 0.001));
        return addByRule(myNormalMap, q, weld, [&] {
            myMesh->myNormals.push_back(q);
            return int(myMesh->myNormals.size()) - 1;
        });
    }

    int addTriangle(int a, int b, int c, const Vec3f& normal, bool weld)
    {
        // Repeated corner indices only print a warning; the triangle is still added.
        if (a == b || b == c || a == c) {
            std::printf("WARNING: CompactMeshCreator::addTriangle() : triangle with identical indices added!\n");
            std::fflush(stdout);
        }
        // The quantised normal always welds, so triangles whose normals agree to three decimals
        // share one normal entry.
        const int n = addNormal(normal, true);
        // The key keeps the corners in the given order, so (a, b, c) and (b, c, a) are different
        // triangles.
        return addByRule(myTriangleMap, std::array<int, 3>{a, b, c}, weld, [&] {
            myMesh->myTriangles.push_back(CompactTriangle(a, b, c, n));
            return int(myMesh->myTriangles.size()) - 1;
        });
    }

    void convertFromMesh(const Mesh& mesh)
    {
        std::printf("CompactMeshCreator::convertFromMesh()...\n");
        std::printf("numVertices= %d\n", int(mesh.myVertices.size()));
        std::printf("numEdges = %d\n", int(mesh.myEdges.size()));
        std::printf("numTriangle = %d\n", int(mesh.myTriangles.size()));
        std::fflush(stdout);
        for (const MeshTriangle& t : mesh.myTriangles) {
            // A triangle with any NIL edge is skipped before its edges are looked up.
            if (t.edges[0] == NIL || t.edges[1] == NIL || t.edges[2] == NIL) continue;
            const MeshEdge& A = mesh.myEdges[size_t(t.edges[0])];
            const MeshEdge& B = mesh.myEdges[size_t(t.edges[1])];
            int c;
            // The third corner is B's end that A does not share. For example, with A = (2, 5) and
            // B = (5, 9), A[1] equals B[0], so c = 9 and the triangle is (2, 5, 9).
            if (A.vertices[0] == B.vertices[0]) c = B.vertices[1];
            else if (A.vertices[1] == B.vertices[1]) c = B.vertices[0];
            else if (A.vertices[1] == B.vertices[0]) c = B.vertices[1];
            else c = B.vertices[0];
            // The corners come out as A's two stored ends followed by c, so the corner order
            // follows the edge storage.
            const int v[3] = {A.vertices[0], A.vertices[1], c};
            int compact[3];
            bool stopped = false;
            for (int k = 0; k < 3; ++k) {
                // A NIL corner drops the triangle, but vertices already added in this loop stay in
                // the compact mesh.
                if (v[k] == NIL) {
                    stopped = true;
                    break;
                }
                compact[k] = addVertex(mesh.myVertices[size_t(v[k])].position, true);
            }
            if (stopped) continue;
            // Triangles are added unwelded, so every surviving triangle gets its own entry even
            // when it repeats, while positions were welded above.
            addTriangle(compact[0], compact[1], compact[2], mesh.myNormals[size_t(t.normal)], false);
        }
        std::printf("numCompactVertices= %d\n", int(myMesh->myVertices.size()));
        std::printf("numCompactTriangle = %d\n", int(myMesh->myTriangles.size()));
        std::fflush(stdout);
    }

    CompactMesh* myMesh;
    std::map<Vec3f, int, Vec3fLess> myVertexMap;
    std::map<Vec2f, int, Vec2fLess> myTexCoordMap;
    std::map<Vec3f, int, Vec3fLess> myNormalMap;
    std::map<std::array<int, 3>, int, CompactTriangleKeyLess> myTriangleMap;
};

}  // namespace reference
