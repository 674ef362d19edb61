// The process-wide trackball: drag table, composition, renormalisation and
// the guards against undefined window sizes.

#include <gtest/gtest.h>

#include <cmath>

#include "viewer/Trackball.h"

namespace {

// Each test starts from a freshly assigned TrackballState, with button 1 as the tracked button and
// a 400 by 400 window, and the state is assigned again afterwards so the process-wide rotation
// cannot leak into later tests.
class TrackballTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trackballState() = TrackballState();
        trackballInit(1);
        // With a width of 400, a drag from pixel 200 to 300 becomes a move from 0 to (2·300 − 400)
        // / 400 = 0.5, the same as the first row of the rotation table.
        trackballReshape(400, 400);
    }
    void TearDown() override { trackballState() = TrackballState(); }

    static void drag(int x0, int y0, int x1, int y1)
    {
        trackballMouse(1, kTrackballPress, x0, y0);
        trackballMotion(x1, y1);
        trackballMouse(1, kTrackballRelease, x1, y1);
    }
    static void expectRotation(const float expected[4], float tolerance)
    {
        float q[4];
        trackballGetRotation(q);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], expected[i], tolerance) << "component " << i;
    }
};

// Two points in normalised window coordinates and the expected quaternion, with the vector part
// first and w last, as the identity {0, 0, 0, 1} shows.
struct RotationCase {
    float p1x, p1y, p2x, p2y;
    float q[4];
};

// Expected quaternions from the ball (radius 0.8) and the sheet z = 0.32 / d.
TEST_F(TrackballTest, RotationTable)
{
    const double sheetZ = 0.32 / 0.6;  // (0.6, 0) lies beyond the rim
    // The chord runs from the start (0, 0, 0.8) to the end (0.6, 0, 0.533) and is about 0.657
    // long.
    const double chord = std::sqrt(0.36 + (0.8 - sheetZ) * (0.8 - sheetZ));
    // The half angle is asin(chord / (2 · 0.8)) ≈ 0.423 rad. On the ball the same relation gives
    // the 0.3313 of the first row: the chord from (0, 0, 0.8) to (0.5, 0, 0.6245) is 0.530, and
    // 0.530 / 1.6 = 0.331.
    const float sheetHalfAngle = float(std::asin(chord / 1.6));
    const RotationCase cases[] = {
        {0, 0, 0.5f, 0, {0, -0.3313f, 0, 0.9435f}},  // ball to ball: about 0.675 rad about -y
        {0, 0, 0, 0.5f, {0.3313f, 0, 0, 0.9435f}},   // upwards: about +x
        {0, 0, 0.6f, 0, {0, -std::sin(sheetHalfAngle), 0, std::cos(sheetHalfAngle)}},
        {0.3f, 0.2f, 0.3f, 0.2f, {0, 0, 0, 1}},
        {3.0f, -2.0f, 3.0f, -2.0f, {0, 0, 0, 1}},  // equal points outside the window
    };
    for (const RotationCase& c : cases) {
        float q[4];
        trackballRotation(q, c.p1x, c.p1y, c.p2x, c.p2y);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(q[i], c.q[i], 2e-4f) << c.p1x << "," << c.p1y << " -> " << c.p2x << "," << c.p2y;
    }
}

TEST_F(TrackballTest, QuarterWidthDragTurnsFacingPointToTheRight)
{
    drag(200, 200, 300, 200);
    float q[4], m[16];
    trackballGetRotation(q);
    buildRotationMatrix(m, q);
    // Eye coordinates of the model point (0, 0, 1): column-vector product.
    const float x = m[8], y = m[9], z = m[10];
    // A turn of 0.675 rad about −y carries (0, 0, 1) to about (0.625, 0, 0.78).
    EXPECT_GT(x, 0.6f);
    EXPECT_NEAR(y, 0.0f, 1e-6f);
    EXPECT_NEAR(x * x + y * y + z * z, 1.0f, 1e-5f);
    const float expected[4] = {0, -0.3313f, 0, 0.9435f};
    expectRotation(expected, 2e-4f);
}

TEST_F(TrackballTest, TwoStepsOnTheBallEqualOne)
{
    drag(200, 200, 300, 200);
    float once[4];
    trackballGetRotation(once);

    trackballReset();
    trackballMouse(1, kTrackballPress, 200, 200);
    // Both half steps lie on the same great circle, so they turn about one axis and their
    // composition must match the single step to within 1e-5.
    trackballMotion(250, 200);
    trackballMotion(300, 200);
    trackballMouse(1, kTrackballRelease, 300, 200);
    expectRotation(once, 1e-5f);
}

TEST_F(TrackballTest, EveryNinetyEighthCompositionRenormalises)
{
    const float identity[4] = {0, 0, 0, 1};
    float q[4] = {0, 0, 0, 2};
    // With the counter at zero, the 98th call is the one that renormalises, so the non-unit w of 2
    // survives exactly 97 compositions.
    trackballState().compositions = 0;
    for (int i = 1; i <= 97; ++i) addQuaternions(identity, q, q);
    EXPECT_FLOAT_EQ(q[3], 2.0f);
    trackballReset();  // does not restart the count
    addQuaternions(identity, q, q);
    EXPECT_FLOAT_EQ(q[3], 1.0f);
    EXPECT_EQ(trackballState().compositions, 0);
}

TEST_F(TrackballTest, MovesWithoutTheTrackingButtonChangeNothing)
{
    const float identity[4] = {0, 0, 0, 1};
    trackballMotion(300, 250);  // no drag in progress
    // Button 2 is not the button set up by trackballInit(1), so this press starts no drag.
    trackballMouse(2, kTrackballPress, 200, 200);
    trackballMotion(300, 250);  // another button
    trackballMouse(2, kTrackballRelease, 300, 250);
    expectRotation(identity, 0);

    trackballState() = TrackballState();  // before trackballInit no button is tracked
    // The freshly assigned state holds the all-zero quaternion, and an untracked drag leaves it
    // that way.
    drag(200, 200, 300, 250);
    const float zero[4] = {0, 0, 0, 0};
    expectRotation(zero, 0);
}

TEST_F(TrackballTest, EmptyWindowAndDegenerateDragsKeepTheRotationFinite)
{
    // A zero size is clamped to 1 by 1, which keeps the division by the window size defined.
    trackballReshape(0, 0);
    EXPECT_EQ(trackballState().width, 1u);
    EXPECT_EQ(trackballState().height, 1u);
    drag(0, 0, 5, 7);
    drag(3, 3, 3, 3);
    float q[4];
    trackballGetRotation(q);
    for (float c : q) EXPECT_TRUE(std::isfinite(c));

    // A NaN point yields the identity exactly, not a NaN quaternion.
    trackballRotation(q, NAN, 0, 0.2f, 0);
    const float identity[4] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(q[i], identity[i]);
}

TEST_F(TrackballTest, SpinFlagIsSetByDragsAndClearedOnlyOnRequest)
{
    // A 10-pixel drag sets spin, and the release clears tracking; spin stays set until
    // trackballSetSpin(false).
    drag(200, 200, 210, 200);
    EXPECT_TRUE(trackballState().spin);
    EXPECT_FALSE(trackballState().tracking);
    trackballSetSpin(false);
    EXPECT_FALSE(trackballState().spin);
}

}  // namespace
