#pragma once
// Brings the records that the collapse test reads around a set of vertices
// into the cache: the vertices, their edge lists, the spokes with their
// triangle lists, the triangles with their cached normals, the triangles'
// edges and the positions of their ends. The picks jump across the whole
// mesh, so every one of these is a cache miss; one chain at a time leaves
// the memory idle between misses. Walking all vertices level by level
// instead lets the misses of one level overlap. Only prefetch hints are
// issued: nothing is written, so results cannot change.

#include <vector>

#include "core/Mesh.h"

class FanPrefetch {
public:
    // Each level reads what the level before fetched, so the earlier loads
    // have had the time of a whole level to arrive.
    void run(const Mesh& mesh, const void* triangleCache, size_t triangleCacheStride)
    {
        const MeshVertex* vertices = mesh.myVertices.data();
        const MeshEdge* edges = mesh.myEdges.data();
        const MeshTriangle* triangles = mesh.myTriangles.data();
        const char* cache = static_cast<const char*>(triangleCache);

        for (int v : myVertices) touch(&vertices[v], sizeof(MeshVertex));
        // A vertex with a very large fan (a flat face swept into one corner)
        // is met by many edges in a row and stays in the cache; walking its
        // fan for each of them would cost more than the tests themselves.
        std::erase_if(myVertices, [vertices](int v) { return vertices[v].edges.size() > kMostSpokes; });
        for (int v : myVertices)
            if (!vertices[v].edges.empty()) touch(vertices[v].edges.data(), vertices[v].edges.size() * sizeof(int));
        mySpokes.clear();
        for (int v : myVertices)
            for (int spoke : vertices[v].edges) {
                touch(&edges[spoke], sizeof(MeshEdge));
                mySpokes.push_back(spoke);
            }
        for (int spoke : mySpokes) {
            const MeshEdge& record = edges[spoke];
            if (!record.triangles.empty()) touch(record.triangles.data(), record.triangles.size() * sizeof(int));
            for (int end : record.vertices)
                if (end >= 0) touch(&vertices[end].position, sizeof(Vec3f));
        }
        myTriangles.clear();
        for (int spoke : mySpokes)
            for (int triangle : edges[spoke].triangles) {
                touch(&triangles[triangle], sizeof(MeshTriangle));
                if (cache) touch(cache + size_t(triangle) * triangleCacheStride, triangleCacheStride);
                myTriangles.push_back(triangle);
            }
        // The one edge of each fan triangle that is not a spoke.
        for (int triangle : myTriangles)
            for (int edge : triangles[triangle].edges)
                if (edge >= 0) touch(&edges[edge], sizeof(MeshEdge));
        myVertices.clear();
    }

    // The spokes and the fan triangles of the last run: the records a
    // collapse there reports, for the caller's own arrays indexed by them.
    const std::vector<int>& spokes() const { return mySpokes; }
    const std::vector<int>& triangles() const { return myTriangles; }

    // Queues the vertex (ignored when NIL) for the next run.
    void add(int vertex)
    {
        if (vertex < 0) return;
        // The reported edges mostly share the kept vertex: walk it once.
        for (int queued : myVertices)
            if (queued == vertex) return;
        myVertices.push_back(vertex);
    }
    void addEnds(const Mesh& mesh, int edge)
    {
        if (edge < 0 || edge >= int(mesh.myEdges.size())) return;
        add(mesh.myEdges[edge].vertices[0]);
        add(mesh.myEdges[edge].vertices[1]);
    }

    static void touch(const void* address, size_t bytes)
    {
        const char* first = static_cast<const char*>(address);
        __builtin_prefetch(first);
        // A record that straddles two cache lines needs both.
        if (bytes > 1) __builtin_prefetch(first + bytes - 1);
    }

private:
    static constexpr size_t kMostSpokes = 32;
    std::vector<int> myVertices;
    std::vector<int> mySpokes;
    std::vector<int> myTriangles;
};
