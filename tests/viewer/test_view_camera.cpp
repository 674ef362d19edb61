// Viewer state, camera and input without an OpenGL context.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "core/Matrix4f.h"
#include "tests/TestOutputCapture.h"
#include "tests/viewer/ViewTestSupport.h"
#include "viewer/MorvendixView.h"
#include "viewer/Trackball.h"

using namespace view_test;

namespace {

const float kSqrt3 = std::sqrt(3.0f);

class CountingView : public MorvendixView {
public:
    void update() override
    {
        ++updates;
        MorvendixView::update();
    }
    void sceneChanged() override
    {
        ++sceneChanges;
        MorvendixView::sceneChanged();
    }
    int updates = 0, sceneChanges = 0;
};

class ViewCameraTest : public ::testing::Test {
protected:
    void SetUp() override { resetTrackball(); }
    void TearDown() override { resetTrackball(); }
};

// The eye-space position of a model point under the view's model-view
// transform (camera, trackball, manipulator; no side-by-side shift).
Vec3f eyePosition(const MorvendixView& view, const Vec3f& p)
{
    float q[4], m[16];
    trackballGetRotation(q);
    buildRotationMatrix(m, q);
    const Vec3f v = p + view._manipulatorOrigin;
    return Vec3f(m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
                 m[2] * v.x + m[6] * v.y + m[10] * v.z) +
           view._cameraPosition;
}

TEST_F(ViewCameraTest, NewViewHasTheDefaults)
{
    MorvendixView view;
    EXPECT_EQ(view._renderMode, Flat);
    EXPECT_EQ(view._viewMode, SideBySide);
    EXPECT_TRUE(view._textureEnabled);
    EXPECT_FALSE(view._normalsEnabled);
    EXPECT_FALSE(view._cullingEnabled);
    EXPECT_FALSE(view._glInitialized);
    EXPECT_EQ(view._cameraPosition, Vec3f(0, 0, -2));
    EXPECT_EQ(view._windowWidth, 100);
    EXPECT_EQ(view._windowHeight, 100);
    EXPECT_TRUE(view.getScene().isNull());
    EXPECT_FALSE(view.saveFile("any.wrl"));
}

TEST_F(ViewCameraTest, SettersUpdateOnlyOnChange)
{
    CountingView view;
    view.setRenderMode(Flat);
    view.setViewMode(SideBySide);
    view.enableTexture(true);
    view.enableCulling(false);
    EXPECT_EQ(view.updates, 0);
    view.setRenderMode(Wireframe);
    view.setViewMode(ViewMode(7));  // out of range: stored as it is
    view.enableTexture(false);
    view.enableCulling(true);
    EXPECT_EQ(view.updates, 4);
    EXPECT_EQ(int(view._viewMode), 7);
    view.enableNormals(true);
    view.enableNormals(true);
    EXPECT_TRUE(view._normalsEnabled);
    EXPECT_EQ(view.updates, 4);
}

TEST_F(ViewCameraTest, SetSceneOnlyReactsToAChange)
{
    CountingView view;
    RefPointer<MorvendixScene> scene = boxScene(0, 0, 0, 2, 2, 2);
    view.setScene(scene);
    EXPECT_EQ(view.sceneChanges, 1);
    EXPECT_EQ(scene->myRefCount, 2);
    view.setScene(scene);
    EXPECT_EQ(view.sceneChanges, 1);

    view.dolly(1.5f);
    const Vec3f camera = view._cameraPosition, origin = view._manipulatorOrigin;
    view.setScene(nullptr);
    EXPECT_EQ(view.sceneChanges, 2);
    EXPECT_EQ(scene->myRefCount, 1);
    EXPECT_EQ(view._cameraPosition, camera);
    EXPECT_EQ(view._manipulatorOrigin, origin);
}

TEST_F(ViewCameraTest, CubeSceneCameraAndFrustum)
{
    MorvendixView view;
    view.setScene(boxScene(-1, -1, -1, 2, 2, 2));
    EXPECT_FLOAT_EQ(view._modelScale.x, kSqrt3);
    EXPECT_FLOAT_EQ(view._modelScale.z, kSqrt3);
    EXPECT_EQ(view._sideBySideOffset, Vec3f(2, 0, 0));
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -(kSqrt3 + 4.5f));
    EXPECT_EQ(view._manipulatorOrigin, Vec3f(0, 0, 0));
    view.updateFrustum();
    EXPECT_FLOAT_EQ(view._frustumFar, 7 * kSqrt3);
    EXPECT_FLOAT_EQ(view._frustumNear, 1);

    view.setViewMode(OriginalOverReconstructed);
    view.viewAll();
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -(2 * kSqrt3 + 4.5f));
}

TEST_F(ViewCameraTest, FrustumFollowsTheWindow)
{
    MorvendixView view;
    view.resizeGL(400, 300);
    view.updateFrustum();
    EXPECT_FLOAT_EQ(view._aspect, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(view._frustumLeft, -2.0f / 3.0f);
    EXPECT_FLOAT_EQ(view._frustumRight, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(view._frustumBottom, -0.5f);
    EXPECT_FLOAT_EQ(view._frustumTop, 0.5f);
    EXPECT_FLOAT_EQ(view._frustumFar, 3.5f * 5000);  // no scene

    view.resizeGL(0, 0);  // clamped: the aspect stays defined
    EXPECT_EQ(view._windowWidth, 1);
    EXPECT_EQ(view._windowHeight, 1);
    view.updateFrustum();
    EXPECT_FLOAT_EQ(view._aspect, 1.0f);
}

struct DegenerateScene {
    const char* name;
    double size[3];
};

// Empty, one-point and unmeasurable scenes: a finite camera and a valid frustum.
TEST_F(ViewCameraTest, DegenerateScenesKeepCameraAndFrustumValid)
{
    const DegenerateScene cases[] = {
        {"empty", {0, 0, 0}},
        {"negative", {-3, -1, -2}},
        {"not a number", {NAN, 1, 1}},
        {"infinite", {INFINITY, INFINITY, 0}},
        {"largest float box", {FLT_MAX, FLT_MAX, FLT_MAX}},
    };
    for (const DegenerateScene& c : cases) {
        MorvendixView view;
        RefPointer<MorvendixScene> scene = boxScene(0, 0, 0, c.size[0], c.size[1], c.size[2]);
        scene->myModelOrigin[0] = c.size[0] != c.size[0] ? NAN : 5;  // an unusable origin too
        view.setScene(scene);
        for (int dolly : {0, 1, 5}) {
            view.dolly(float(dolly));
            const ViewFrustum f = view.computeFrustum();
            for (float v : {f.aspect, f.left, f.right, f.bottom, f.top, f.near, f.far})
                EXPECT_TRUE(std::isfinite(v)) << c.name;
            EXPECT_GT(f.far, f.near) << c.name;
            EXPECT_TRUE(std::isfinite(view._cameraPosition.z)) << c.name;
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(view._manipulatorOrigin[i])) << c.name;
            EXPECT_TRUE(std::isfinite(view._modelScale[i])) << c.name;
            EXPECT_TRUE(std::isfinite(view._sideBySideOffset[i])) << c.name;
        }
    }
}

struct ModelSizeCase {
    double edge;
    int width, height;
    ViewMode mode;
};

// After View All the whole bounding sphere (both of them side by side) lies
// inside the field of view and between the near and far planes.
TEST_F(ViewCameraTest, ViewAllShowsTheWholeModel)
{
    const ModelSizeCase cases[] = {
        {0.05, 100, 100, SideBySide}, {0.5, 400, 300, SideBySide},      {2, 400, 300, SideBySide},
        {10, 400, 300, SideBySide},   {10, 400, 300, ReconstructedOnly}, {40, 300, 600, SideBySide},
        {40, 300, 600, OriginalOnly}, {1000, 800, 600, SideBySide},
    };
    for (const ModelSizeCase& c : cases) {
        MorvendixView view;
        view.resizeGL(c.width, c.height);
        view.setViewMode(c.mode);
        view.setScene(boxScene(3, -2, 7, c.edge, c.edge, c.edge));
        const ViewFrustum f = view.computeFrustum();
        const double radius = std::sqrt(3.0) * c.edge / 2;
        const double halfWidth = c.mode == SideBySide ? radius + c.edge / 2 : radius;
        const double distance = -view._cameraPosition.z;
        EXPECT_GE(distance, std::sqrt(3.0) * c.edge / 2 + 4.5 - 1e-4) << c.edge;  // never nearer than before
        // The sphere's angular radius fits both half fields.
        const double half = std::asin(std::min(1.0, halfWidth / distance));
        EXPECT_LE(std::tan(half), 0.5 * std::min(1.0, double(f.aspect)) + 1e-6) << c.edge << " " << c.width;
        EXPECT_GT(distance - radius, f.near) << c.edge;
        EXPECT_LT(distance + halfWidth, f.far) << c.edge;
        // The model centre sits on the view axis.
        const Vec3f centre = eyePosition(view, Vec3f(float(3 + c.edge / 2), float(-2 + c.edge / 2), float(7 + c.edge / 2)));
        EXPECT_NEAR(centre.x, 0, 1e-3 * c.edge);
        EXPECT_NEAR(centre.y, 0, 1e-3 * c.edge);
    }
}

TEST_F(ViewCameraTest, ViewAllReport)
{
    MorvendixView view;
    StdoutCapture capturedStdout;
    view.setScene(boxScene(-1, 0.5, 2, 2, 2, 2));
    EXPECT_EQ(capturedStdout.take(),
              "ViewAll()\n---------\n"
              "_modelScale  = 1.73205, 1.73205, 1.73205\n"
              "myModelOffset= 4.23205\n"
              "model start  = -1, 0.5, 2\n"
              "model size   = 2, 2, 2\n"
              "_manipulatorOrigin= -0, -1.5, -3\n");

    // A model too large for the fixed distance: the fitted offset is reported.
    const std::string report = stdoutOf([&] { view.setScene(boxScene(0, 0, 0, 20, 20, 20)); });
    const std::string offsetLine = "myModelOffset= ";
    const size_t at = report.find(offsetLine);
    ASSERT_NE(at, std::string::npos);
    const float reported = std::stof(report.substr(at + offsetLine.size()));
    EXPECT_NEAR(reported, -2 - view._cameraPosition.z, 1e-3);
    EXPECT_GT(reported, 10 * kSqrt3 + 2.5f);
}

TEST_F(ViewCameraTest, HomeViewResetsCameraAndTrackball)
{
    MorvendixView view;
    view.initializeGL();
    view.resizeGL(200, 200);
    view.setScene(boxScene(4, 4, 4, 2, 2, 2));
    view.rotate(40, 30);
    float q[4];
    trackballGetRotation(q);
    EXPECT_NE(q[3], 1.0f);
    view.homeView();
    trackballGetRotation(q);
    EXPECT_EQ(q[3], 1.0f);
    EXPECT_EQ(view._cameraPosition, Vec3f(0, 0, -2));
    EXPECT_EQ(view._manipulatorOrigin, Vec3f(0, 0, 0));
    EXPECT_FLOAT_EQ(view._modelScale.x, kSqrt3);  // kept
}

struct WheelCase {
    int delta, state;
    float dz;
};

TEST_F(ViewCameraTest, WheelKeysAndZoomDolly)
{
    const WheelCase wheel[] = {{-120, 0, 6.0f}, {120, 0, -6.0f}, {120, 0x100, -12.0f},
                               {120, 0x200, -0.6f}, {120, 0x300, -12.0f}};
    for (const WheelCase& c : wheel) {
        MorvendixView view;
        view.wheelEvent(c.delta, 5, 5, c.state);
        EXPECT_FLOAT_EQ(view._cameraPosition.z, -2 + c.dz) << c.delta << " " << c.state;
    }
    MorvendixView view;
    view.keyReleaseEvent(0, 0);
    EXPECT_FLOAT_EQ(view._cameraPosition.z, 0);
    view.keyReleaseEvent(1, 0x100);
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -4);
    view.keyReleaseEvent(2, 0);
    view.keyPressEvent(0, 0);
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -4);
    view.zoom(0);
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -4);
    view.zoom(12);
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -2);
}

TEST_F(ViewCameraTest, RightDragDolliesDownwardsNearer)
{
    MorvendixView view;
    view.mousePressEvent(10, 10, 2, 0x2);
    EXPECT_EQ(view._mouseMode, Dolly);
    view.mouseMoveEvent(10, 30, 0, 0x2);
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -2 + 0.15f * 20);
    view.mouseReleaseEvent(10, 30, 2, 0);
    EXPECT_EQ(view._mouseMode, Rotate);

    view.mousePressEvent(10, 10, 2, 0x3);  // left held too: no dolly
    EXPECT_EQ(view._mouseMode, Rotate);
}

// Panning moves a model point on the screen by (dx, -dy) eye units whatever
// the trackball rotation.
TEST_F(ViewCameraTest, PanMovesTheModelInEyeSpace)
{
    MorvendixView view;
    view.initializeGL();
    view.resizeGL(400, 400);
    for (int turn = 0; turn < 3; ++turn) {
        if (turn > 0) view.rotate(float(70 * turn), float(-45 * turn));
        const Vec3f p(0.3f, -0.2f, 0.5f);
        const Vec3f before = eyePosition(view, p);
        view.mousePressEvent(100, 100, 4, 0x4 | 0x100);  // middle with shift: one unit per pixel
        EXPECT_EQ(view._mouseMode, Pan);
        view.mouseMoveEvent(103, 98, 0, 0x4 | 0x100);
        view.mouseReleaseEvent(103, 98, 4, 0);
        const Vec3f moved = eyePosition(view, p) - before;
        EXPECT_NEAR(moved.x, 3.0f, 1e-4f) << turn;
        EXPECT_NEAR(moved.y, 2.0f, 1e-4f) << turn;
        EXPECT_NEAR(moved.z, 0.0f, 1e-4f) << turn;
    }
    // Control pans 0.05 units per pixel.
    view.homeView();
    view.mousePressEvent(0, 0, 4, 0x4 | 0x200);
    view.mouseMoveEvent(20, 0, 0, 0x4 | 0x200);
    EXPECT_NEAR(view._manipulatorOrigin.x, 1.0f, 1e-6f);
}

TEST_F(ViewCameraTest, LeftDragsTurnOnlyAfterInitialisation)
{
    MorvendixView view;
    view.resizeGL(200, 200);
    view.mousePressEvent(100, 100, 1, 0x1);
    view.mouseMoveEvent(150, 100, 0, 0x1);
    view.mouseReleaseEvent(150, 100, 1, 0);
    float q[4];
    trackballGetRotation(q);
    EXPECT_EQ(q[3], 0.0f);  // no button tracked yet
    view.initializeGL();
    EXPECT_TRUE(view._glInitialized);
    view.mousePressEvent(100, 100, 1, 0x1);
    view.mouseMoveEvent(150, 100, 0, 0x1);
    view.mouseReleaseEvent(150, 100, 1, 0);
    trackballGetRotation(q);
    EXPECT_LT(q[1], -0.1f);  // turned about -y
}

}  // namespace
