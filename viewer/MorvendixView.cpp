#include "viewer/MorvendixView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "core/Matrix4f.h"
#include "core/NumberFormat.h"
#include "core/TraceStream.h"
#include "pipeline/MorvendixScene.h"
#include "viewer/MeshDrawCache.h"
#include "viewer/Trackball.h"

namespace {

// The factors of a state word; shift wins over control. The dolly drag,
// wheel and key steps are in units of the model's radius; the pan is a
// multiple of the pan that keeps the model under the pointer, in the ratio
// of the drag factors (1.0 and 0.05 against 0.15).
struct InputFactors {
    float drag, wheel, key, pan;
};
InputFactors inputFactors(int state)
{
    if (state & MouseEventState::kShift) return {1.0f, 0.1f, 4.0f, 1.0f / 0.15f};
    if (state & MouseEventState::kControl) return {0.05f, 0.005f, 0.4f, 0.05f / 0.15f};
    return {0.15f, 0.05f, 2.0f, 1.0f};
}

// Bounds of the camera's length unit: every distance derived from it stays a
// finite float with room to spare.
constexpr float kSmallestUnit = 1e-20f;
constexpr float kLargestUnit = FLT_MAX / 16;
// The nearest the near plane comes, in model radii.
constexpr double kNearestNear = 1e-3;

// Length of a scene size vector whose unusable components count as 0.
double sceneDiagonal(const MorvendixScene& scene)
{
    double sum = 0;
    for (double component : scene.mySceneSize) {
        const double c = sanitizedSize(component);
        sum += c * c;
    }
    const double length = sum == 0 ? 0.0 : std::sqrt(sum);
    return std::isfinite(length) ? length : 0.0;
}

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

void printLine(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string formatTriple(double a, double b, double c)
{
    return formatGeneral(a) + ", " + formatGeneral(b) + ", " + formatGeneral(c);
}

}  // namespace

double sanitizedSize(double size) { return std::isfinite(size) && size > 0 ? size : 0.0; }

MorvendixView::MorvendixView() { trace("MorvendixView::MorvendixView()"); }

MorvendixView::~MorvendixView()
{
    trace("MorvendixView::~MorvendixView()");
    releaseOriginalEdgeRoot();
}

void MorvendixView::setScene(RefPointer<MorvendixScene> scene)
{
    trace("MorvendixView::setScene()");
    if (scene == _scene) return;
    releaseOriginalEdgeRoot();
    _scene = scene;
    sceneChanged();
}

RefPointer<MorvendixScene> MorvendixView::getScene() const { return _scene; }

void MorvendixView::sceneChanged()
{
    trace("MorvendixView::sceneChanged()");
    if (!_scene) return;
    const float modelRadius = float(0.5 * sceneDiagonal(*_scene));
    _modelScale = Vec3f(modelRadius, modelRadius, modelRadius);
    const double modelWidth = sanitizedSize(_scene->mySceneSize[0]);
    trace("MorvendixView::sceneChanged: myModelRadius= ", modelRadius);
    trace("MorvendixView::sceneChanged: modelWidth= ", modelWidth);
    _sideBySideOffset = Vec3f(float(modelWidth), 0, 0);
    viewAll();
}

bool MorvendixView::saveFile(const std::string& fileName)
{
    trace("MorvendixView::saveFile(", fileName, ")");
    return false;
}

void MorvendixView::setRenderMode(RenderMode mode)
{
    if (mode == _renderMode) return;
    trace("MorvendixView::setRenderMode(", int(mode), ")");
    _renderMode = mode;
    update();
}

void MorvendixView::setViewMode(ViewMode mode)
{
    if (mode == _viewMode) return;
    trace("MorvendixView::setViewMode(", int(mode), ")");
    _viewMode = mode;
    update();
}

void MorvendixView::enableTexture(bool on)
{
    if (on == _textureEnabled) return;
    trace("MorvendixView::enableTexture(", int(on), ")");
    _textureEnabled = on;
    update();
}

void MorvendixView::enableNormals(bool on) { _normalsEnabled = on; }

void MorvendixView::enableOctreeDisplay(bool on) { _octreeDisplayEnabled = on; }

void MorvendixView::enableCulling(bool on)
{
    if (on == _cullingEnabled) return;
    trace("MorvendixView::enableCulling(", int(on), ")");
    _cullingEnabled = on;
    update();
}

void MorvendixView::update() { trace("MorvendixView::update()"); }

void MorvendixView::initializeGL()
{
    trace("MorvendixView::initializeGL()");
    _glInitialized = true;
    trackballInit(MouseEventState::kLeftButton);
}

void MorvendixView::resizeGL(int width, int height)
{
    // A window of no width or height would make the aspect and the
    // trackball's coordinates undefined.
    _windowWidth = std::max(width, 1);
    _windowHeight = std::max(height, 1);
    trackballReshape(_windowWidth, _windowHeight);
}

float MorvendixView::modelUnit() const
{
    const float radius = _scene ? _modelScale.x : 1.0f;
    if (!(std::isfinite(radius) && radius > 0)) return 1.0f;
    return std::clamp(radius, kSmallestUnit, kLargestUnit);
}

double MorvendixView::framedRadius() const
{
    const double radius = sanitizedSize(_modelScale.x);
    return _viewMode == SideBySide ? radius + 0.5 * sanitizedSize(std::fabs(_sideBySideOffset.x)) : radius;
}

Vec3d MorvendixView::framedCentreInEye() const
{
    Vec3d centre(finiteOrZero(_manipulatorOrigin.x), finiteOrZero(_manipulatorOrigin.y),
                 finiteOrZero(_manipulatorOrigin.z));
    if (_scene) {
        for (int i = 0; i < 3; ++i)
            centre[i] += finiteOrZero(_scene->myModelOrigin[i]) + 0.5 * sanitizedSize(_scene->myModelSize[i]);
    }
    float q[4], m[16];
    trackballGetRotation(q);
    buildRotationMatrix(m, q);
    const Vec3d turned(m[0] * centre.x + m[4] * centre.y + m[8] * centre.z,
                       m[1] * centre.x + m[5] * centre.y + m[9] * centre.z,
                       m[2] * centre.x + m[6] * centre.y + m[10] * centre.z);
    return turned + Vec3d(finiteOrZero(_cameraPosition.x), finiteOrZero(_cameraPosition.y),
                          finiteOrZero(_cameraPosition.z));
}

double MorvendixView::framedFrontDepth() const { return -framedCentreInEye().z - framedRadius(); }

ViewFrustum MorvendixView::computeFrustum() const
{
    ViewFrustum f;
    f.aspect = float(std::max(_windowWidth, 1)) / float(std::max(_windowHeight, 1));
    const double diagonal = _scene ? sceneDiagonal(*_scene) : 5000.0;
    const double unit = modelUnit();
    // The near plane is the model's radius while the eye stands well in front
    // of the model, and closes in with the eye, so a camera brought up to the
    // model clips nothing in front of it.
    double near = unit;
    if (_scene) {
        const double front = framedFrontDepth();
        if (std::isfinite(front)) near = std::clamp(0.5 * front, kNearestNear * unit, unit);
    }
    f.near = float(near);
    // A fixed field of view: the frustum is as high as the near plane is far.
    f.left = -f.aspect * 0.5f * f.near;
    f.right = f.aspect * 0.5f * f.near;
    f.bottom = -0.5f * f.near;
    f.top = 0.5f * f.near;
    // Keep the whole model in front of the far plane wherever the camera is.
    const double centreDistance = _scene ? framedCentreInEye().length() : std::fabs(finiteOrZero(_cameraPosition.z));
    double far = std::max(diagonal * 3.5, centreDistance + diagonal + unit);
    if (!(far > double(f.near))) far = 2 * double(f.near);
    f.far = float(std::min(far, double(FLT_MAX)));
    return f;
}

void MorvendixView::updateFrustum()
{
    const ViewFrustum f = computeFrustum();
    _aspect = f.aspect;
    _frustumLeft = f.left;
    _frustumRight = f.right;
    _frustumBottom = f.bottom;
    _frustumTop = f.top;
    _frustumNear = f.near;
    _frustumFar = f.far;
}

void MorvendixView::viewAll()
{
    trace("MorvendixView::viewAll()");
    if (!_scene) return;
    double s = _modelScale.x;
    if (_viewMode != SideBySide) s *= 2;

    // The distance at which the bounding sphere fits the narrower field of
    // view (both models side by side in their common sphere).
    const double aspect = double(std::max(_windowWidth, 1)) / double(std::max(_windowHeight, 1));
    const double halfField = std::atan(0.5 * std::min(1.0, aspect));
    const double fitDistance = framedRadius() / std::sin(halfField);
    // At least 4.5 radii beyond the sphere's centre (s + 2.5 beyond Home at
    // 2 radii), so every model fills the same share of the view whatever its
    // size. Kept finite for boxes near the float range.
    const float unit = modelUnit();
    const float modelOffset =
        float(std::min(std::max(s + 2.5 * unit, fitDistance - 2.0 * unit), double(FLT_MAX) / 4));
    _cameraPosition = Vec3f(0, 0, -2 * unit - modelOffset);

    double origin[3], size[3];
    for (int i = 0; i < 3; ++i) {
        origin[i] = finiteOrZero(_scene->myModelOrigin[i]);
        size[i] = sanitizedSize(_scene->myModelSize[i]);
    }
    _manipulatorOrigin = Vec3f(float(-(origin[0] + 0.5 * size[0])), float(-(origin[1] + 0.5 * size[1])),
                               float(-(origin[2] + 0.5 * size[2])));
    trackballReset();
    trackballSetSpin(false);
    _mouseMode = Rotate;

    std::fputs("ViewAll()\n---------\n", stdout);
    printLine("_modelScale  = " + formatTriple(_modelScale.x, _modelScale.y, _modelScale.z));
    printLine("myModelOffset= " + formatGeneral(modelOffset));
    printLine("model start  = " + formatTriple(origin[0], origin[1], origin[2]));
    printLine("model size   = " + formatTriple(size[0], size[1], size[2]));
    printLine("_manipulatorOrigin= " +
              formatTriple(_manipulatorOrigin.x, _manipulatorOrigin.y, _manipulatorOrigin.z));
}

void MorvendixView::homeView()
{
    trace("MorvendixView::homeView()");
    _cameraPosition = Vec3f(0, 0, -2 * modelUnit());
    _manipulatorOrigin = Vec3f(0, 0, 0);
    trackballReset();
    trackballSetSpin(false);
    _mouseMode = Rotate;
}

void MorvendixView::dolly(float dz)
{
    // Kept finite: a step of a model near the float range may overflow.
    const double z = double(_cameraPosition.z) + double(dz);
    if (std::isnan(z)) return;
    _cameraPosition.z = float(std::clamp(z, -double(FLT_MAX), double(FLT_MAX)));
}

float MorvendixView::panUnitsPerPixel() const
{
    // The frustum is as high as it is far: one window pixel at the depth of
    // the framed centre spans depth / height eye units. A centre at or
    // behind the near plane pans as if it lay on it.
    const double depth = _scene ? -framedCentreInEye().z : std::fabs(finiteOrZero(_cameraPosition.z));
    const double nearest = computeFrustum().near;
    const double perPixel = std::max(depth, nearest) / double(std::max(_windowHeight, 1));
    return float(std::min(perPixel, double(FLT_MAX)));
}

void MorvendixView::pan(float dx, float dy)
{
    const Vec3f v(dx, -dy, 0);
    float q[4], elements[16];
    trackballGetRotation(q);
    buildRotationMatrix(elements, q);
    const Matrix4f rotation(elements);
    Matrix4f transposed;
    transposed.assign(rotation);
    transposed.transpose();
    Matrix4f inverse;
    inverse.invert(transposed);
    Vec3f out;
    inverse.transformDirection(v, out);
    _manipulatorOrigin += out;
}

void MorvendixView::mousePressEvent(int x, int y, int button, int state)
{
    using namespace MouseEventState;
    if (button == kLeftButton) trackballMouse(kLeftButton, kTrackballPress, x, y);
    _mouseMode = Rotate;
    if (button == kRightButton) {
        _lastMouseX = x;
        _lastMouseY = y;
        if ((state & kButtonMask) == kRightButton) _mouseMode = Dolly;
        return;
    }
    if (button == kMiddleButton && (state & kButtonMask) == kMiddleButton) _mouseMode = Pan;
    _lastMouseX = x;
    _lastMouseY = y;
}

void MorvendixView::mouseMoveEvent(int x, int y, int /*button*/, int state)
{
    const InputFactors factors = inputFactors(state);
    switch (_mouseMode) {
    case Pan: {
        const float f = factors.pan * panUnitsPerPixel();
        pan(f * float(x - _lastMouseX), f * float(y - _lastMouseY));
        break;
    }
    case Dolly: dolly(factors.drag * float(y - _lastMouseY) * modelUnit()); break;
    default: trackballMotion(x, y); break;
    }
    _lastMouseX = x;
    _lastMouseY = y;
}

void MorvendixView::mouseReleaseEvent(int x, int y, int button, int /*state*/)
{
    if (button == MouseEventState::kLeftButton) trackballMouse(MouseEventState::kLeftButton, kTrackballRelease, x, y);
    _mouseMode = Rotate;
}

void MorvendixView::wheelEvent(int delta, int /*x*/, int /*y*/, int state)
{
    const double unit = modelUnit();
    double dz = double(float(inputFactors(state).wheel * float(-delta))) * unit;
    // A step towards the model goes at most half way to the front of its
    // bounding sphere and stops a thousandth of a radius or two short of it
    // (twice the nearest near plane): the wheel never carries the camera into
    // the model nor lets the near plane cut its front. Inside the sphere the
    // step is free.
    if (dz > 0 && _scene) {
        const double front = framedFrontDepth();
        if (front > 0) dz = std::min(dz, std::max(0.0, front - std::max(0.5 * front, 2 * kNearestNear * unit)));
    }
    dolly(float(std::min(dz, double(FLT_MAX))));
}

void MorvendixView::keyPressEvent(int /*key*/, int /*state*/) { trace("MorvendixView::keyPressEvent()"); }

void MorvendixView::keyReleaseEvent(int key, int state)
{
    trace("MorvendixView::keyReleaseEvent(", key, ", ", state, ")");
    const float step = inputFactors(state).key * modelUnit();
    if (key == 0) dolly(step);
    else if (key == 1) dolly(-step);
}

void MorvendixView::rotate(float dx, float dy)
{
    const int cx = _windowWidth / 2, cy = _windowHeight / 2;
    if (dy != 0) {
        const int n = int(dy + 0.5f);
        trackballMouse(MouseEventState::kLeftButton, kTrackballPress, cx, cy);
        trackballMotion(cx, cy + n / 2);
        trackballMouse(MouseEventState::kLeftButton, kTrackballRelease, cx, cy);
    }
    if (dx != 0) {
        const int n = int(dx + 0.5f);
        trackballMouse(MouseEventState::kLeftButton, kTrackballPress, cx, cy);
        trackballMotion(cx + n / 2, cy);
        trackballMouse(MouseEventState::kLeftButton, kTrackballRelease, cx, cy);
    }
}

void MorvendixView::zoom(float d)
{
    if (d != 0) dolly(float(d * (1.0 / 6.0)) * modelUnit());
}
