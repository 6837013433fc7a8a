/*
 * Checks the stick helpers on plain values: whether an angle lies in an arc, which angle a
 * position has, and how settings out of range are clamped.
 */
#include <gtest/gtest.h>

#include "mapping/stick_directions.h"

namespace joycon::webgui {
namespace {

TEST(StickDirections, ArcTestAndAngles) {
    // The arguments are centre, half-width and angle. Around 0 the arc runs from 303 through 0 to
    // 57, both ends included, so the check has to wrap at 360.
    EXPECT_TRUE(AngleInArc(0, 57, 303));
    EXPECT_TRUE(AngleInArc(0, 57, 57));
    EXPECT_FALSE(AngleInArc(0, 57, 57.01));
    EXPECT_FALSE(AngleInArc(0, 57, 302.9));
    EXPECT_TRUE(AngleInArc(90, 57, 147));
    EXPECT_FALSE(AngleInArc(90, 57, 148));
    EXPECT_DOUBLE_EQ(StickAngleDegrees(1, 0), 0);
    EXPECT_DOUBLE_EQ(StickAngleDegrees(0, -1), 90);
    EXPECT_DOUBLE_EQ(StickAngleDegrees(-1, 0), 180);
    EXPECT_DOUBLE_EQ(StickAngleDegrees(0, 1), 270);
}

TEST(StickDirections, ClampIntoTheRangesInForce) {
    StickConfig stick;
    stick.deadzone = 40000;
    stick.hysteresis = -5;
    stick.diagonalUnlockRadius = 100;
    stick.fourWayHysteresisDegrees = 60;
    stick.eightWayHysteresisDegrees = -1;
    ClampStickConfig(stick);
    EXPECT_EQ(stick.deadzone, 32767);
    EXPECT_EQ(stick.hysteresis, 0);
    // The radius may not be smaller than the deadzone as already clamped: 100 rises to 32767 here,
    // and to 9000 below.
    EXPECT_EQ(stick.diagonalUnlockRadius, 32767);
    EXPECT_EQ(stick.fourWayHysteresisDegrees, 45);
    EXPECT_EQ(stick.eightWayHysteresisDegrees, 0);
    stick = StickConfig{};
    stick.deadzone = 9000;
    stick.diagonalUnlockRadius = 100;
    stick.eightWayHysteresisDegrees = 30;
    ClampStickConfig(stick);
    EXPECT_EQ(stick.diagonalUnlockRadius, 9000);
    EXPECT_EQ(stick.eightWayHysteresisDegrees, 22.5);
}

}  // namespace
}  // namespace joycon::webgui
