#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "mapping/button_actions.h"
#include "mapping/stick_directions.h"
#include "output/recording_output_sink.h"

namespace joycon::webgui {
namespace {

using transport::JoyConSide;

struct Position {
    int x;
    int y;
};

// y grows downwards, so up (90 degrees) is a negative y.
Position Polar(double magnitude, double degrees) {
    const double rad = degrees * std::numbers::pi / 180.0;
    return {static_cast<int>(std::lround(magnitude * std::cos(rad))), static_cast<int>(-std::lround(magnitude * std::sin(rad)))};
}

struct Step {
    Position at;
    const char* pressed;  // U, D, L, R in that order
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    int hysteresis = 1600;
    int unlockRadius = 14000;
};

std::string Pressed(const SideContext& side) {
    std::string result;
    const auto held = [&](std::string_view name) { return side.pressedSources[*SourceIndexOf(side.side, name)]; };
    if (held(kStickUp)) result += 'U';
    if (held(kStickDown)) result += 'D';
    if (held(kStickLeft)) result += 'L';
    if (held(kStickRight)) result += 'R';
    return result;
}

TEST(StickDirections, Scenarios) {
    const Scenario scenarios[] = {
        {"radial hysteresis", {{{0, -9599}, ""}, {{0, -9600}, "U"}, {{0, -8000}, "U"}, {{0, -7999}, ""}}},
        {"diagonal unlock and keep radius",
         {{{10000, -10000}, "UR"}, {Polar(13000, 45), "UR"}, {{8767, -8767}, "R"}, {{0, 0}, ""}}},
        {"four-way arc of up", {{Polar(10000, 90), "U"}, {Polar(10000, 140), "U"}, {Polar(10000, 148), "L"}}},
        {"four-way arc of right crosses zero",
         {{Polar(10000, 0), "R"}, {Polar(10000, 305), "R"}, {Polar(10000, 50), "R"}, {Polar(10000, 58), "U"},
          {Polar(10000, 300), "D"}}},
        {"eight-way arc of up", {{Polar(20000, 90), "U"}, {Polar(20000, 60), "U"}, {Polar(20000, 59), "UR"}}},
        {"eight-way sectors", {{Polar(20000, 225), "DL"}, {Polar(20000, 180), "L"}, {Polar(20000, 14), "R"},
                               {Polar(20000, 330), "R"}, {Polar(20000, 329), "DR"}}},
        {"no hysteresis, unlock at the dead zone", {{Polar(9000, 30), "UR"}, {Polar(8001, 180), "L"}}, 0, 8000},
        {"four-way keeps its direction when unlocking", {{Polar(10000, 90), "U"}, {Polar(20000, 66), "U"}}},
    };
    for (const auto& scenario : scenarios) {
        AppConfig config = BuiltinDefaultConfig();
        StickConfig& stick = config.rightStick;
        stick.hysteresis = scenario.hysteresis;
        stick.diagonalUnlockRadius = scenario.unlockRadius;
        SideContext side{JoyConSide::Right};
        RecordingOutputSink sink;
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            side.report.stickRX = static_cast<std::int16_t>(step.at.x);
            side.report.stickRY = static_cast<std::int16_t>(step.at.y);
            UpdateStickDirections(side, stick, CompileSide(config, side.side), sink);
            EXPECT_EQ(Pressed(side), step.pressed)
                << scenario.name << ", step " << i << " at (" << step.at.x << ", " << step.at.y << ")";
        }
    }
}

TEST(StickDirections, UsesTheSidesStickAndItsActionsInOrder) {
    const AppConfig config = BuiltinDefaultConfig();  // left stick: down is key_left, left is key_down
    SideContext side{JoyConSide::Left};
    RecordingOutputSink sink;
    side.report.stickRX = 30000;  // the other side's stick is ignored
    UpdateStickDirections(side, config.leftStick, CompileSide(config, side.side), sink);
    EXPECT_TRUE(sink.Calls().empty());

    const Position downLeft = Polar(20000, 225);
    side.report.stickLX = static_cast<std::int16_t>(downLeft.x);
    side.report.stickLY = static_cast<std::int16_t>(downLeft.y);
    UpdateStickDirections(side, config.leftStick, CompileSide(config, side.side), sink);
    side.report.stickLX = 0;
    side.report.stickLY = 0;
    UpdateStickDirections(side, config.leftStick, CompileSide(config, side.side), sink);
    EXPECT_EQ(sink.Calls(), (std::vector<SinkCall>{SinkCall::KeyPress("L:StickDown", 0x25, true, true),
                                                   SinkCall::KeyPress("L:StickLeft", 0x28, true, true),
                                                   SinkCall::KeyPress("L:StickDown", 0x25, false, false),
                                                   SinkCall::KeyPress("L:StickLeft", 0x28, false, false)}));
}

TEST(StickDirections, ArcTestAndAngles) {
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
