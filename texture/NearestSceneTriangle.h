#pragma once
// The baker's nearest-triangle query: the same triangle and texture
// coordinates as SceneTriangleOctree::findNearest, found in the same order,
// but without taking counted references to the triangle's texture (their
// counts are plain integers), so that several bake threads can query one
// octree at once.

#include "core/Vec.h"
#include "scene/SceneTriangleOctree.h"

struct NearestSceneTriangle {
    const SceneTriangle* triangle = nullptr;  // inside the octree
    double u = 0, v = 0;                      // texture coordinates at the nearest point
    double squaredDistance = 0;
};

// False when no triangle is stored in the cells that the cube of edge
// cubeEdge around point overlaps; found is then left alone.
bool findNearestSceneTriangle(const SceneTriangleOctree& octree, const Vec3d& point, float cubeEdge,
                              NearestSceneTriangle& found);
