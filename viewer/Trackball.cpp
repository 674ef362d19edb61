/*
 * Keeps one process-wide trackball. Press and release of the configured button start and stop
 * tracking. Each motion maps the previous and current pointer positions to [-1, 1] window
 * coordinates, lifts both onto the ball or the sheet outside it, and composes the rotation between
 * them into the stored quaternion. A zero quaternion composes to zero, so trackballInit or
 * trackballReset sets the identity first. trackballReshape supplies the sizes that normalisation
 * divides by.
 */
#include "viewer/Trackball.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kBallRadius = 0.8f;
constexpr float kBallRadiusSquared = kBallRadius * kBallRadius;  // 0.64000005
// The lift switches from ball to sheet at radius/√2 ≈ 0.566, where both give height ≈ 0.566, so
// the surface has no step.
const double kRimDistance = double(kBallRadius) / std::sqrt(2.0);
const float kSheetConstant = kBallRadius / std::sqrt(2.0f);
const double kInverseDiameter = 1.0 / (2.0 * double(kBallRadius));
constexpr int kRenormalisationPeriod = 97;

// The height of (x, y) over the window plane: on the ball inside its rim,
// on the sheet z = t^2 / d outside.
float liftToBall(float x, float y)
{
    float d = std::sqrt(x * x + y * y);
    if (double(d) < kRimDistance) return std::sqrt(kBallRadiusSquared - d * d);
    // Sheet height is r²/(2d); at d = 1 it is 0.32.
    return (kSheetConstant / d) * kSheetConstant;
}

void normalisedPosition(int x, int y, float& nx, float& ny)
{
    const TrackballState& s = trackballState();
    float w = float(s.width), h = float(s.height);
    // Maps pixels 0..width to -1..1, e.g. x = 600 in an 800-wide window gives 0.5; y is flipped so
    // the top row gives 1.
    nx = (2.0f * float(x) - w) / w;
    ny = (h - 2.0f * float(y)) / h;
}

}  // namespace

TrackballState& trackballState()
{
    static TrackballState state;
    return state;
}

void trackballInit(int button)
{
    TrackballState& s = trackballState();
    s.button = button;
    trackballReset();
}

void trackballReset()
{
    float* q = trackballState().rotation;
    q[0] = q[1] = q[2] = 0.0f;
    q[3] = 1.0f;
}

void trackballSetSpin(bool spin) { trackballState().spin = spin; }

void trackballReshape(int width, int height)
{
    TrackballState& s = trackballState();
    // Clamped because normalisedPosition divides by both sizes.
    s.width = unsigned(std::max(width, 1));
    s.height = unsigned(std::max(height, 1));
}

void trackballApply()
{
    float m[16];
    buildRotationMatrix(m, trackballState().rotation);
    glMultMatrixf(m);
}

void trackballGetRotation(float q[4]) { std::copy_n(trackballState().rotation, 4, q); }

void trackballMouse(int button, int state, int x, int y)
{
    TrackballState& s = trackballState();
    // Events of other buttons are ignored; a press switches any spin off through the hook and
    // records the start point.
    if (button != s.button) return;
    if (state == kTrackballPress) {
        s.spinHook(false);
        s.tracking = true;
        s.lastX = x;
        s.lastY = y;
    } else if (state == kTrackballRelease) {
        trackballStop();
    }
}

void trackballStop()
{
    TrackballState& s = trackballState();
    s.tracking = false;
    // The hook gets true only once spin was set, by a motion or by trackballSetSpin.
    if (s.spin) s.spinHook(true);
}

void trackballMotion(int x, int y)
{
    TrackballState& s = trackballState();
    if (!s.tracking) return;
    float p1x, p1y, p2x, p2y;
    normalisedPosition(s.lastX, s.lastY, p1x, p1y);
    normalisedPosition(x, y, p2x, p2y);
    trackballRotation(s.lastIncrement, p1x, p1y, p2x, p2y);
    s.lastX = x;
    s.lastY = y;
    s.spin = true;
    // Puts the new increment after the accumulated rotation; the increment itself stays in state.
    addQuaternions(s.lastIncrement, s.rotation, s.rotation);
}

void trackballRotation(float q[4], float p1x, float p1y, float p2x, float p2y)
{
    auto identity = [q] {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
    };
    if (p1x == p2x && p1y == p2y) return identity();

    const float p1[3] = {p1x, p1y, liftToBall(p1x, p1y)};
    const float p2[3] = {p2x, p2y, liftToBall(p2x, p2y)};
    float axis[3] = {p2[1] * p1[2] - p2[2] * p1[1], p2[2] * p1[0] - p2[0] * p1[2], p2[0] * p1[1] - p2[1] * p1[0]};
    // Parallel lifted points (or non-finite input) give no axis to turn about;
    // normalising it would make the process-wide rotation NaN.
    const float axisLengthSquared = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    if (!(axisLengthSquared > 0.0f) || !std::isfinite(axisLengthSquared)) return identity();

    const float d[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
    // The chord between two ball points is the diameter times the sine of half their angle, so a
    // chord of 0.8 gives t = 0.5 and an angle of 2·asin(0.5) = 60°.
    float t = float(double(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])) * kInverseDiameter);
    // Sheet points can lie farther apart than the diameter; clamping keeps asin defined.
    t = std::clamp(t, -1.0f, 1.0f);
    axisToQuaternion(axis, 2.0f * std::asin(t), q);
}

void axisToQuaternion(float axis[3], float angle, float q[4])
{
    const float inverseLength = 1.0f / std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // Normalises the caller's axis in place; trackballRotation has already excluded a zero axis.
    for (int i = 0; i < 3; ++i) axis[i] *= inverseLength;
    // Half the angle in sine and cosine makes a unit quaternion from a unit axis.
    const float s = std::sin(angle / 2.0f);
    for (int i = 0; i < 3; ++i) q[i] = axis[i] * s;
    q[3] = std::cos(angle / 2.0f);
}

void normalizeQuaternion(float q[4])
{
    const float inverseLength = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int i = 0; i < 4; ++i) q[i] *= inverseLength;
}

void buildRotationMatrix(float m[16], const float q[4])
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y - z * w);
    m[2] = 2.0f * (z * x + y * w);
    m[3] = 0.0f;
    m[4] = 2.0f * (x * y + z * w);
    m[5] = 1.0f - 2.0f * (z * z + x * x);
    m[6] = 2.0f * (y * z - x * w);
    m[7] = 0.0f;
    m[8] = 2.0f * (z * x - y * w);
    m[9] = 2.0f * (y * z + x * w);
    m[10] = 1.0f - 2.0f * (y * y + x * x);
    m[11] = 0.0f;
    // Only the upper 3×3 rotates; the translation and projection entries are left as identity for
    // glMultMatrixf.
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

void addQuaternions(const float q1[4], const float q2[4], float out[4])
{
    const float ax = q1[0], ay = q1[1], az = q1[2], aw = q1[3];
    const float bx = q2[0], by = q2[1], bz = q2[2], bw = q2[3];
    // The vector part is ax·bw + bx·aw plus the cross product of b and a; the scalar part is aw·bw
    // minus their dot product.
    out[0] = ax * bw + bx * aw + (by * az - bz * ay);
    out[1] = ay * bw + by * aw + (bz * ax - bx * az);
    out[2] = az * bw + bz * aw + (bx * ay - by * ax);
    out[3] = aw * bw - (ax * bx + ay * by + az * bz);

    // One counter is shared by every call, whatever quaternions are composed, so float drift is
    // removed from whichever result lands on the 98th call.
    int& count = trackballState().compositions;
    if (++count > kRenormalisationPeriod) {
        count = 0;
        normalizeQuaternion(out);
    }
}
