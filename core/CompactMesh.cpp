/*
 * Constructor and destructor write a trace line each, and two passes walk the triangles: one drops
 * texture coordinates, the other counts triangles whose three vertex indices are all set.
 */
#include "core/CompactMesh.h"

#include "core/TraceStream.h"

CompactMesh::CompactMesh() { trace("CompactMesh::CompactMesh()"); }

CompactMesh::~CompactMesh() { trace("CompactMesh::~CompactMesh()"); }

void CompactMesh::clearTexCoords()
{
    // Swapping with an empty vector releases the storage, which clear() alone would keep.
    std::vector<Vec2f>().swap(myTexCoords);
    for (CompactTriangle& triangle : myTriangles)
        triangle.texCoords[0] = triangle.texCoords[1] = triangle.texCoords[2] = NIL;
    ++myChangeCount;
}

int CompactMesh::numValidTriangles() const
{
    int count = 0;
    for (const CompactTriangle& triangle : myTriangles)
        if (triangle.vertices[0] != NIL && triangle.vertices[1] != NIL && triangle.vertices[2] != NIL) ++count;
    return count;
}
