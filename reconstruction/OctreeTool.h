/*
 * Abstract base of the tools that build a voxel volume from a scene triangle octree; it cannot be
 * copied.
 */
#pragma once
// The abstract, counted base of the reconstruction tools.

#include <cstdint>

#include "core/Vec.h"

class ProgressCallback;
class SceneTriangleOctree;

class OctreeTool {
public:
    OctreeTool() = default;
    OctreeTool(const OctreeTool&) = delete;
    OctreeTool& operator=(const OctreeTool&) = delete;

    virtual ~OctreeTool() = default;
    virtual bool createVoxelVolume(SceneTriangleOctree* octree, ProgressCallback* callback) = 0;
    virtual bool freeData() { return true; }
    virtual bool initData() { return true; }

    // Public reference count starting at 0; nothing here changes it.
    int32_t myRefCount = 0;
};
