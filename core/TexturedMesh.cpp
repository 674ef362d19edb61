/*
 * Accepts a mesh as textured only with patch images, an atlas, and in-range texture-coordinate
 * indices.
 */
#include "core/TexturedMesh.h"

#include "core/CompactMesh.h"

bool isTexturedMesh(const std::vector<RefPointer<Image>>& patchImages, const Image* extractorAtlas,
                    const CompactMesh& mesh)
{
    if (patchImages.empty() || !extractorAtlas) return false;
    const size_t texCoordCount = mesh.myTexCoords.size();
    // A single negative or too-large index anywhere rejects the whole mesh.
    for (const CompactTriangle& triangle : mesh.myTriangles)
        for (int32_t index : triangle.texCoords)
            if (index < 0 || size_t(index) >= texCoordCount) return false;
    return true;
}
