/*
 * Draws a CompactMesh through fixed-function OpenGL client arrays. render picks the mode; the
 * wireframe and visible-edge modes set polygon modes and call drawTriangles once or twice with
 * different texture and filter flags. drawTriangles takes per-corner arrays from a MeshDrawCache
 * (the given one, or one made on first use whose texture the destructor releases), decides whether
 * the extractor's atlas may tint the mesh, binds it through that cache, draws the triangles and
 * any normal lines, then restores the texture matrix, enables and client arrays it changed. An
 * allocation failure in the cache skips the draw and is remembered in myOutOfMemory.
 */
#include "viewer/CompactMeshRenderer.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>

#include "core/TexturedMesh.h"
#include "viewer/DebugGraphics.h"
#include "viewer/MeshDrawCache.h"

namespace {

constexpr float kTexturedColour[4] = {1, 1, 1, 1};
constexpr float kUntexturedColour[4] = {0.3f, 0.3f, 0.3f, 1};
constexpr float kNormalLineColour[4] = {1, 1, 1, 1};

// A name counts only as a whole space-separated word: in "GL_X_foo_bar GL_X_foo", searching
// "GL_X_foo" rejects the first hit, whose next character is '_', steps past it and accepts the
// second.
bool extensionListed(const char* extensions, const char* name)
{
    const size_t length = std::strlen(name);
    for (const char* p = extensions; (p = std::strstr(p, name)) != nullptr; p += length) {
        const bool startsWord = p == extensions || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord) return true;
    }
    return false;
}

// The context's version as major * 10 + minor.
int contextVersion()
{
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 1, minor = 1;
    // Example: "2.1 Mesa" gives 21 and "4.6.0" gives 46; a null string, or a part sscanf cannot
    // read, keeps the default 1.1 or its part of it.
    if (version) std::sscanf(version, "%d.%d", &major, &minor);
    return major * 10 + minor;
}

// Open Inventor draws the original with arrays and buffer objects of its
// own and may leave some enabled or bound: only this pass's arrays may be
// read from client memory.
void useOnlyClientArrays()
{
    const int version = contextVersion();
    // Buffer objects are core from 1.5, glClientActiveTexture from 1.3 and the fog-coordinate and
    // secondary-colour arrays from 1.4, so each call is made only where the context has it. With a
    // buffer bound to GL_ARRAY_BUFFER, the pointers given later would be read as offsets into that
    // buffer.
    if (version >= 15) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    if (version >= 13) glClientActiveTexture(GL_TEXTURE0);
    for (GLenum array : {GLenum(GL_COLOR_ARRAY), GLenum(GL_INDEX_ARRAY), GLenum(GL_EDGE_FLAG_ARRAY),
                         GLenum(GL_TEXTURE_COORD_ARRAY), GLenum(GL_NORMAL_ARRAY), GLenum(GL_VERTEX_ARRAY)})
        glDisableClientState(array);
    if (version >= 14) {
        glDisableClientState(GL_FOG_COORD_ARRAY);
        glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    }
}

bool usableAtlas(const Image* atlas)
{
    // The atlas is uploaded as RGBA bytes, so only a four-component atlas with a size and pixels
    // is bound.
    return atlas && atlas->myComponents == 4 && atlas->myWidth > 0 && atlas->myHeight > 0 && atlas->myData;
}

}  // namespace

bool contextHasRectangleTextures()
{
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!extensions) return false;
    return extensionListed(extensions, "GL_ARB_texture_rectangle") ||
           extensionListed(extensions, "GL_EXT_texture_rectangle") ||
           extensionListed(extensions, "GL_NV_texture_rectangle");
}

CompactMeshRenderer::CompactMeshRenderer(MeshDrawCache* cache, const Image* extractorAtlas)
    : myCache(cache), myExtractorAtlas(extractorAtlas)
{
}

CompactMeshRenderer::~CompactMeshRenderer()
{
    // Only a cache this renderer made is released; a view's cache keeps its texture for later
    // frames. The context must still be current here.
    if (myOwnCache) myOwnCache->releaseGL();
}

MeshDrawCache& CompactMeshRenderer::cache()
{
    if (myCache) return *myCache;
    // Made on first use, so a renderer given a cache never allocates one.
    if (!myOwnCache) myOwnCache = std::make_unique<MeshDrawCache>();
    return *myOwnCache;
}

void CompactMeshRenderer::render(const CompactMesh& mesh, const std::vector<RefPointer<Image>>& patches,
                                 RenderMode mode, bool flag, bool showNormals, float normalLength)
{
    // The current colour is set from table entry 0 and material 0 before any mode; drawTriangles
    // then sets its own colour for the triangles.
    graphic::setColorIndex(0);
    graphic::setMaterialColor(0);
    if (mode == Wireframe) {
        drawWireframe(mesh, patches, showNormals, normalLength);
    } else if (mode == VisibleEdges) {
        drawVisibleEdges(mesh, patches, flag, showNormals, normalLength);
    } else {
        // In the filled modes `flag` chooses linear texture filtering; front faces are filled, and
        // both sides are set back to fill afterwards.
        glShadeModel(mode == Flat ? GL_FLAT : GL_SMOOTH);
        glPolygonMode(GL_FRONT, GL_FILL);
        drawTriangles(mesh, patches, flag, true, showNormals, normalLength);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
}

void CompactMeshRenderer::drawWireframe(const CompactMesh& mesh, const std::vector<RefPointer<Image>>& patches,
                                        bool showNormals, float normalLength)
{
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // Textured with nearest filtering, so the lines show the atlas texels unblended.
    drawTriangles(mesh, patches, true, false, showNormals, normalLength);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void CompactMeshRenderer::drawVisibleEdges(const CompactMesh& mesh, const std::vector<RefPointer<Image>>& patches,
                                           bool flag, bool showNormals, float normalLength)
{
    // The fill uses the current polygon offset so the edge lines drawn over the same triangles
    // pass the depth test against it; normals wait for the line pass so they are drawn once.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    drawTriangles(mesh, patches, true, flag, false, normalLength);
    glDisable(GL_POLYGON_OFFSET_FILL);

    // Lit like the fill, the edges would take the fill's colour and vanish
    // into it: they are drawn unlit in the untextured colour.
    const GLboolean lit = glIsEnabled(GL_LIGHTING);
    glDisable(GL_LIGHTING);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // Untextured, so useAtlas is false and no atlas state is touched in this pass.
    drawTriangles(mesh, patches, false, flag, showNormals, normalLength);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (lit) glEnable(GL_LIGHTING);
}

void CompactMeshRenderer::drawTriangles(const CompactMesh& mesh, const std::vector<RefPointer<Image>>& patches,
                                        bool textured, bool linearFilter, bool showNormals, float normalLength)
{
    MeshDrawCache& drawCache = cache();
    const MeshVertexArrays& arrays = drawCache.arrays(mesh, normalLength);
    // Nothing has been bound or enabled yet, so returning here leaves the GL state as it was.
    if (drawCache.outOfMemory()) {
        myOutOfMemory = true;
        return;
    }

    // A stale atlas (a bake in progress, another model's bake) or coordinates
    // that do not cover every triangle never tint the mesh.
    const bool useAtlas = textured && usableAtlas(myExtractorAtlas) && isTexturedMesh(patches, myExtractorAtlas, mesh);
    glColor4fv(textured ? kTexturedColour : kUntexturedColour);

    GLenum target = 0;
    if (useAtlas) {
        // A target set with setTextureTarget wins; otherwise the extension list is queried on each
        // textured pass.
        target = myTextureTarget ? myTextureTarget
                                 : (contextHasRectangleTextures() ? kTextureRectangleTarget : GL_TEXTURE_2D);
        glEnable(target);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // The cache uploads the atlas only when the atlas or the target changed since its last
        // upload.
        glBindTexture(target, drawCache.atlasTexture(*myExtractorAtlas, target));
        const GLint filter = linearFilter ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
        // Rectangle textures address texels; the 2D fallback keeps 0..1.
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glLoadIdentity();
        // The mesh's coordinates lie in 0..1, so for a rectangle target the texture matrix scales
        // them to texels. Example: on a 512 x 256 atlas, (0.5, 0.25) becomes texel (256, 64). The
        // matrix pushed above is popped after the draw.
        if (target == kTextureRectangleTarget)
            glScalef(float(myExtractorAtlas->myWidth), float(myExtractorAtlas->myHeight), 1.0f);
        glMatrixMode(GL_MODELVIEW);
    }

    const GLsizei corners = arrays.cornerCount();
    if (corners > 0) {
        // The client-array state is saved and restored around the draw, so arrays disabled by
        // useOnlyClientArrays come back for whoever draws next.
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        useOnlyClientArrays();
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, arrays.positions.data());
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, arrays.normals.data());
        if (arrays.hasTexCoords) {
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, arrays.texCoords.data());
        }
        glDrawArrays(GL_TRIANGLES, 0, corners);
        // Only the vertex array stays on for the normal lines, which have no normals or texture
        // coordinates of their own.
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);

        if (showNormals) {
            // White as their colour says: unlit and untextured.
            const GLboolean lit = glIsEnabled(GL_LIGHTING);
            glDisable(GL_LIGHTING);
            if (target) glDisable(target);
            glColor4fv(kNormalLineColour);
            glVertexPointer(3, GL_FLOAT, 0, arrays.normalLines.data());
            // Three floats per vertex and two vertices per line: size / 3 is the vertex count, two
            // per drawn triangle.
            glDrawArrays(GL_LINES, 0, GLsizei(arrays.normalLines.size() / 3));
            if (target) glEnable(target);
            if (lit) glEnable(GL_LIGHTING);
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        glPopClientAttrib();
    }

    // Undoes the texture set-up in reverse, leaving the modelview matrix current and no texture
    // bound.
    if (useAtlas) {
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glBindTexture(target, 0);
        glDisable(target);
    }
}
