#pragma once
// The one test of whether a mesh is drawn and exported with its texture atlas.

#include <vector>

#include "core/Image.h"
#include "core/RefPointer.h"

class CompactMesh;

// True when a bake produced patches (`patchImages` not empty), the bake's own
// atlas exists (`extractorAtlas` not null) and every triangle of `mesh` has
// three texture-coordinate indices into its texture-coordinate array. Any
// other mesh is treated as untextured: a texture without complete
// coordinates would be drawn or written inconsistently.
bool isTexturedMesh(const std::vector<RefPointer<Image>>& patchImages, const Image* extractorAtlas,
                    const CompactMesh& mesh);
