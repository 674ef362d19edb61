// The winding repair of a compact mesh against its stored normals.

#include <gtest/gtest.h>

#include "core/CompactMesh.h"
#include "core/CompactMeshWinding.h"

TEST(WindingRepair, ClockwiseTrianglesAreTurnedAndOthersLeftAlone)
{
    struct Case {
        const char* name;
        Vec3f normal;
        int normalIndex;
        bool swapped;
    };
    // The corners (0,0,0), (1,0,0), (0,1,0) run counter-clockwise seen from +z, so only the -z
    // normal turns the triangle; a zero normal, a NIL index and index 5 with a single stored
    // normal all leave it as it is.
    const Case cases[] = {
        {"counter-clockwise around +z", {0, 0, 1}, 0, false},
        {"clockwise around -z", {0, 0, -1}, 0, true},
        {"zero normal", {0, 0, 0}, 0, false},
        {"no normal", {0, 0, 1}, NIL, false},
        {"normal past the array", {0, 0, 1}, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompactMesh mesh;
        mesh.myVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 2}};
        mesh.myNormals = {c.normal};
        CompactTriangle t(0, 1, 2, c.normalIndex);
        // The distinct texture indices 7, 8 and 9 show that corners 1 and 2 trade their texture
        // coordinates together with their positions.
        t.texCoords[0] = 7, t.texCoords[1] = 8, t.texCoords[2] = 9;
        mesh.myTriangles = {t};
        // A degenerate triangle stays as it is.
        mesh.myTriangles.emplace_back(0, 0, 3, c.normalIndex);
        repairTriangleWinding(mesh);
        const CompactTriangle& r = mesh.myTriangles[0];
        EXPECT_EQ(r.vertices[1], c.swapped ? 2 : 1);
        EXPECT_EQ(r.vertices[2], c.swapped ? 1 : 2);
        EXPECT_EQ(r.texCoords[1], c.swapped ? 9 : 8);
        EXPECT_EQ(r.texCoords[2], c.swapped ? 8 : 9);
        // Corner 1 of the degenerate triangle stays 0 even under the -z normal.
        EXPECT_EQ(mesh.myTriangles[1].vertices[1], 0);
    }
}
