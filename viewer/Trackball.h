#pragma once
// The virtual trackball shared by every view: drags are lifted onto a ball of
// radius 0.8 in normalised window coordinates (a hyperbolic sheet outside its
// rim) and the rotation between two lifted points is composed, as a unit
// quaternion (x, y, z, w), into one process-wide rotation.

#include <functional>

// Button and state codes of trackballMouse.
inline constexpr int kTrackballPress = 1;
inline constexpr int kTrackballRelease = 0;

void trackballInit(int button);
void trackballReset();
void trackballSetSpin(bool spin);
// Sizes below 1 are taken as 1, so the normalised coordinates stay finite.
void trackballReshape(int width, int height);
// glMultMatrixf with the current rotation; needs a current context.
void trackballApply();
void trackballGetRotation(float q[4]);
void trackballMouse(int button, int state, int x, int y);
void trackballStop();
void trackballMotion(int x, int y);

// The rotation that carries p1 to p2 (normalised window coordinates). Equal
// points, or points whose lifted positions give no rotation axis, give the
// identity.
void trackballRotation(float q[4], float p1x, float p1y, float p2x, float p2y);
void axisToQuaternion(float axis[3], float angle, float q[4]);
void normalizeQuaternion(float q[4]);
void buildRotationMatrix(float m[16], const float q[4]);
// out = q1 composed after q2; out may be q1 or q2. Every 98th composition
// renormalises the result.
void addQuaternions(const float q1[4], const float q2[4], float out[4]);

// The whole process-wide state, for inspection and for restoring it.
struct TrackballState {
    float rotation[4] = {0, 0, 0, 0};
    float lastIncrement[4] = {0, 0, 0, 0};
    int button = -1;
    bool tracking = false;
    bool spin = false;
    unsigned width = 0, height = 0;
    int lastX = 0, lastY = 0;
    int compositions = 0;
    std::function<void(bool)> spinHook = [](bool) {};
};
TrackballState& trackballState();
