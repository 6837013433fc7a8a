// The simulator's scenario file and the idle report it streams by default.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "transport/platform/sim/idle_report.h"
#include "transport/platform/sim/sim_scenario.h"

namespace joycon::transport::sim {
namespace {

using namespace std::chrono_literals;

// An empty object is a complete scenario: the left controller comes first, then the right, each
// with its own address and an interval of 15 ms.
TEST(SimScenario, DefaultsGiveOneIdleControllerPerSide) {
    const SimScenario scenario = ParseSimScenario("{}");
    EXPECT_EQ(scenario.adapter, 0x0A1B2C3D4E5Fu);
    // The references below index the list, so a wrong size has to end the test here.
    ASSERT_EQ(scenario.controllers.size(), 2u);
    const auto& left = scenario.controllers[0];
    const auto& right = scenario.controllers[1];
    EXPECT_EQ(left.side, JoyConSide::Left);
    EXPECT_EQ(left.name, "Joy-Con 2 (L)");
    EXPECT_EQ(left.productId, 0x2067);
    EXPECT_EQ(right.side, JoyConSide::Right);
    EXPECT_EQ(right.productId, 0x2066);
    EXPECT_NE(left.address, right.address);
    EXPECT_EQ(left.interval, 15ms);
    EXPECT_TRUE(left.reports.empty());
    EXPECT_TRUE(left.answersPairing);
}

// Covers the optional members on the first controller and leaves them out on the other two. The
// unknown members "future" and "colour" and the comment line must not make the parse fail.
TEST(SimScenario, ReadsEveryMemberAndIgnoresUnknownOnes) {
    const SimScenario scenario = ParseSimScenario(R"({
        // comments explain a scenario
        "adapter": "",
        "future": {"anything": 1},
        "controllers": [
          {"side": "right", "address": "aa:bb:cc:dd:ee:01", "name": "Mine", "productId": 8304,
           "intervalMs": 8, "reports": ["00 01 ff", "0A0b"], "loop": true, "disconnectAfterMs": 250,
           "answersPairing": false, "colour": "red", "motion": {"rotationDps": [0, -30.5, 90], "accel": [0, 2896, 2896]}},
          {"side": "left"},
          {"side": "left"}
        ]})");
    EXPECT_FALSE(scenario.adapter);
    ASSERT_EQ(scenario.controllers.size(), 3u);
    const auto& c = scenario.controllers[0];
    EXPECT_EQ(c.side, JoyConSide::Right);
    EXPECT_EQ(c.address, 0xAABBCCDDEE01u);
    EXPECT_EQ(c.name, "Mine");
    // 8304 is 0x2070, not the default 0x2066 of a right controller; JSON has no hex numbers, hence
    // the decimal form.
    EXPECT_EQ(c.productId, 8304);
    EXPECT_EQ(c.interval, 8ms);
    // Report text may separate bytes with spaces or not and may mix case: "0A0b" is the two bytes
    // 0x0A, 0x0B.
    EXPECT_EQ(c.reports, (std::vector<std::vector<std::uint8_t>>{{0x00, 0x01, 0xFF}, {0x0A, 0x0B}}));
    EXPECT_TRUE(c.loop);
    EXPECT_EQ(c.disconnectAfter, 250ms);
    EXPECT_FALSE(c.answersPairing);
    EXPECT_EQ(c.motion, (SimMotion{{0, -30.5, 90}, {0, 2896, 2896}}));
    // A controller without a motion member gets the default SimMotion.
    EXPECT_EQ(scenario.controllers[1].motion, SimMotion{});
    // Two left controllers without addresses still get distinct ones.
    EXPECT_NE(scenario.controllers[1].address, 0u);
    EXPECT_NE(scenario.controllers[1].address, scenario.controllers[2].address);
}

// Pairs a bad text with a fragment its error message has to contain. Members are named by their
// path, with array positions counted from 0. When two controllers share an address, the second one
// is blamed.
TEST(SimScenario, MalformedInputIsAnErrorNamingTheProblem) {
    // Number limits are among the cases: a productId of 70000 does not fit in 16 bits, an interval
    // must be a whole number above 0, and a rotation of 2500 lies outside -1900 to 1900.
    const std::pair<const char*, const char*> cases[] = {
        {"{", "not valid JSON"},
        {"[]", "top level"},
        {R"({"adapter": 5})", "adapter"},
        {R"({"adapter": "0A:1B"})", "adapter"},
        {R"({"controllers": {}})", "controllers must be an array"},
        {R"({"controllers": [{}]})", "controllers[0].side is missing"},
        {R"({"controllers": [{"side": "middle"}]})", "controllers[0].side"},
        {R"({"controllers": [{"side": "left", "address": "zz"}]})", "controllers[0].address"},
        {R"({"controllers": [{"side": "left", "productId": 70000}]})", "controllers[0].productId"},
        {R"({"controllers": [{"side": "left", "intervalMs": 0}]})", "controllers[0].intervalMs"},
        {R"({"controllers": [{"side": "left", "intervalMs": 1.5}]})", "controllers[0].intervalMs"},
        {R"({"controllers": [{"side": "left", "reports": ["0g"]}]})", "controllers[0].reports[0]"},
        {R"({"controllers": [{"side": "left", "reports": ["abc"]}]})", "controllers[0].reports[0]"},
        {R"({"controllers": [{"side": "left", "reports": [1]}]})", "controllers[0].reports[0]"},
        {R"({"controllers": [{"side": "left", "loop": "yes"}]})", "controllers[0].loop"},
        {R"({"controllers": [{"side": "left", "disconnectAfterMs": -1}]})", "controllers[0].disconnectAfterMs"},
        {R"({"controllers": [{"side": "left", "motion": []}]})", "controllers[0].motion must be an object"},
        {R"({"controllers": [{"side": "left", "motion": {"rotationDps": [1, 2]}}]})", "controllers[0].motion.rotationDps"},
        {R"({"controllers": [{"side": "left", "motion": {"rotationDps": [1, 2, 2500]}}]})", "between -1900 and 1900"},
        {R"({"controllers": [{"side": "left", "motion": {"accel": [0, 0, "g"]}}]})", "controllers[0].motion.accel"},
        {R"({"controllers": [{"side": "left", "address": "01:02:03:04:05:06"},
                             {"side": "right", "address": "01:02:03:04:05:06"}]})", "controllers[1].address"},
    };
    for (const auto& [text, expected] : cases) {
        try {
            ParseSimScenario(text);
            // Reached only if the parse did not throw. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
        }
    }
}

TEST(SimScenario, LoadNamesTheFile) {
    // The message can be checked only inside the inner catch, which then rethrows so that
    // EXPECT_THROW still sees the exception.
    EXPECT_THROW(
        {
            try {
                LoadSimScenario("/nonexistent/scenario.json");
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find("/nonexistent/scenario.json"), std::string::npos);
                throw;
            }
        },
        std::runtime_error);

    const std::string path = ::testing::TempDir() + "sim_scenario_test.json";
    // The temporary stream is closed at the end of the statement, so the load below reads the
    // complete text.
    std::ofstream(path) << R"({"controllers": [{"side": "left", "reports": ["00"]}]})";
    EXPECT_EQ(LoadSimScenario(path).controllers.size(), 1u);
    // Opening the file again truncates it, so this text replaces the valid scenario.
    std::ofstream(path) << R"({"controllers": 3})";
    try {
        LoadSimScenario(path);
        ADD_FAILURE() << "accepted a bad file";
    } catch (const std::runtime_error& error) {
        // The error must carry both the file's path and the parser's own complaint.
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("controllers"), std::string::npos);
    }
    std::remove(path.c_str());
}

// The fixed seed gives the same noise on each run.
TEST(IdleReport, CentredSticksNoOpticalReadingPlausibleBattery) {
    std::minstd_rand noise(7);
    const auto report = MakeIdleReport(noise);
    // The checks below index up to byte 32 and rely on this size.
    ASSERT_EQ(report.size(), 64u);
    for (std::size_t offset : {10u, 13u}) {
        // A stick packs two 12-bit values into three bytes: X takes the first byte and the low
        // half of the second, Y the high half of the second and the third. The centre, 2048 or
        // 0x800 on both axes, is the bytes 00 08 80.
        const int rawX = report[offset] | (report[offset + 1] & 0x0F) << 8;
        const int rawY = report[offset + 1] >> 4 | report[offset + 2] << 4;
        EXPECT_EQ(rawX, 2048);
        EXPECT_EQ(rawY, 2048);
    }
    for (std::size_t i = 3; i <= 6; ++i) EXPECT_EQ(report[i], 0) << "button byte " << i;
    // Bytes 22 and 23, low byte first; 0xFFFF is the value for no optical reading.
    EXPECT_EQ(report[22] | report[23] << 8, 0xFFFF);
    // Low byte first: 3800 is 0x0ED8, stored as D8 0E. The tolerance accepts 3790 to 3810.
    const int millivolts = report[31] | report[32] << 8;
    EXPECT_NEAR(millivolts, 3800, 10);
}

TEST(IdleReport, MotionShowsASteadyTurnAndTheTimeStamp) {
    std::minstd_rand noise(7);
    const auto report = MakeIdleReport(noise, SimMotion{{10, 0, -90}, {0, -4096, 0}}, 0xBEEF);
    // Joins two bytes, low one first, and casts to a signed 16-bit value. Without the cast -1476,
    // stored as 3C FA, would read as 64060.
    const auto word = [&](std::size_t offset) { return static_cast<std::int16_t>(report[offset] | report[offset + 1] << 8); };
    // As a signed word 0xBEEF is negative, so it is cast back to unsigned before the comparison.
    EXPECT_EQ(static_cast<std::uint16_t>(word(42)), 0xBEEF);
    // Rotation is scaled by 16.4 per degree per second: 10 gives 164 and -90 gives -1476. At the
    // scenario's limit of 1900 the result is 31160, which still fits a signed 16-bit word.
    EXPECT_NEAR(word(54), 164, 3);
    EXPECT_NEAR(word(56), 0, 3);
    EXPECT_NEAR(word(58), -1476, 3);
    // Acceleration goes in unscaled: -4096 comes back as -4096, within the noise.
    EXPECT_NEAR(word(50), -4096, 3);
}

}  // namespace
}  // namespace joycon::transport::sim
