#pragma once
// Process-wide debug lists and colours of the viewer. Nothing in this
// program adds to the lists; the size report runs after every
// reconstruction and the colour setters at the start of every mesh draw.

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
// The current colour from the colour table (indices 0 to 8 only).
void setColorIndex(int index);
// The current colour from a material's diffuse colour (existing entries only).
void setMaterialColor(int index);
void drawWireBox(const Vec3f& a, const Vec3f& b, const float rgba[4]);

}  // namespace graphic

// The overlays' colour table, filled on the first call.
extern float gDebugColors[20][4];
void initDebugColors();
