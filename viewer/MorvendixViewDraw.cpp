/*
 * Draws one frame of the viewer with OpenGL: a grey gradient background in window pixels, then the
 * perspective frustum and camera, axes before and after the trackball rotation, and the
 * reconstructed and original models as the view mode asks. Each model pass runs through
 * drawUnlessOutOfMemory, which records stack depths and matrices before the pass and unwinds them
 * on std::bad_alloc so the frame carries on. A failed pass sets myFrameShortOfMemory, which
 * paintGL turns into a one-time notice. After a failed traversal the original's render caches are
 * switched off before it is drawn again, and releaseGL frees the texture and Coin cache context
 * with the context current.
 */
#include <GL/gl.h>
#include <GL/glu.h>

#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoPath.h>
#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/elements/SoGLCacheContextElement.h>
#include <Inventor/misc/SoContextHandler.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoGroup.h>
#include <Inventor/nodes/SoLightModel.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>

#include <algorithm>
#include <new>

#include "core/CompactMesh.h"
#include "pipeline/MorvendixScene.h"
#include "viewer/CompactMeshRenderer.h"
#include "viewer/MeshDrawCache.h"
#include "viewer/MorvendixView.h"
#include "viewer/SceneTextureInputs.h"
#include "viewer/Trackball.h"

namespace {

constexpr float kFixedAxesColour[4] = {1, 0, 1, 1};
constexpr float kRotatedAxesColour[4] = {1, 0, 0, 1};
// The colour of the original's edges in visible-edges mode, the same as the
// reconstructed model's untextured edges.
constexpr float kOriginalEdgeColour[3] = {0.3f, 0.3f, 0.3f};

constexpr GLenum kRectangleTarget = 0x84F5;

// Pops with the given function until the stack reported by stackDepth is no deeper than depth:
// recorded 0 and now 2 pops twice. now starts at depth, so a query that writes nothing pops
// nothing.
void popTo(GLenum stackDepth, GLint depth, void (*pop)())
{
    GLint now = depth;
    glGetIntegerv(stackDepth, &now);
    for (; now > depth; --now) pop();
}

// What a drawing step that ends by an exception (memory that cannot be had,
// in our code or deep in the library's traversal) may leave behind: pushed
// matrices and attributes, changed matrices, line or offset polygons.
class GLStateMark {
public:
    // Only the modelview and projection matrices are saved by value; the texture matrix and the
    // attributes are brought back only by popping to the recorded depths.
    GLStateMark()
    {
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &myModelViewDepth);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &myProjectionDepth);
        glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &myTextureDepth);
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &myAttribDepth);
        glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &myClientAttribDepth);
        glGetFloatv(GL_MODELVIEW_MATRIX, myModelView);
        glGetFloatv(GL_PROJECTION_MATRIX, myProjection);
    }

    // The open list is ended first, or the pops and loads below would be compiled into it instead
    // of run. Attributes go before matrices, and the mode is left at GL_MODELVIEW, the mode
    // paintGL draws in. Fill mode and no offset undo a VisibleEdges pass stopped between its
    // passes.
    void restore() const
    {
        // A render cache the library was compiling stays open as a display
        // list, which would swallow what follows.
        GLint list = 0;
        glGetIntegerv(GL_LIST_INDEX, &list);
        if (list != 0) glEndList();
        popTo(GL_ATTRIB_STACK_DEPTH, myAttribDepth, [] { glPopAttrib(); });
        popTo(GL_CLIENT_ATTRIB_STACK_DEPTH, myClientAttribDepth, [] { glPopClientAttrib(); });
        glMatrixMode(GL_TEXTURE);
        popTo(GL_TEXTURE_STACK_DEPTH, myTextureDepth, [] { glPopMatrix(); });
        glMatrixMode(GL_PROJECTION);
        popTo(GL_PROJECTION_STACK_DEPTH, myProjectionDepth, [] { glPopMatrix(); });
        glLoadMatrixf(myProjection);
        glMatrixMode(GL_MODELVIEW);
        popTo(GL_MODELVIEW_STACK_DEPTH, myModelViewDepth, [] { glPopMatrix(); });
        glLoadMatrixf(myModelView);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

private:
    // The initial depths of OpenGL's stacks (matrix stacks start at 1, attribute stacks at 0),
    // kept when a query writes nothing.
    GLint myModelViewDepth = 1, myProjectionDepth = 1, myTextureDepth = 1, myAttribDepth = 0,
          myClientAttribDepth = 0;
    GLfloat myModelView[16] = {}, myProjection[16] = {};
};

// Runs one drawing step; false (with the OpenGL state as before it) when it
// ran out of memory.
template <class Draw>
bool drawUnlessOutOfMemory(Draw&& draw)
{
    // Taken before the step, so restore returns to the state just before it. Only std::bad_alloc
    // is caught; any other exception leaves the state as the step left it and goes on up.
    const GLStateMark mark;
    try {
        draw();
        return true;
    } catch (const std::bad_alloc&) {
        mark.restore();
        return false;
    }
}

}  // namespace

// Immediate mode; the colour stays current after the call.
void drawAxes(const float rgba[4], const Vec3f& p, float length)
{
    glColor4fv(rgba);
    glBegin(GL_LINES);
    glVertex3f(p.x, p.y, p.z);
    glVertex3f(p.x + length, p.y, p.z);
    glVertex3f(p.x, p.y, p.z);
    glVertex3f(p.x, p.y + length, p.z);
    glVertex3f(p.x, p.y, p.z);
    glVertex3f(p.x, p.y, p.z + length);
    glEnd();
}

// Read and clear: a second call returns false until paintGL raises the notice again.
bool MorvendixView::takeShortOfMemoryNotice()
{
    const bool due = myShortOfMemoryNoticeDue;
    myShortOfMemoryNoticeDue = false;
    return due;
}

void MorvendixView::paintGL()
{
    // Saved before the reset so that the notice below is raised only on the change from a complete
    // frame to a short one.
    const bool lastFrameShortOfMemory = myFrameShortOfMemory;
    myFrameShortOfMemory = false;
    // Must come first: glFrustum below reads the fields it sets.
    updateFrustum();
    const int width = _windowWidth, height = _windowHeight;

    glClearColor(0.5f, 0.1f, 0.1f, 1.0f);
    glFrontFace(GL_CCW);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, width, height);

    // Background: a vertical grey gradient in window pixels.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, width, height, 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // State left on by the previous frame (culling, lighting, textures, the offset of an edge
    // pass) would otherwise shade or drop the gradient quad.
    for (GLenum capability : {GLenum(GL_CULL_FACE), GLenum(GL_LIGHTING), GLenum(GL_TEXTURE_2D), kRectangleTarget,
                              GLenum(GL_DEPTH_TEST), GLenum(GL_NORMALIZE), GLenum(GL_POLYGON_OFFSET_FILL),
                              GLenum(GL_COLOR_MATERIAL), GLenum(GL_LIGHT0), GLenum(GL_LIGHT1)})
        glDisable(capability);
    glShadeModel(GL_SMOOTH);
    glBegin(GL_QUADS);
    glColor4f(0.6f, 0.6f, 0.6f, 1.0f);
    glVertex2i(0, 0);
    glVertex2i(width, 0);
    glColor4f(0.2f, 0.2f, 0.2f, 1.0f);
    glVertex2i(width, height);
    glVertex2i(0, height);
    glEnd();
    glFinish();
    // The background is drawn without depth test; clearing depth after it lets the models draw
    // over it.
    glClear(GL_DEPTH_BUFFER_BIT);

    // Takes effect only where GL_POLYGON_OFFSET_FILL is enabled, as in the fill pass of the
    // original's visible edges.
    glPolygonOffset(1.0f, 2.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(_frustumLeft, _frustumRight, _frustumBottom, _frustumTop, _frustumNear, _frustumFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(_cameraPosition.x, _cameraPosition.y, _cameraPosition.z);
    // Matched by the glPopMatrix at the end of the frame, so the camera translation outlives every
    // pass.
    glPushMatrix();
    // Axes as long as the model's radius, whatever its size.
    const float axisLength = modelUnit();
    // Drawn before trackballApply, so these axes stay fixed to the camera while the second set
    // turns with the model.
    drawAxes(kFixedAxesColour, Vec3f(0, 0, 0), axisLength);
    trackballApply();
    drawAxes(kRotatedAxesColour, Vec3f(0, 0, 0), axisLength);

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHTING);
    glShadeModel(GL_FLAT);
    setupLighting();
    // Applied after the rotation, so the point View All puts at minus the box centre is the centre
    // the trackball turns about.
    glTranslatef(_manipulatorOrigin.x, _manipulatorOrigin.y, _manipulatorOrigin.z);

    if (_scene) {
        // The octree is drawn before the side-by-side shift, so it stays at the unshifted
        // position.
        if (_octreeDisplayEnabled && !drawUnlessOutOfMemory([this] { drawReconstructionOctree(); }))
            myFrameShortOfMemory = true;
        const bool sideBySide = _viewMode == SideBySide;
        // Side by side, the reconstruction goes half the offset one way and the original, after
        // the shift back below, half the other: a width of 10 puts them at +5 and -5 along x.
        if (sideBySide) glTranslatef(0.5f * _sideBySideOffset.x, _sideBySideOffset.y, _sideBySideOffset.z);
        if (_cullingEnabled) glEnable(GL_CULL_FACE);
        else glDisable(GL_CULL_FACE);
        if (_viewMode != OriginalOnly) drawReconstructed();
        if (sideBySide) glTranslatef(-_sideBySideOffset.x, _sideBySideOffset.y, _sideBySideOffset.z);
        if (_viewMode != ReconstructedOnly) drawOriginal();
        // The edge octree is drawn unlit.
        glDisable(GL_LIGHTING);
        if (_edgeOctreeDisplayEnabled && !drawUnlessOutOfMemory([this] { drawEdgeOctree(); }))
            myFrameShortOfMemory = true;
    }
    glPopMatrix();
    // The notice is raised once per run of short frames; takeShortOfMemoryNotice clears it.
    if (myFrameShortOfMemory && !lastFrameShortOfMemory) myShortOfMemoryNoticeDue = true;
}

void MorvendixView::setupLighting()
{
    // An identity modelview while positions are set puts light 1's direction in eye space: a
    // directional light along the view axis, unaffected by the trackball or the camera.
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float light0Ambient[4] = {0.35f, 0.35f, 0.35f, 1}, light0Specular[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, light0Ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light0Ambient);
    glLightfv(GL_LIGHT0, GL_SPECULAR, light0Specular);
    glEnable(GL_LIGHT1);
    const float light1Position[4] = {0, 0, 1, 0}, light1Ambient[4] = {0.4f, 0.4f, 0.4f, 1},
                light1Diffuse[4] = {0.8f, 0.8f, 0.8f, 1}, light1Specular[4] = {0.3f, 0.3f, 0.3f, 1};
    glLightfv(GL_LIGHT1, GL_POSITION, light1Position);
    glLightfv(GL_LIGHT1, GL_AMBIENT, light1Ambient);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, light1Diffuse);
    glLightfv(GL_LIGHT1, GL_SPECULAR, light1Specular);
    glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 0.0f);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    // Any other light an earlier pass enabled is switched off, so only lights 0 and 1 light the
    // models.
    for (GLenum light = GL_LIGHT2; light <= GL_LIGHT7; ++light) glDisable(light);
    glPopMatrix();

    const float ambient[4] = {0.35f, 0.35f, 0.35f, 1}, diffuse[4] = {0.65f, 0.65f, 0.65f, 1},
                specular[4] = {1, 1, 1, 1}, emission[4] = {0, 0, 0, 0};
    // Both faces get the default material; drawReconstructedMesh overrides the front's diffuse,
    // specular and shininess after calling this.
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);
}

void MorvendixView::drawReconstructed()
{
    if (!_scene) return;
    // The RefPointer keeps the mesh alive for the whole pass.
    RefPointer<CompactMesh> mesh = _scene->getOutputMesh();
    if (!mesh) return;
    // The patch list alone is as long as the mesh: every allocation of this
    // pass may fail.
    if (!drawUnlessOutOfMemory([&] { drawReconstructedMesh(*mesh); })) myFrameShortOfMemory = true;
}

void MorvendixView::drawReconstructedMesh(const CompactMesh& mesh)
{
    setupLighting();
    const float diffuse[4] = {0.5f, 0.5f, 0.5f, 1}, specular[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT, GL_SHININESS, 50.0f);
    // Normal lines are as long as the first component of the scene's cell size.
    const float normalLength = float(_scene->myCellSize[0]);

    const SceneTextureInputs texture = sceneTextureInputs(*_scene);
    // Made inside the guard: when make_unique throws, myDrawCache stays null and the next frame
    // tries again.
    if (!myDrawCache) myDrawCache = std::make_unique<MeshDrawCache>();
    CompactMeshRenderer renderer(myDrawCache.get(), texture.atlas.get());
    renderer.render(mesh, texture.patches, _renderMode, true, _normalsEnabled, normalLength);
    // The renderer may run short without throwing (the cache then holds empty arrays); that counts
    // as a short frame too.
    if (renderer.outOfMemory()) myFrameShortOfMemory = true;
}

void MorvendixView::drawOriginal()
{
    if (!_scene) return;
    // A stop left pending by an earlier failure is retried first; while it still cannot be done,
    // the original is left out of the frame.
    if (myOriginalCachesUnsafe) stopOriginalRenderCaching();
    if (myOriginalCachesUnsafe) {
        myFrameShortOfMemory = true;
        return;
    }
    if (drawUnlessOutOfMemory([this] { drawOriginalGraph(); })) return;
    myFrameShortOfMemory = true;
    // The traversal stopped half-way: the wireframe switch goes back, and the
    // library's caches of this drawing, perhaps half built, go.
    try {
        // Wireframe sets LINES for the traversal; a throw there leaves it set. Caught on its own
        // so the releases after it still run.
        if (_scene->myDrawStyle) _scene->myDrawStyle->style = SoDrawStyle::FILLED;
    } catch (const std::bad_alloc&) {
    }
    releaseOriginalEdgeRoot();
    releaseCoinCacheContext();
    // Set before the stop, which clears it only once it has edited the whole graph.
    myOriginalCachesUnsafe = true;
    stopOriginalRenderCaching();
}

void MorvendixView::stopOriginalRenderCaching()
{
    // A separator whose render cache was being built when the traversal
    // ended keeps it open, and the next traversal through it crashes; shapes
    // may keep half-built caches of their own. So the original draws without
    // render caches from then on, with every shape's caches rebuilt. Until
    // that edit has been done (it needs memory too) the original is not drawn.
    SoGroup* root = _scene ? _scene->myRenderRoot : nullptr;
    // Without a root there is no cache to make safe.
    if (!root) {
        myOriginalCachesUnsafe = false;
        return;
    }
    try {
        SoSearchAction search;
        search.setInterest(SoSearchAction::ALL);
        search.setSearchingAll(TRUE);
        search.setType(SoSeparator::getClassTypeId());
        search.apply(root);
        for (int i = 0; i < search.getPaths().getLength(); ++i)
            static_cast<SoSeparator*>(search.getPaths()[i]->getTail())->renderCaching = SoSeparator::OFF;
        // Clears the paths of the previous search before searching for the next type.
        search.reset();
        search.setType(SoVRMLGroup::getClassTypeId());
        search.apply(root);
        for (int i = 0; i < search.getPaths().getLength(); ++i)
            static_cast<SoVRMLGroup*>(search.getPaths()[i]->getTail())->renderCaching = SoVRMLGroup::OFF;
        search.reset();
        search.setType(SoShape::getClassTypeId());
        search.apply(root);
        // Touching each shape makes it rebuild its own caches.
        for (int i = 0; i < search.getPaths().getLength(); ++i) search.getPaths()[i]->getTail()->touch();
        // Reached only when all three edits finished; a std::bad_alloc leaves the flag set for the
        // next frame.
        myOriginalCachesUnsafe = false;
    } catch (const std::bad_alloc&) {
    }
}

void MorvendixView::drawOriginalGraph()
{
    glShadeModel(GL_FLAT);
    // The region takes shorts: a width of 40000 becomes 32767.
    SbViewportRegion viewport(short(std::min(_windowWidth, 32767)), short(std::min(_windowHeight, 32767)));
    SoGLRenderAction action(viewport);
    // Coin keeps its OpenGL caches per cache context; this view's id is
    // released in releaseGL.
    if (!myHasCoinCacheContext) {
        // One id is kept for the life of the view so caches persist across frames;
        // releaseCoinCacheContext clears the flag, so the next draw takes a new id.
        myCoinCacheContext = SoGLCacheContextElement::getUniqueCacheContext();
        myHasCoinCacheContext = true;
    }
    action.setCacheContext(myCoinCacheContext);

    SoGroup* root = _scene->myRenderRoot;
    if (!root) return;
    SoDrawStyle* drawStyle = _scene->myDrawStyle;
    SoMaterial* material = _scene->myMaterial;
    switch (_renderMode) {
    case Flat: action.apply(root); break;
    case Wireframe:
        if (drawStyle) {
            // A throw before the style goes back is undone by drawOriginal.
            drawStyle->style = SoDrawStyle::LINES;
            action.apply(root);
            drawStyle->style = SoDrawStyle::FILLED;
        } else {
            action.apply(root);
        }
        break;
    case VisibleEdges:
        if (material && drawStyle) {
            // The offset pushes the filled faces back, so the line pass over the same faces passes
            // the depth test.
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            action.apply(root);
            glDisable(GL_POLYGON_OFFSET_FILL);
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            // The edge pass: the scene's own materials and lighting would
            // give the edges the fill's colour, so one unlit edge colour
            // overrides them for this pass only.
            if (myOriginalEdgeRoot && myOriginalEdgeRoot->getChild(2) != root) releaseOriginalEdgeRoot();
            // Built once and reused: two overriding nodes, then the scene root as child 2, which
            // the check above compares to rebuild it when the root changes. The ref keeps it alive
            // until releaseOriginalEdgeRoot.
            if (!myOriginalEdgeRoot) {
                myOriginalEdgeRoot = new SoSeparator;
                myOriginalEdgeRoot->ref();
                SoLightModel* unlit = new SoLightModel;
                unlit->model = SoLightModel::BASE_COLOR;
                unlit->setOverride(TRUE);
                SoMaterial* edgeMaterial = new SoMaterial;
                edgeMaterial->diffuseColor.setValue(kOriginalEdgeColour);
                edgeMaterial->setOverride(TRUE);
                myOriginalEdgeRoot->addChild(unlit);
                myOriginalEdgeRoot->addChild(edgeMaterial);
                myOriginalEdgeRoot->addChild(root);
            }
            action.apply(myOriginalEdgeRoot);
            // Leaves fill mode for the passes that follow.
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        } else {
            action.apply(root);
        }
        break;
    default: break;  // Smooth and unknown modes draw no original
    }
}

void MorvendixView::releaseOriginalEdgeRoot()
{
    // The pointer is cleared, so a second call does nothing.
    if (myOriginalEdgeRoot) myOriginalEdgeRoot->unref();
    myOriginalEdgeRoot = nullptr;
}

void MorvendixView::releaseCoinCacheContext()
{
    // Tells the library to drop every cache made under this view's id.
    if (myHasCoinCacheContext) SoContextHandler::destructingContext(myCoinCacheContext);
    myHasCoinCacheContext = false;
}

void MorvendixView::releaseGL()
{
    // Only the texture object goes; the cache and its arrays are kept.
    if (myDrawCache) myDrawCache->releaseGL();
    releaseCoinCacheContext();
}
