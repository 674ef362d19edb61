#pragma once
// One world-space triangle of the loaded scene, a plain value record. Copying
// it takes a further counted reference to its texture.

#include <cstdint>

#include "core/RefPointer.h"
#include "core/Vec.h"
#include "scene/SceneTexture.h"

struct SceneTriangle {
    // Unit normal in world space (the zero vector when the vertex normals cancel).
    Vec3d normal{0, 0, 0};
    // 1-based index into the octree's material list; 0 means no material (white).
    int32_t materialNumber = 0;
    // World-space corners in the order the scene library delivered them.
    Vec3d vertex0{0, 0, 0};
    Vec3d vertex1{0, 0, 0};
    Vec3d vertex2{0, 0, 0};
    // Texture coordinates after the texture matrix; 0 without a texture.
    float s0 = 0, t0 = 0, s1 = 0, t1 = 0, s2 = 0, t2 = 0;
    RefPointer<TextureSource> texture;  // null when untextured
    bool solid = false;                 // the shape hints declared the shape SOLID
};
