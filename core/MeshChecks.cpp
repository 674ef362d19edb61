// The consistency checks of Mesh. Each visits its records in index order,
// writes one line per finding to standard output, goes on to the end, and
// closes with a banner when any finding failed it. Indices past the arrays
// are reported, never followed.

#include <algorithm>
#include <cstdio>

#include "core/Mesh.h"

namespace {

void writeBanner(const char* check)
{
    std::printf("**************\nMesh failed %s()\n**************\n", check);
}

// Binary search, so the answer holds only for an ascending list.
template <class List>
bool listsSorted(const List& list, int value)
{
    return std::binary_search(list.begin(), list.end(), value);
}

// Linear search, for lists whose order is not trusted.
template <class List>
bool listsAnywhere(const List& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Every edge listed by a vertex must exist and have that vertex as one of its ends.
bool Mesh::checkMeshByVertices() const
{
    bool ok = true;
    for (size_t i = 0; i < myVertices.size(); ++i) {
        for (int e : myVertices[i].edges) {
            // Any negative index, not only NIL, gets this message.
            if (e < 0) {
                std::printf("Vertex #%zu has NIL (-1) edge\n", i);
                ok = false;
            } else if (size_t(e) >= myEdges.size()) {
                std::printf("Vertex #%zu has illegal edge #%d\n", i, e);
                ok = false;
            } else if (myEdges[size_t(e)].vertices[0] != int(i) && myEdges[size_t(e)].vertices[1] != int(i)) {
                std::printf("Vertex #%zu has edge #%d that does not point to it\n", i, e);
                ok = false;
            }
        }
    }
    if (!ok) writeBanner("checkMeshByVertices");
    // Output is flushed whether or not the check failed.
    std::fflush(stdout);
    return ok;
}

bool Mesh::checkMeshByEdges() const
{
    bool ok = true;
    for (size_t i = 0; i < myEdges.size(); ++i) {
        const MeshEdge& edge = myEdges[i];
        const int a = edge.vertices[0], b = edge.vertices[1];
        // The a >= 0 test keeps removed edges, which have both ends NIL, from being reported here.
        if (a >= 0 && a == b) {
            std::printf("Edge #%zu has identical vertices #%d\n", i, a);
            ok = false;
        }
        // Only the case where exactly one end is negative is reported.
        if ((a < 0) != (b < 0)) {
            std::printf("Edge #%zu has only one valid vertex :\n   %d\n   %d\n", i, a, b);
            ok = false;
        }
        for (int x : {a, b}) {
            if (x < 0) continue;
            if (size_t(x) >= myVertices.size()) {
                std::printf("Edge #%zu has illegal vertex #%d\n", i, x);
                ok = false;
                continue;
            }
            const MeshVertex& vertex = myVertices[size_t(x)];
            if (Vec3f::equals(vertex.position, kRemovedVertexPosition)) {
                std::printf("Edge #%zu has deleted vertex #%d\n", i, x);
                ok = false;
            }
            // The vertex list is meant to be ascending, but a broken mesh may
            // not keep it so; search it whole.
            if (!listsAnywhere(vertex.edges, int(i))) {
                std::printf("Edge #%zu has vertex that is not connected to it (#%d\n", i, x);
                ok = false;
            }
        }
        // Each triangle listed by an edge must exist, hold the edge in one of its slots, and have
        // no NIL slot.
        for (int t : edge.triangles) {
            if (t < 0) {
                std::printf("Edge #%zu has NIL Triangle !%d\n", i, t);
                ok = false;
                continue;
            }
            if (size_t(t) >= myTriangles.size()) {
                std::printf("Edge #%zu has illegal Triangle #%d\n", i, t);
                ok = false;
                continue;
            }
            const int* slots = myTriangles[size_t(t)].edges;
            if (slots[0] != int(i) && slots[1] != int(i) && slots[2] != int(i)) {
                std::printf("Edge #%zu has Triangle #%d that is not connected to it\n", i, t);
                ok = false;
            }
            if (slots[0] == NIL || slots[1] == NIL || slots[2] == NIL) {
                std::printf("Edge #%zu has Triangle #%d with NIL (-1) edges!\n", i, t);
                ok = false;
            }
        }
    }
    if (!ok) writeBanner("checkMeshByEdges");
    std::fflush(stdout);
    return ok;
}

bool Mesh::checkMeshByTriangles() const
{
    bool ok = true;
    for (size_t i = 0; i < myTriangles.size(); ++i) {
        const int* slots = myTriangles[i].edges;
        const int e0 = slots[0], e1 = slots[1], e2 = slots[2];
        // Duplicate edges are printed without setting ok to false. Pairs of NIL slots in removed
        // triangles are ignored.
        if ((e0 >= 0 && e0 == e1) || (e1 >= 0 && e1 == e2) || (e0 >= 0 && e0 == e2))
            std::printf("Triangle #%zu has duplicate edges:\n    %d\n    %d\n    %d\n", i, e0, e1, e2);

        int numEdges = 0;
        for (int slot = 0; slot < 3; ++slot) {
            const int e = slots[slot];
            // NIL slots are skipped; numEdges counts the remaining slots for the check after the
            // loop.
            if (e < 0) continue;
            ++numEdges;
            if (size_t(e) >= myEdges.size()) {
                std::printf("Triangle #%zu has illegal edge #%d\n", i, e);
                ok = false;
                continue;
            }
            const MeshEdgeTriangleList& listed = myEdges[size_t(e)].triangles;
            // The edge's triangle list is searched by binary search, so this relies on it being
            // ascending.
            if (!listsSorted(listed, int(i))) {
                std::printf("Triangle #%zu has edge that does not point to it #%d\n", i, e);
                ok = false;
            }
            // Each other triangle that shares edge e is compared slot by slot. Triangles (9, 5, 2)
            // and (9, 5, 3) share 2 edges and are reported; such a pair is visited once per shared
            // edge, so it is reported for each one.
            for (int d : listed) {
                if (d < 0 || d == int(i)) continue;
                if (size_t(d) >= myTriangles.size()) {
                    std::printf("Triangle #%zu has illegal neighbor triangle #%d\n", i, d);
                    ok = false;
                    continue;
                }
                const int* other = myTriangles[size_t(d)].edges;
                int shared = 0;
                for (int k = 0; k < 3; ++k)
                    if (slots[k] == other[0] || slots[k] == other[1] || slots[k] == other[2]) ++shared;
                if (shared == 3) {
                    std::printf("Triangle #%zu has identical neighbor triangle #%d\n", i, d);
                    ok = false;
                } else if (shared == 2) {
                    std::printf("Triangle #%zu has neighbor triangle #%d with more than one edge identical\n", i, d);
                    ok = false;
                }
            }
        }
        // 0 (removed) and 3 are the only accepted counts.
        if (numEdges != 0 && numEdges != 3) {
            std::printf("Triangle #%zu has illegal number of edges numEdges= %d\n", i, numEdges);
            ok = false;
        }
    }
    if (!ok) writeBanner("checkMeshByTriangles");
    std::fflush(stdout);
    return ok;
}
