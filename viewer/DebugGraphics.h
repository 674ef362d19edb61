#pragma once
// The viewer's debug colours and drawing helpers over the process-wide debug
// lists. The colour setters run at the start of every mesh draw.

#include "core/Vec.h"
#include "scene/DebugLists.h"

namespace graphic {

// The current colour from the colour table (indices 0 to 8 only).
void setColorIndex(int index);
// The current colour from a material's diffuse colour (existing entries only).
void setMaterialColor(int index);
void drawWireBox(const Vec3f& a, const Vec3f& b, const float rgba[4]);

}  // namespace graphic

// The overlays' colour table, filled on the first call.
extern float gDebugColors[20][4];
void initDebugColors();
