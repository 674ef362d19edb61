/*
 * Serializes a loaded MorvendixScene into a flat byte stream through a caller-given sink, for
 * comparing two loads by their bytes. write() emits scalar counts and boxes, then the triangle
 * octree (materials, then cells depth-first), the edge octree (edge bounds, then cells) and the
 * welded mesh, each only when present. Values go out in their in-memory byte form, lists as a
 * 32-bit count followed by items narrowed to int32. Two maps persist across calls: myRecordsSeen,
 * so that each triangle record is written in full only where it is first met, and myTextureNames,
 * which numbers textures by first use so that address keys never reach the stream.
 */
#pragma once
// Writes everything a load builds into a byte stream: the counts and boxes,
// the materials, every cell of both octrees with what it holds, each stored
// record with its texture, and the whole welded mesh. Two loads built the
// same stores exactly when their streams are equal. Textures are named by
// the order in which the records first use them (their keys are addresses).

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/Mesh.h"
#include "scene/MeshEdgeOctree.h"
#include "pipeline/MorvendixScene.h"
#include "scene/OctreeEdgeFinder.h"
#include "scene/SceneTexture.h"
#include "scene/SceneTriangleOctree.h"

class LoadedStateWriter {
public:
    using Sink = std::function<void(const void* bytes, size_t count)>;

    explicit LoadedStateWriter(Sink sink) : mySink(std::move(sink)) {}

    // No flag marks an absent octree, edge finder or mesh, so a missing part shows only as a
    // shorter stream.
    void write(const MorvendixScene& scene)
    {
        put(scene.myNumTriangles);
        put(scene.myNumTextures);
        putArray(scene.myTriangleMin);
        putArray(scene.myTriangleMax);
        putArray(scene.mySceneOrigin);
        putArray(scene.mySceneSize);
        putArray(scene.myModelOrigin);
        putArray(scene.myModelSize);
        put(uint32_t(scene.myTextures.size()));
        if (scene.myTriangleOctree) writeTriangleOctree(*scene.myTriangleOctree);
        if (scene.myEdgeFinder) writeEdgeOctree(*scene.myEdgeFinder->myOctree);
        if (scene.myOriginalMesh) writeMesh(*scene.myOriginalMesh);
    }

private:
    // Host byte order and layout, so streams compare only between runs on the same platform.
    template <class T>
    void put(const T& value)
    {
        mySink(&value, sizeof value);
    }
    // One sink call for the whole array: sizeof values is N * sizeof(T).
    template <class T, size_t N>
    void putArray(const T (&values)[N])
    {
        mySink(values, sizeof values);
    }
    void put(const Vec3d& v)
    {
        put(v.x);
        put(v.y);
        put(v.z);
    }
    void put(const Vec3f& v)
    {
        put(v.x);
        put(v.y);
        put(v.z);
    }
    void put(const PruneBox& b)
    {
        putArray(b.min);
        putArray(b.max);
    }
    template <class List>
    void putList(const List& list)
    {
        put(uint32_t(list.size()));
        for (const auto& item : list) put(int32_t(item));
    }

    // The child mask has bit i set when slot i holds a child, e.g. children in slots 0 and 3 give
    // 0b1001 = 9; the children then follow in slot order.
    template <class Node>
    void putCell(const Node& node)
    {
        put(node.myOrigin);
        put(node.mySize);
        put(node.hasContent());
        if (node.hasContent()) {
            put(node.myContentMin);
            put(node.myContentMax);
        }
        uint8_t children = 0;
        for (int i = 0; i < 8; ++i)
            if (node.myChildren[i]) children |= uint8_t(1 << i);
        put(children);
    }

    void writeMaterial(const SceneMaterial& m)
    {
        putArray(m.ambient);
        putArray(m.diffuse);
        putArray(m.specular);
        putArray(m.emission);
        put(m.shininess);
        put(m.transparency);
    }

    void writeRecord(const SceneTriangle& t)
    {
        put(t.normal);
        put(t.materialNumber);
        put(t.vertex0);
        put(t.vertex1);
        put(t.vertex2);
        const float coordinates[6] = {t.s0, t.t0, t.s1, t.t1, t.s2, t.t2};
        putArray(coordinates);
        put(t.solid);
        // -1 marks a record with no texture.
        int32_t texture = -1;
        if (t.texture) {
            // A new texture receives the current map size as its number, so the first one met is 0
            // and the next is 1; later uses write only that number, and the texture body is
            // written only when it is added.
            auto [it, added] = myTextureNames.try_emplace(t.texture.get(), int32_t(myTextureNames.size()));
            texture = it->second;
            if (added) writeTexture(*t.texture);
        }
        put(texture);
    }

    void writeTexture(const TextureSource& source)
    {
        put(int32_t(source.getModel()));
        // Only a SceneTexture with an image writes its size and pixels; any other source writes
        // just its model and a false flag.
        const auto* texture = dynamic_cast<const SceneTexture*>(&source);
        put(bool(texture && texture->myImage));
        if (!texture || !texture->myImage) return;
        const Image& image = *texture->myImage;
        put(image.myWidth);
        put(image.myHeight);
        put(image.myComponents);
        if (image.myData) mySink(image.myData, image.byteCount());
    }

    void writeTriangleCell(const SceneTriangleOctreeNode& node)
    {
        putCell(node);
        put(uint32_t(node.myTriangles.size()));
        for (size_t k = 0; k < node.myTriangles.size(); ++k) {
            const uint32_t index = node.myTriangles.recordIndex(k);
            put(index);
            put(node.myBounds[k]);
            // A record is written in full where it is first met.
            if (myRecordsSeen.size() <= index) myRecordsSeen.resize(size_t(index) + 1, false);
            put(bool(myRecordsSeen[index]));
            if (!myRecordsSeen[index]) writeRecord(node.myTriangles[k]);
            myRecordsSeen[index] = true;
        }
        // Depth-first in slot order, matching the bits of the mask written by putCell.
        for (const auto& child : node.myChildren)
            if (child) writeTriangleCell(*child);
    }

    void writeTriangleOctree(const SceneTriangleOctree& octree)
    {
        put(uint32_t(octree.myMaterials.size()));
        for (const SceneMaterial& m : octree.myMaterials) writeMaterial(m);
        writeTriangleCell(octree.myRoot);
    }

    void writeEdgeCell(const MeshEdgeOctreeNode& node)
    {
        putCell(node);
        putList(node.myTriangles);
        putList(node.myEdges);
        for (const auto& child : node.myChildren)
            if (child) writeEdgeCell(*child);
    }

    void writeEdgeOctree(const MeshEdgeOctree& octree)
    {
        put(uint32_t(octree.myEdgeBounds.size()));
        for (const EdgeBounds& b : octree.myEdgeBounds) put(b);
        writeEdgeCell(octree.myRoot);
    }

    // Vertices with their edge lists, then normals, then edges with their vertex pair and triangle
    // list, then triangles with their edges and normal.
    void writeMesh(const Mesh& mesh)
    {
        put(uint32_t(mesh.myVertices.size()));
        for (const MeshVertex& v : mesh.myVertices) {
            put(v.position);
            putList(v.edges);
        }
        put(uint32_t(mesh.myNormals.size()));
        for (const Vec3f& n : mesh.myNormals) put(n);
        put(uint32_t(mesh.myEdges.size()));
        for (const MeshEdge& e : mesh.myEdges) {
            putArray(e.vertices);
            putList(e.triangles);
        }
        put(uint32_t(mesh.myTriangles.size()));
        for (const MeshTriangle& t : mesh.myTriangles) {
            putArray(t.edges);
            put(t.normal);
        }
    }

    Sink mySink;
    // Keyed by address, so two textures with equal contents still get different numbers.
    std::map<const TextureSource*, int32_t> myTextureNames;
    // Both maps keep their contents between write() calls, so each scene needs its own writer.
    std::vector<bool> myRecordsSeen;
};

// The whole stream as one string (for small scenes).
inline std::string loadedStateBytes(const MorvendixScene& scene)
{
    // Every sink call appends its bytes in order, so the string is the whole stream.
    std::string bytes;
    LoadedStateWriter writer([&](const void* data, size_t count) {
        bytes.append(static_cast<const char*>(data), count);
    });
    writer.write(scene);
    return bytes;
}
