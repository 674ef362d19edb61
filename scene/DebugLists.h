#pragma once
// Process-wide debug lists. Nothing in this program adds to them; their size
// report runs after every reconstruction, and the viewer's colour setters
// read them.

#include <vector>

#include "core/Vec.h"
#include "scene/SceneMaterial.h"

namespace graphic {

struct DebugLine {
    Vec3f start, end;
};
struct DebugTriangle {
    Vec3f corners[3];
};
struct DebugRGBTriangle {
    Vec3f corners[3];
    float colors[3][4];
};

inline constexpr int kListCount = 9;

extern float gColorTable[kListCount][4];
extern std::vector<DebugLine> gLineList[kListCount];
extern std::vector<DebugTriangle> gTriangleList[kListCount];
extern std::vector<DebugRGBTriangle> gRGBTriangleList;
extern std::vector<SceneMaterial> gMaterialList;

// Four lines on standard output: records and bytes of each list.
void printListSizes();

}  // namespace graphic
