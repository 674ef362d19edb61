/*
 * Sets the current OpenGL colour from the debug colour and material tables, draws axis-aligned
 * wire boxes, and fills the overlay colour table once. Each setter checks its index against its
 * table and leaves the colour unchanged when it is out of range.
 */
#include "viewer/DebugGraphics.h"

#include <GL/gl.h>

namespace graphic {

void setColorIndex(int index)
{
    // A negative index would read before the table.
    if (index >= 0 && index < kListCount) glColor4fv(gColorTable[index]);
}

void setMaterialColor(int index)
{
    if (index >= 0 && size_t(index) < gMaterialList.size()) glColor4fv(gMaterialList[index].getDiffuse());
}

void drawWireBox(const Vec3f& a, const Vec3f& b, const float rgba[4])
{
    glColor4fv(rgba);
    // The corners' own z is replaced in each loop: the box is two rectangles at a.z and b.z joined
    // by four vertical lines.
    const Vec3f corners[4] = {{a.x, a.y, 0}, {b.x, a.y, 0}, {b.x, b.y, 0}, {a.x, b.y, 0}};
    for (float z : {a.z, b.z}) {
        glBegin(GL_LINE_LOOP);
        for (const Vec3f& c : corners) glVertex3f(c.x, c.y, z);
        glEnd();
    }
    glBegin(GL_LINES);
    for (const Vec3f& c : corners) {
        glVertex3f(c.x, c.y, a.z);
        glVertex3f(c.x, c.y, b.z);
    }
    glEnd();
}

}  // namespace graphic

float gDebugColors[20][4] = {};

void initDebugColors()
{
    static bool initialised = false;
    if (initialised) return;
    initialised = true;
    static const float rgb[11][3] = {{1, 1, 1},       {1, 0, 0},       {0, 1, 0},       {0, 0, 1},
                                     {1, 0.5f, 0.5f}, {0.5f, 1, 0.5f}, {0.5f, 0.5f, 1}, {0, 1, 1},
                                     {0.25f, 0, 0},   {0, 0.25f, 0},   {0, 0, 0.25f}};
    // Entries 0 to 10 come from the list and 11 to 19 are white; all are opaque.
    for (int i = 0; i < 20; ++i) {
        for (int c = 0; c < 3; ++c) gDebugColors[i][c] = i < 11 ? rgb[i][c] : 1.0f;
        gDebugColors[i][3] = 1.0f;
    }
}
