/*
 * Gives the mesh tests bit-exact whole-mesh comparisons for Mesh and CompactMesh and a small
 * octahedron fixture. Each compare function asserts that every array has the same size, then walks
 * the elements in order. The first differing element ends the helper with its index in the
 * message. Positions, normals and texture coordinates are compared by their float bits.
 * buildOctahedron feeds six points and eight faces through a MeshCreator, passing true for every
 * weld flag.
 */
#pragma once
// Helpers shared by the mesh tests: a trace sink that keeps what it gets,
// whole-mesh comparison, and small fixtures.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/CompactMesh.h"
#include "core/Mesh.h"
#include "core/MeshCreator.h"
#include "core/TraceStream.h"
#include "tests/TestTraceCapture.h"

namespace meshtest {

using TraceCapture = TestTraceCapture;

// Compares raw bytes instead of using ==, so 0.0f and -0.0f count as different and two NaNs with
// the same bit pattern count as equal.
inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// An ASSERT_* failure here returns only from this void helper, so a caller that must stop as well
// has to check HasFatalFailure afterwards.
inline void expectSameMesh(const Mesh& a, const Mesh& b)
{
    // The sizes are checked first so that the element loops below never index past the end of the
    // shorter mesh.
    ASSERT_EQ(a.myVertices.size(), b.myVertices.size());
    ASSERT_EQ(a.myNormals.size(), b.myNormals.size());
    ASSERT_EQ(a.myEdges.size(), b.myEdges.size());
    ASSERT_EQ(a.myTriangles.size(), b.myTriangles.size());
    for (size_t i = 0; i < a.myVertices.size(); ++i) {
        const MeshVertex &x = a.myVertices[i], &y = b.myVertices[i];
        ASSERT_TRUE(sameBits(x.position.x, y.position.x) && sameBits(x.position.y, y.position.y) &&
                    sameBits(x.position.z, y.position.z))
            << "vertex " << i;
        // Edge lists are compared as whole containers, so their order must match as well as their
        // content.
        ASSERT_EQ(x.edges, y.edges) << "vertex " << i;
    }
    for (size_t i = 0; i < a.myNormals.size(); ++i)
        ASSERT_TRUE(sameBits(a.myNormals[i].x, b.myNormals[i].x) && sameBits(a.myNormals[i].y, b.myNormals[i].y) &&
                    sameBits(a.myNormals[i].z, b.myNormals[i].z))
            << "normal " << i;
    for (size_t i = 0; i < a.myEdges.size(); ++i) {
        ASSERT_EQ(a.myEdges[i].vertices[0], b.myEdges[i].vertices[0]) << "edge " << i;
        ASSERT_EQ(a.myEdges[i].vertices[1], b.myEdges[i].vertices[1]) << "edge " << i;
        ASSERT_EQ(a.myEdges[i].triangles, b.myEdges[i].triangles) << "edge " << i;
    }
    for (size_t i = 0; i < a.myTriangles.size(); ++i) {
        ASSERT_TRUE(a.myTriangles[i] == b.myTriangles[i]) << "triangle " << i;
        ASSERT_EQ(a.myTriangles[i].normal, b.myTriangles[i].normal) << "triangle " << i;
    }
}

inline void expectSameCompactMesh(const CompactMesh& a, const CompactMesh& b)
{
    ASSERT_EQ(a.myVertices.size(), b.myVertices.size());
    ASSERT_EQ(a.myTexCoords.size(), b.myTexCoords.size());
    ASSERT_EQ(a.myNormals.size(), b.myNormals.size());
    ASSERT_EQ(a.myTriangles.size(), b.myTriangles.size());
    for (size_t i = 0; i < a.myVertices.size(); ++i)
        ASSERT_TRUE(sameBits(a.myVertices[i].x, b.myVertices[i].x) && sameBits(a.myVertices[i].y, b.myVertices[i].y) &&
                    sameBits(a.myVertices[i].z, b.myVertices[i].z))
            << "vertex " << i;
    for (size_t i = 0; i < a.myTexCoords.size(); ++i)
        ASSERT_TRUE(sameBits(a.myTexCoords[i].u, b.myTexCoords[i].u) && sameBits(a.myTexCoords[i].v, b.myTexCoords[i].v))
            << "texcoord " << i;
    for (size_t i = 0; i < a.myNormals.size(); ++i)
        ASSERT_TRUE(sameBits(a.myNormals[i].x, b.myNormals[i].x) && sameBits(a.myNormals[i].y, b.myNormals[i].y) &&
                    sameBits(a.myNormals[i].z, b.myNormals[i].z))
            << "normal " << i;
    // Vertex and texture-coordinate indices must match slot by slot, so the same triangle with its
    // corners rotated counts as different.
    for (size_t i = 0; i < a.myTriangles.size(); ++i) {
        const CompactTriangle &x = a.myTriangles[i], &y = b.myTriangles[i];
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(x.vertices[k], y.vertices[k]) << "triangle " << i;
            ASSERT_EQ(x.texCoords[k], y.texCoords[k]) << "triangle " << i;
        }
        ASSERT_EQ(x.normal, y.normal) << "triangle " << i;
    }
}

// A closed octahedron of eight distinct triangles, built with welding.
inline void buildOctahedron(Mesh& mesh)
{
    MeshCreator creator(&mesh);
    creator.reset(100, 100, 100);
    // Indices 0 to 5 are +x, -x, +y, -y, +z and -z, each at distance 1 from the origin.
    const Vec3f p[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Faces 0 to 3 meet at the +z apex (index 4) and faces 4 to 7 at the -z apex (index 5). Each
    // face's corners are ordered so that the cross product below points outward.
    const int faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (const auto& f : faces) {
        // Each face adds its corner positions again with weld set to true, instead of reusing
        // indices kept here.
        int a = creator.addVertex(p[f[0]], true), b = creator.addVertex(p[f[1]], true),
            c = creator.addVertex(p[f[2]], true);
        // The normal is left unnormalised. For face {0, 2, 4}, (-1, 1, 0) × (-1, 0, 1) gives (1,
        // 1, 1), which has length √3.
        Vec3f n = (p[f[1]] - p[f[0]]).cross(p[f[2]] - p[f[0]]);
        creator.addTriangle(a, b, c, creator.addNormal(n, true), true);
    }
}

}  // namespace meshtest
