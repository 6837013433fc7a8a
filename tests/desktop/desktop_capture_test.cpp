// POST /api/capture-key of the real program on an X display, and what GET /api/system reports.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <future>

#include "controller_reports.h"
#include "linux/x_typist.h"
#include "linux/xvfb_server.h"
#include "mapper_process.h"

namespace joycon::testing {
namespace {

using namespace std::chrono_literals;

// No test in this file posts /api/connect. The scenario is there so that the program starts with
// its simulator, which is why the expected answers name the sim backend for ble.
const nlohmann::json kScenario = RightControllerScenario({RightReport{}});

// /api/system's answer with one member taken out once it was checked to be as expected, and the
// gamepad member once its shape was.
std::string SystemWithout(std::uint16_t port, const char* member, const nlohmann::json& expected) {
    auto system = nlohmann::json::parse(HttpCall(port, "GET", "/api/system").body);
    EXPECT_EQ(system[member], expected);
    system.erase(member);
    // The gamepad's availability depends on this machine's /dev/uinput; only its shape is fixed.
    EXPECT_EQ(system["gamepad"]["supported"], true);
    // Holds on either kind of machine: available must be true exactly when reason is empty, so a
    // false without a reason fails as well.
    EXPECT_EQ(system["gamepad"]["available"], system["gamepad"]["reason"] == "");
    system.erase("gamepad");
    // Notifications and the tray depend on this machine's session bus: likewise only their shape.
    for (const char* presence : {"notifications", "tray"}) {
        EXPECT_EQ(system[presence]["available"], system[presence]["reason"] == "") << presence;
        system.erase(presence);
    }
    // What is left is compared as text. nlohmann::json keeps object keys sorted and dump() adds no
    // spaces, so the expected strings list ble, config, ok, output in that order.
    return system.dump();
}

TEST(DesktopCapture, InjectedKeyComesBackAsItsTokenAndEscapeCancels) {
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Started());
    MapperProcess program(nlohmann::json::object(), kScenario, {"--output", "xtest"}, xvfb.Display());
    const auto port = program.WaitForPort();
    ASSERT_NE(port, 0) << program.Output();
    Typist typist(xvfb.Display());
    ASSERT_TRUE(typist.Ok());

    const std::vector<std::pair<unsigned long, std::string>> cases{
        {XK_a, R"({"action":"key_custom:A","ok":true,"token":"A"})"},
        {XK_F5, R"({"action":"key_custom:F5","ok":true,"token":"F5"})"},
        {XK_Escape, R"({"error":"cancelled","ok":false})"},
    };
    for (const auto& [keysym, answer] : cases) {
        // The request is answered only once a key arrives, so it runs on a thread of its own while
        // this one types.
        auto capture = std::async(std::launch::async, [port] { return HttpCall(port, "POST", "/api/capture-key"); });
        // A key typed before the capture has its grab would not reach it, so the grab comes first
        // in each round.
        ASSERT_TRUE(typist.WaitForForeignGrab(10s)) << program.Output();
        typist.Type({keysym});
        const auto result = capture.get();
        // A cancelled capture is also answered with 200; only the body tells it from a captured
        // key.
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.body, answer);
    }

    EXPECT_EQ(SystemWithout(port, "focus", {{"available", true}, {"backend", "x11"}, {"reason", ""}}),
              R"({"ble":{"adapter":"0A:1B:2C:3D:4E:5F","backend":"sim","reason":""},)"
              R"("config":{"dropped":[],"keptAs":"","reason":"","unreadable":""},"ok":true,)"
              R"("output":{"backend":"xtest","detail":"X display )" + xvfb.Display() + R"("}})");
}

TEST(DesktopCapture, WithoutDisplayCaptureIsHookFailed) {
    // Without a display the output must be none: the last test shows that asking for xtest ends
    // the start.
    MapperProcess program(nlohmann::json::object(), kScenario, {"--output", "none"}, std::nullopt);
    const auto port = program.WaitForPort();
    ASSERT_NE(port, 0) << program.Output();
    const auto result = HttpCall(port, "POST", "/api/capture-key");
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, R"({"error":"hook_failed","ok":false})");
    // The wording of the reason is not fixed here, only that there is one. The member read now
    // then serves as the expected value below, so a second request must report the same.
    const auto focus = nlohmann::json::parse(HttpCall(port, "GET", "/api/system").body)["focus"];
    EXPECT_EQ(focus["available"], false);
    EXPECT_EQ(focus["backend"], "none");
    EXPECT_NE(focus["reason"], "");
    EXPECT_EQ(SystemWithout(port, "focus", focus),
              R"({"ble":{"adapter":"0A:1B:2C:3D:4E:5F","backend":"sim","reason":""},)"
              R"("config":{"dropped":[],"keptAs":"","reason":"","unreadable":""},"ok":true,)"
              R"("output":{"backend":"none","detail":"chosen with --output none"}})");
    EXPECT_NE(program.Output().find("Output: none (chosen with --output none)"), std::string::npos);
}

TEST(DesktopCapture, NamedOutputThatCannotBeUsedEndsTheStart) {
    MapperProcess program(nlohmann::json::object(), kScenario, {"--output", "xtest"}, std::nullopt);
    // A program still running after 10 s gives nothing and one killed by a signal gives 128 or
    // more, so only a regular exit with status 1 passes.
    EXPECT_EQ(program.WaitExit(10s), 1);
    EXPECT_NE(program.Output().find("Cannot use output backend xtest: no X display: DISPLAY is not set."),
              std::string::npos)
        << program.Output();
}

}  // namespace
}  // namespace joycon::testing
