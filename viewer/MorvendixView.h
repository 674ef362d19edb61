#pragma once
// The toolkit-neutral viewer: display settings, a trackball camera and the
// drawing of the original (through Open Inventor) and of the reconstructed
// model. The host makes its OpenGL context current around initializeGL,
// resizeGL, paintGL and releaseGL; only paintGL and releaseGL issue OpenGL
// calls, so every other operation may run without a context.

#include <cstdint>
#include <memory>
#include <string>

#include "core/RefPointer.h"
#include "core/Vec.h"
#include "viewer/ViewerTypes.h"

class MorvendixScene;
class MeshDrawCache;
class SoSeparator;
class CellOctreeNode;
class MeshEdgeOctreeNode;
class Mesh;
class CompactMesh;

// The camera and frustum numbers of a view, computed without OpenGL.
struct ViewFrustum {
    float aspect, left, right, bottom, top, near, far;
};

class MorvendixView {
public:
    MorvendixView();
    MorvendixView(const MorvendixView&) = delete;
    MorvendixView& operator=(const MorvendixView&) = delete;

    virtual void setScene(RefPointer<MorvendixScene> scene);
    virtual void sceneChanged();
    // Saving from the viewer is not supported: always false.
    virtual bool saveFile(const std::string& fileName);
    virtual void setRenderMode(RenderMode mode);
    virtual void setViewMode(ViewMode mode);
    virtual void enableTexture(bool on);
    virtual void enableNormals(bool on);
    virtual void enableOctreeDisplay(bool on);
    virtual void enableCulling(bool on);
    virtual void initializeGL();
    virtual void paintGL();
    virtual void resizeGL(int width, int height);
    virtual void mousePressEvent(int x, int y, int button, int state);
    virtual void mouseMoveEvent(int x, int y, int button, int state);
    virtual void mouseReleaseEvent(int x, int y, int button, int state);
    virtual void wheelEvent(int delta, int x, int y, int state);
    virtual void keyPressEvent(int key, int state);
    virtual void keyReleaseEvent(int key, int state);
    virtual void dolly(float dz);
    virtual void homeView();
    virtual void viewAll();
    virtual void rotate(float dx, float dy);
    virtual void zoom(float d);
    // Without a current context the OpenGL objects of the view are not
    // deleted (they go with the context); call releaseGL first.
    virtual ~MorvendixView();
    virtual void update();
    // Deletes the view's OpenGL objects and Open Inventor caches; the host's
    // context must be current. Harmless when there are none.
    virtual void releaseGL();

    RefPointer<MorvendixScene> getScene() const;

    // Memory that cannot be had while a frame is drawn (the result's arrays,
    // the library's drawing of the original) leaves that part out of the
    // frame; paintGL never throws for it, and the next frame tries again.
    // Whether the last frame left a part out:
    bool frameShortOfMemory() const { return myFrameShortOfMemory; }
    // True once when a frame first leaves a part out after frames that drew
    // everything (then false until a frame draws everything again), so that
    // the host tells the user once, not on every repaint.
    bool takeShortOfMemoryNotice();
    void pan(float dx, float dy);
    void updateFrustum();
    // The frustum updateFrustum would set now.
    ViewFrustum computeFrustum() const;
    // The camera's length unit: the model's radius, or 1 without a model of
    // some size. Home, View All, the near plane, the axes and the dolly,
    // wheel and key steps are measured in it.
    float modelUnit() const;
    // The sphere View All frames (side by side, the one around both models)
    // and its centre in eye space under the current camera.
    double framedRadius() const;
    Vec3d framedCentreInEye() const;
    // The eye-space depth of the nearest point of that sphere; negative once
    // the eye is inside or beyond it.
    double framedFrontDepth() const;
    // Eye units per window pixel that keep the framed centre under the pointer.
    float panUnitsPerPixel() const;

    // Drawing (all inside paintGL).
    void setupLighting();
    void drawReconstructed();
    void drawOriginal();
    // Debug overlays, never switched on by this program.
    void drawReconstructionOctree();
    void drawCellOctreeNode(const CellOctreeNode& node, int depth);
    void drawEdgeOctree();
    void drawEdgeOctreeNode(const Mesh& mesh, const MeshEdgeOctreeNode& node, int depth);

    int32_t myRefCount = 0;
    RefPointer<MorvendixScene> _scene;
    RenderMode _renderMode = Flat;
    ViewMode _viewMode = SideBySide;
    bool _textureEnabled = true;
    bool _normalsEnabled = false;
    bool _octreeDisplayEnabled = false;
    bool _glInitialized = false;
    bool _cullingEnabled = false;
    Vec3f _manipulatorOrigin{0, 0, 0};
    Vec3f _sideBySideOffset{0, 0, 0};
    Vec3f _modelScale{1, 1, 1};
    int32_t _windowWidth = 100;
    int32_t _windowHeight = 100;
    Vec3f _cameraPosition{0, 0, -2};
    float _aspect = 1;
    float _frustumLeft = 0, _frustumRight = 0, _frustumBottom = 0, _frustumTop = 0;
    float _frustumNear = 0, _frustumFar = 0;
    MouseMode _mouseMode = Rotate;
    int32_t _lastMouseX = 0, _lastMouseY = 0;
    bool _edgeOctreeDisplayEnabled = false;

private:
    // Built on the first frame that needs them, released by releaseGL.
    std::unique_ptr<MeshDrawCache> myDrawCache;
    uint32_t myCoinCacheContext = 0;
    bool myHasCoinCacheContext = false;
    // The original drawn unlit in one edge colour (the edge pass of visible edges).
    SoSeparator* myOriginalEdgeRoot = nullptr;
    void releaseOriginalEdgeRoot();
    // Drops the library's caches of this view's drawing (they are built anew).
    void releaseCoinCacheContext();
    // The two model passes themselves, run under the memory guard.
    void drawReconstructedMesh(const CompactMesh& mesh);
    void drawOriginalGraph();

    void stopOriginalRenderCaching();
    // The library's drawing of the original ended in an exception and its
    // caches are not yet made safe.
    bool myOriginalCachesUnsafe = false;
    bool myFrameShortOfMemory = false;
    bool myShortOfMemoryNoticeDue = false;
};

// The normalised size of the scene: non-finite or negative components become 0.
double sanitizedSize(double size);
// Three lines of the given length from p along +x, +y and +z in one colour.
void drawAxes(const float rgba[4], const Vec3f& p, float length);
