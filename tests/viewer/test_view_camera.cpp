// Viewer state, camera and input without an OpenGL context.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/Matrix4f.h"
#include "tests/TestOutputCapture.h"
#include "tests/viewer/ViewTestSupport.h"
#include "viewer/MorvendixView.h"
#include "viewer/Trackball.h"

using namespace view_test;

namespace {

// The bounding-sphere radius of a cube with edge 2, that is half its space diagonal; these tests
// use it as the model scale.
const float kSqrt3 = std::sqrt(3.0f);

// Counts the calls to update() and sceneChanged() and then forwards each to the base class, so the
// view behaves as it normally would.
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

// The view reads and drives the process-wide trackball, so each test begins and ends with the
// trackball reset.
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
    // The manipulator origin shifts the point first, so the rotation that follows turns the model
    // about that origin and not about the model-space origin.
    const Vec3f v = p + view._manipulatorOrigin;
    // Only the upper 3×3 of the column-major matrix is applied (column j is m[4j..4j+2]); the
    // camera position is added after the rotation.
    return Vec3f(m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
                 m[2] * v.x + m[6] * v.y + m[10] * v.z) +
           view._cameraPosition;
}

// The window position (pixels, y downwards) of an eye-space point under the
// view's frustum, as glFrustum and the viewport place it.
struct WindowPoint {
    double x, y;
};
WindowPoint windowPoint(const MorvendixView& view, const Vec3f& eye)
{
    const ViewFrustum f = view.computeFrustum();
    // The eye looks down −z, so depth is −z and is positive for visible points.
    const double depth = -double(eye.z);
    // This follows the glFrustum mapping to normalised device coordinates. A point on the axis of
    // a symmetric frustum maps to 0, the window centre.
    const double ndcX = 2 * f.near / (f.right - f.left) * eye.x / depth - (f.right + f.left) / (f.right - f.left);
    const double ndcY = 2 * f.near / (f.top - f.bottom) * eye.y / depth - (f.top + f.bottom) / (f.top - f.bottom);
    // Normalised y is flipped so that window rows grow downwards.
    return {(ndcX + 1) / 2 * view._windowWidth, (1 - ndcY) / 2 * view._windowHeight};
}

// A box as the view draws it: corners in model coordinates, shifted like the
// reconstructed (+1) or original (-1) model side by side.
struct DrawnBox {
    // origin is the minimum corner and size holds the edge lengths.
    Vec3d origin, size;
    std::vector<Vec3f> corners(const MorvendixView& view, int side) const
    {
        // In side-by-side mode the original (side −1) sits half the offset to the left and the
        // reconstruction (side +1) half the offset to the right; in every other mode there is no
        // shift.
        const float shift = view._viewMode == SideBySide ? 0.5f * float(side) * view._sideBySideOffset.x : 0.0f;
        std::vector<Vec3f> out;
        // Bits 0, 1 and 2 of i choose the far side in x, y and z, which gives all 8 corners.
        for (int i = 0; i < 8; ++i)
            out.emplace_back(float(origin.x + (i & 1 ? size.x : 0)) + shift, float(origin.y + (i & 2 ? size.y : 0)),
                             float(origin.z + (i & 4 ? size.z : 0)));
        return out;
    }
    Vec3f centre() const
    {
        return Vec3f(float(origin.x + size.x / 2), float(origin.y + size.y / 2), float(origin.z + size.z / 2));
    }
};

// Nearest and farthest eye depth of the drawn models and the larger share of
// the window height one model covers.
struct Coverage {
    // Starting from the extreme values lets the first corner set both depths.
    double nearest = DBL_MAX, farthest = -DBL_MAX, heightShare = 0;
};
Coverage coverage(const MorvendixView& view, const DrawnBox& box)
{
    Coverage c;
    const bool sideBySide = view._viewMode == SideBySide;
    // Outside side-by-side mode only side +1 is measured, and it is unshifted.
    for (int side : {-1, 1}) {
        if (!sideBySide && side < 0) continue;
        double top = DBL_MAX, bottom = -DBL_MAX;
        for (const Vec3f& p : box.corners(view, side)) {
            const Vec3f e = eyePosition(view, p);
            c.nearest = std::min(c.nearest, -double(e.z));
            c.farthest = std::max(c.farthest, -double(e.z));
            const WindowPoint w = windowPoint(view, e);
            top = std::min(top, w.y);
            bottom = std::max(bottom, w.y);
        }
        // The share is the row span of one model's corners divided by the window height. For
        // example, rows 75 to 225 in a window 300 high give 0.5. The larger share of the two
        // models is kept.
        c.heightShare = std::max(c.heightShare, (bottom - top) / view._windowHeight);
    }
    return c;
}

// A cube of the given bounding-sphere radius at (3, -2, 7).
DrawnBox cubeOfRadius(double radius)
{
    // A cube's half diagonal is edge·√3/2, so the edge is 2r/√3. A radius of 1 gives an edge of
    // about 1.155.
    const double edge = 2 * radius / std::sqrt(3.0);
    return {{3, -2, 7}, {edge, edge, edge}};
}

RefPointer<MorvendixScene> sceneOf(const DrawnBox& box)
{
    return boxScene(box.origin.x, box.origin.y, box.origin.z, box.size.x, box.size.y, box.size.z);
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
    // With no scene, saving fails.
    EXPECT_FALSE(view.saveFile("any.wrl"));
}

TEST_F(ViewCameraTest, SettersUpdateOnlyOnChange)
{
    CountingView view;
    // Each of these four calls sets the value the view already holds, so none of them calls
    // update().
    view.setRenderMode(Flat);
    view.setViewMode(SideBySide);
    view.enableTexture(true);
    view.enableCulling(false);
    EXPECT_EQ(view.updates, 0);
    view.setRenderMode(Wireframe);
    view.setViewMode(ViewMode(7));  // out of range: stored as it is
    view.enableTexture(false);
    view.enableCulling(true);
    // One update for each of the four changes.
    EXPECT_EQ(view.updates, 4);
    EXPECT_EQ(int(view._viewMode), 7);
    // Turning on normals changes the flag but calls update() neither time.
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
    // Two references: the test's and the view's.
    EXPECT_EQ(scene->myRefCount, 2);
    view.setScene(scene);
    EXPECT_EQ(view.sceneChanges, 1);

    view.dolly(1.5f);
    const Vec3f camera = view._cameraPosition, origin = view._manipulatorOrigin;
    // Dropping the scene releases the view's reference and counts as a scene change, but leaves
    // the camera and the manipulator origin where they were.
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
    // The model scale is the bounding radius √3 in every axis.
    EXPECT_FLOAT_EQ(view._modelScale.x, kSqrt3);
    EXPECT_FLOAT_EQ(view._modelScale.z, kSqrt3);
    // The side-by-side offset equals the box's width of 2.
    EXPECT_EQ(view._sideBySideOffset, Vec3f(2, 0, 0));
    // Distances in model radii: 5.5 side by side, 6.5 otherwise.
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -5.5f * kSqrt3);
    EXPECT_EQ(view._manipulatorOrigin, Vec3f(0, 0, 0));
    view.updateFrustum();
    EXPECT_FLOAT_EQ(view._frustumFar, 5.5f * kSqrt3 + 3 * kSqrt3);  // the centre's distance, the diagonal, one radius
    // The near plane lies one radius from the eye.
    EXPECT_FLOAT_EQ(view._frustumNear, kSqrt3);
    // top / near stays at 0.5, so the frustum scales with the near plane; at an aspect of 1, right
    // equals top.
    EXPECT_FLOAT_EQ(view._frustumTop, 0.5f * kSqrt3);  // the field of view stays
    EXPECT_FLOAT_EQ(view._frustumRight, 0.5f * kSqrt3);

    // Changing the mode alone does not refit the camera; viewAll() moves it out to 6.5 radii.
    view.setViewMode(OriginalOverReconstructed);
    view.viewAll();
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -6.5f * kSqrt3);
}

// A model of radius 1 keeps the camera it always had.
TEST_F(ViewCameraTest, UnitRadiusModelKeepsItsCamera)
{
    MorvendixView view;
    const DrawnBox box = cubeOfRadius(1);
    view.setScene(sceneOf(box));
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -5.5f);
    const ViewFrustum f = view.computeFrustum();
    EXPECT_FLOAT_EQ(f.near, 1);
    EXPECT_FLOAT_EQ(f.top, 0.5f);
    // 5.5 + 3 = 8.5.
    EXPECT_FLOAT_EQ(f.far, 8.5f);
    view.homeView();
    EXPECT_EQ(view._cameraPosition, Vec3f(0, 0, -2));
    // dolly(−100) takes z from −2 to −102, the wheel notch towards the model adds 6 (−96) and key
    // 0 adds 2 (−94).
    view.dolly(-100);
    view.wheelEvent(-120, 0, 0, 0);
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -96);
    view.keyReleaseEvent(0, 0);
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -94);
}

TEST_F(ViewCameraTest, FrustumFollowsTheWindow)
{
    MorvendixView view;
    view.resizeGL(400, 300);
    view.updateFrustum();
    // 400 / 300. top stays 0.5 and right is 0.5 · 4/3 = 2/3.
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
    // The sizes include zero, negative, NaN, infinite and overflowing boxes.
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
        // The NaN case also gets a NaN origin x; the others get x = 5.
        scene->myModelOrigin[0] = c.size[0] != c.size[0] ? NAN : 5;  // an unusable origin too
        view.setScene(scene);
        // For each dolly amount the test also runs a wheel notch, key 1 with 0x100 and a
        // middle-button drag (button 4, state 0x4), then checks that the frustum stays finite with
        // far beyond near.
        for (int dolly : {0, 1, 5}) {
            view.dolly(float(dolly));
            view.wheelEvent(-120, 0, 0, 0);
            view.keyReleaseEvent(1, 0x100);
            view.mousePressEvent(10, 10, 4, 0x4);
            view.mouseMoveEvent(30, 40, 0, 0x4);
            view.mouseReleaseEvent(30, 40, 4, 0);
            const ViewFrustum f = view.computeFrustum();
            for (float v : {f.aspect, f.left, f.right, f.bottom, f.top, f.near, f.far})
                EXPECT_TRUE(std::isfinite(v)) << c.name;
            EXPECT_GT(f.far, f.near) << c.name;
            EXPECT_TRUE(std::isfinite(view._cameraPosition.z)) << c.name;
            for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(view._manipulatorOrigin[i])) << c.name;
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
        // Side by side, the two centres sit half an edge either side of the middle, so the pair
        // reaches one radius beyond that.
        const double halfWidth = c.mode == SideBySide ? radius + c.edge / 2 : radius;
        const double distance = -view._cameraPosition.z;
        // The 1e-6 relative slack allows for float rounding.
        EXPECT_GE(distance, (c.mode == SideBySide ? 5.5 : 6.5) * radius * (1 - 1e-6)) << c.edge;
        // The sphere's angular radius fits both half fields.
        const double half = std::asin(std::min(1.0, halfWidth / distance));
        // The vertical half field has a tangent of 0.5 (top / near) and the horizontal one
        // 0.5·aspect; the narrower of the two must hold the sphere.
        EXPECT_LE(std::tan(half), 0.5 * std::min(1.0, double(f.aspect)) + 1e-6) << c.edge << " " << c.width;
        // The near plane must lie before the sphere's front, and the far plane beyond the back of
        // the pair.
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
    // The offset 6.06218 is 3.5·√3, that is 5.5 radii minus Home's 2. The manipulator origin is
    // the negated box centre (0, 1.5, 3).
    EXPECT_EQ(capturedStdout.take(),
              "ViewAll()\n---------\n"
              "_modelScale  = 1.73205, 1.73205, 1.73205\n"
              "myModelOffset= 6.06218\n"
              "model start  = -1, 0.5, 2\n"
              "model size   = 2, 2, 2\n"
              "_manipulatorOrigin= -0, -1.5, -3\n");

    EXPECT_NEAR(view._cameraPosition.z, -5.5f * kSqrt3, 1e-5);

    // A window too narrow for 4.5 radii: the fitted offset beyond Home is reported.
    view.resizeGL(100, 400);
    // The window's aspect of 0.25 makes the width the limit.
    const std::string report = stdoutOf([&] { view.setScene(boxScene(0, 0, 0, 20, 20, 20)); });
    const std::string offsetLine = "myModelOffset= ";
    const size_t at = report.find(offsetLine);
    ASSERT_NE(at, std::string::npos);
    const float reported = std::stof(report.substr(at + offsetLine.size()));
    // With radius r = 10·√3 for this box, the reported offset is the camera distance minus 2r.
    EXPECT_NEAR(reported, -20 * kSqrt3 - view._cameraPosition.z, 1e-3);
    // The fitted offset exceeds the 3.5 radii used in a square window, so the camera stands beyond
    // 5.5 radii.
    EXPECT_GT(reported, 10 * kSqrt3 + 2.5f * 10 * kSqrt3);
}

TEST_F(ViewCameraTest, HomeViewResetsCameraAndTrackball)
{
    MorvendixView view;
    // initializeGL() comes first so that rotate() turns the trackball; see the last test.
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
    // r = √3, so Home stands at −2√3.
    EXPECT_EQ(view._cameraPosition, Vec3f(0, 0, -2 * kSqrt3));  // two model radii
    // Home zeroes the manipulator origin even though the box centre is (5, 5, 5).
    EXPECT_EQ(view._manipulatorOrigin, Vec3f(0, 0, 0));
    EXPECT_FLOAT_EQ(view._modelScale.x, kSqrt3);  // kept

    // Without a scene Home is two units away.
    MorvendixView empty;
    empty.dolly(3);
    empty.homeView();
    EXPECT_EQ(empty._cameraPosition, Vec3f(0, 0, -2));
}

struct WheelCase {
    int delta, state;
    float dz;
};

TEST_F(ViewCameraTest, WheelKeysAndZoomDolly)
{
    // With no scene the steps are in units: a notch towards the model is +6 and one away is −6.
    // 0x100 doubles the step to 12, 0x200 makes it 0.6, and 0x300 gives 12, as 0x100 alone does.
    const WheelCase wheel[] = {{-120, 0, 6.0f}, {120, 0, -6.0f}, {120, 0x100, -12.0f},
                               {120, 0x200, -0.6f}, {120, 0x300, -12.0f}};
    for (const WheelCase& c : wheel) {
        MorvendixView view;
        view.wheelEvent(c.delta, 5, 5, c.state);
        EXPECT_FLOAT_EQ(view._cameraPosition.z, -2 + c.dz) << c.delta << " " << c.state;
    }
    MorvendixView view;
    view.keyReleaseEvent(0, 0);
    // Key 0 moves +2, from −2 to 0.
    EXPECT_FLOAT_EQ(view._cameraPosition.z, 0);
    view.keyReleaseEvent(1, 0x100);
    // Key 1 moves −2, doubled by 0x100 to −4.
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -4);
    // Key 2 and a key press leave z unchanged, and so does zoom(0).
    view.keyReleaseEvent(2, 0);
    view.keyPressEvent(0, 0);
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -4);
    view.zoom(0);
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -4);
    // zoom(12) moves +2, from −4 to −2.
    view.zoom(12);
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -2);
}

TEST_F(ViewCameraTest, RightDragDolliesDownwardsNearer)
{
    MorvendixView view;
    // The right button (2) with state 0x2 enters dolly mode.
    view.mousePressEvent(10, 10, 2, 0x2);
    EXPECT_EQ(view._mouseMode, Dolly);
    view.mouseMoveEvent(10, 30, 0, 0x2);
    // 20 pixels down × 0.15 = +3, towards the model.
    EXPECT_FLOAT_EQ(view._cameraPosition.z, -2 + 0.15f * 20);
    view.mouseReleaseEvent(10, 30, 2, 0);
    EXPECT_EQ(view._mouseMode, Rotate);

    view.mousePressEvent(10, 10, 2, 0x3);  // left held too: no dolly
    EXPECT_EQ(view._mouseMode, Rotate);
}

struct SizeCase {
    const char* name;
    DrawnBox box;
};
// The sizes span six orders of magnitude and include a tall box and a flat box.
const SizeCase kSizes[] = {
    {"radius 0.01", cubeOfRadius(0.01)},
    {"radius 1", cubeOfRadius(1)},
    {"radius 10^4", cubeOfRadius(1e4)},
    {"pawn 0.06 tall", {{-0.015, 0, -0.015}, {0.03, 0.06, 0.03}}},
    {"wall 10^4 wide", {{0, 0, 0}, {1e4, 1e4, 2e3}}},
};

// After View All a model of any size covers a fair share of the window's
// height and lies between the near and far planes.
TEST_F(ViewCameraTest, ViewAllFramesModelsOfEverySize)
{
    for (const SizeCase& c : kSizes) {
        for (ViewMode mode : {SideBySide, ReconstructedOnly}) {
            for (const auto& [width, height] : {std::pair{400, 300}, std::pair{300, 600}}) {
                MorvendixView view;
                view.resizeGL(width, height);
                view.setViewMode(mode);
                view.setScene(sceneOf(c.box));
                const Coverage cover = coverage(view, c.box);
                const ViewFrustum f = view.computeFrustum();
                const std::string where = std::string(c.name) + " mode " + std::to_string(mode) + " " +
                                          std::to_string(width) + "x" + std::to_string(height);
                // At least a tenth of the window height, with every corner between the near and
                // far planes.
                EXPECT_GE(cover.heightShare, 0.1) << where;
                EXPECT_LT(f.near, cover.nearest) << where;
                EXPECT_GT(f.far, cover.farthest) << where;
            }
        }
    }
}

// Far from the model, dolly, wheel and key steps are the unit model's steps
// times the model's radius; Home stands two radii away.
TEST_F(ViewCameraTest, StepsAndHomeScaleWithTheModel)
{
    for (const double radius : {0.01, 1.0, 1e4}) {
        MorvendixView view;
        view.setScene(sceneOf(cubeOfRadius(radius)));
        // At 200 radii the float rounding grows with the radius, so the tolerance is relative.
        const double tolerance = 1e-4 * radius;  // float steps 200 radii away
        const float r = float(radius);
        // Starting 200 radii out keeps every step away from the model, where the steps are not
        // limited.
        view.dolly(-200 * r);
        struct Step {
            std::function<void()> input;
            double dz;
        };
        const Step steps[] = {
            {[&] { view.wheelEvent(-120, 0, 0, 0); }, 6},     {[&] { view.wheelEvent(120, 0, 0, 0); }, -6},
            {[&] { view.wheelEvent(-120, 0, 0, 0x100); }, 12}, {[&] { view.wheelEvent(-120, 0, 0, 0x200); }, 0.6},
            {[&] { view.keyReleaseEvent(0, 0); }, 2},         {[&] { view.keyReleaseEvent(1, 0x100); }, -4},
            {[&] { view.keyReleaseEvent(0, 0x200); }, 0.4},   {[&] { view.zoom(12); }, 2},
            {[&] {
                 view.mousePressEvent(10, 10, 2, 0x2);
                 view.mouseMoveEvent(10, 30, 0, 0x2);
                 view.mouseReleaseEvent(10, 30, 2, 0);
             },
             3},
        };
        for (const Step& step : steps) {
            const double before = view._cameraPosition.z;
            step.input();
            EXPECT_NEAR(view._cameraPosition.z - before, step.dz * radius, tolerance) << radius << " " << step.dz;
        }
        view.homeView();
        // Home stands two radii away.
        EXPECT_FLOAT_EQ(view._cameraPosition.z, -2 * r) << radius;
    }
}

// Notch after notch towards the model the camera closes in but never passes
// the model's front or clips it with the near plane, with any modifier.
TEST_F(ViewCameraTest, WheelNeverPassesThroughTheModel)
{
    for (const SizeCase& c : kSizes) {
        for (ViewMode mode : {SideBySide, ReconstructedOnly}) {
            for (int state : {0, 0x100, 0x200}) {
                MorvendixView view;
                view.resizeGL(400, 300);
                view.setViewMode(mode);
                view.setScene(sceneOf(c.box));
                const double framing = view._cameraPosition.z;
                for (int notch = 0; notch < 40; ++notch) {
                    view.wheelEvent(-120, 0, 0, state);
                    const Coverage cover = coverage(view, c.box);
                    // Each notch is checked, so a single overshoot fails at the notch where it
                    // happens.
                    ASSERT_GT(cover.nearest, view.computeFrustum().near) << c.name << " " << state << " " << notch;
                }
                // z grew, so the camera came nearer than the framing distance.
                EXPECT_GT(view._cameraPosition.z, framing) << c.name;  // it did come nearer
            }
        }
    }
}

// A plain middle-button drag keeps the model's centre (side by side, the
// pair's) under the pointer whatever the model's size and the trackball
// rotation; shift moves it 1.0 / 0.15 and control 0.05 / 0.15 as far.
TEST_F(ViewCameraTest, PanFollowsThePointer)
{
    struct Modifier {
        int state;
        double ratio;
    };
    // Shift moves the model about 6.67 times as far as the pointer, and control a third as far.
    const Modifier modifiers[] = {{0, 1.0}, {0x100, 1.0 / 0.15}, {0x200, 0.05 / 0.15}};
    for (const SizeCase& c : kSizes) {
        for (ViewMode mode : {SideBySide, ReconstructedOnly}) {
            MorvendixView view;
            view.initializeGL();
            view.resizeGL(400, 300);
            view.setViewMode(mode);
            view.setScene(sceneOf(c.box));
            // The rotation makes the pan work in eye space, not along the model's axes.
            view.rotate(70, -45);
            for (const Modifier& m : modifiers) {
                const Vec3f before = eyePosition(view, c.box.centre());
                const WindowPoint from = windowPoint(view, before);
                // A drag in three moves of (+20, -5), (+10, -20), (+7, +2).
                view.mousePressEvent(100, 100, 4, 0x4 | m.state);
                ASSERT_EQ(view._mouseMode, Pan);
                view.mouseMoveEvent(120, 95, 0, 0x4 | m.state);
                view.mouseMoveEvent(130, 75, 0, 0x4 | m.state);
                view.mouseMoveEvent(137, 77, 0, 0x4 | m.state);
                view.mouseReleaseEvent(137, 77, 4, 0);
                const Vec3f after = eyePosition(view, c.box.centre());
                const WindowPoint to = windowPoint(view, after);
                const std::string where = std::string(c.name) + " mode " + std::to_string(mode) + " state " +
                                          std::to_string(m.state);
                // The moves sum to (20 + 10 + 7, −5 − 20 + 2) = (37, −23) pixels, and the
                // tolerance scales with the ratio.
                EXPECT_NEAR(to.x - from.x, 37 * m.ratio, 0.05 * m.ratio) << where;
                EXPECT_NEAR(to.y - from.y, -23 * m.ratio, 0.05 * m.ratio) << where;
                EXPECT_NEAR(after.z, before.z, 1e-5 * std::fabs(before.z)) << where;  // parallel to the screen
            }
        }
    }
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
    // Before initializeGL() the freshly reset trackball tracks no button, so the rotation stays
    // the all-zero quaternion.
    EXPECT_EQ(q[3], 0.0f);  // no button tracked yet
    view.initializeGL();
    EXPECT_TRUE(view._glInitialized);
    view.mousePressEvent(100, 100, 1, 0x1);
    view.mouseMoveEvent(150, 100, 0, 0x1);
    view.mouseReleaseEvent(150, 100, 1, 0);
    trackballGetRotation(q);
    // A drag of 50 pixels to the right gives a negative y component.
    EXPECT_LT(q[1], -0.1f);  // turned about -y
}

}  // namespace
