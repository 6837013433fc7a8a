// From a simulated controller to another client of the X server: keys, pointer, wheel, repeat,
// and no key or button left held however the program ends.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef None  // Xlib's macro would clash with names in the test framework's templates

#include <algorithm>
#include <csignal>
#include <thread>

#include "controller_reports.h"
#include "linux/x_observer.h"
#include "linux/xvfb_server.h"
#include "mapper_process.h"

namespace joycon::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kRepeatDelayMs = 300;
constexpr int kRepeatIntervalMs = 40;

const nlohmann::json kConfig = {
    {"mapping", {{"right", {{"A", "key_a"}, {"B", "key_custom:B"}, {"R", "mouse_left"}}}}},
};

class DesktopOutput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.Started()) << "Xvfb did not start";
        observer_ = std::make_unique<XObserver>(xvfb_.Display());
        ASSERT_TRUE(observer_->Ok());
        observer_->WarpPointer(640, 512);
    }

    // Starts the program on this display with XTest output and connects the controller.
    std::unique_ptr<MapperProcess> Start(const std::vector<RightReport>& reports, std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), {"--output", "xtest"});
        auto program = std::make_unique<MapperProcess>(kConfig, RightControllerScenario(reports), extra, xvfb_.Display());
        const auto port = program->WaitForPort();
        EXPECT_NE(port, 0) << program->Output();
        EXPECT_EQ(HttpCall(port, "POST", "/api/connect").body, R"({"ok":true})");
        return program;
    }

    XvfbServer xvfb_{{"-ardelay", std::to_string(kRepeatDelayMs), "-arinterval", std::to_string(kRepeatIntervalMs)}};
    std::unique_ptr<XObserver> observer_;
};

std::vector<ObservedEvent> OfKey(const std::vector<ObservedEvent>& events, unsigned int keycode) {
    std::vector<ObservedEvent> out;
    for (const auto& e : events) {
        if ((e.type == KeyPress || e.type == KeyRelease) && e.detail == keycode) out.push_back(e);
    }
    return out;
}

TEST_F(DesktopOutput, ButtonsStickAndOpticalSensorReachTheXServer) {
    const RightReport flat;
    std::vector<RightReport> reports;
    Repeat(reports, flat, 20);
    Repeat(reports, {.buttons = kButtonA}, 10);  // A: key a
    Repeat(reports, flat, 10);
    Repeat(reports, {.stickX = 4095}, 10);  // stick right: the Right key
    Repeat(reports, flat, 10);
    for (int i = 1; i <= 10; ++i) reports.push_back({.opticalX = static_cast<std::int16_t>(40 * i)});  // pointer right
    Repeat(reports, {.opticalX = 400}, 10);
    Repeat(reports, {.opticalX = 400, .accelX = 0}, 5);  // tilted: the sensor scrolls
    reports.push_back({.opticalX = 400, .opticalY = 300, .accelX = 0});
    Repeat(reports, {.opticalX = 400, .opticalY = 300, .accelX = 0}, 5);
    Repeat(reports, {.opticalX = 400, .opticalY = 300}, 10);
    Repeat(reports, {.buttons = kButtonB, .opticalX = 400, .opticalY = 300}, 100);  // B held for 1.5 s
    reports.push_back({.opticalX = 400, .opticalY = 300});

    auto program = Start(reports);
    const unsigned a = observer_->Keycode(XK_a);
    const unsigned right = observer_->Keycode(XK_Right);
    const unsigned b = observer_->Keycode(XK_b);
    auto events = observer_->Collect(
        [&](const auto& seen) {
            const auto bs = OfKey(seen, b);
            return !bs.empty() && bs.back().type == KeyRelease;
        },
        20s);
    const auto tail = observer_->CollectFor(300ms);

    const auto as = OfKey(events, a);
    ASSERT_FALSE(as.empty());
    EXPECT_EQ(as.front().type, KeyPress);
    EXPECT_EQ(as.back().type, KeyRelease);
    const auto rights = OfKey(events, right);
    ASSERT_FALSE(rights.empty());
    EXPECT_EQ(rights.front().type, KeyPress);
    EXPECT_EQ(rights.back().type, KeyRelease);

    EXPECT_GE(CountEvents(events, MotionNotify, 0), 3u);
    const auto [x, y] = observer_->Pointer();
    EXPECT_GT(x, 640 + 100);  // 10 samples of 40 counts: about 139 screen units
    EXPECT_NEAR(y, 512, 2);

    EXPECT_GE(CountEvents(events, ButtonPress, 4), 1u);  // a wheel step away from the user
    EXPECT_EQ(CountEvents(events, ButtonPress, 4), CountEvents(events, ButtonRelease, 4));
    EXPECT_EQ(CountEvents(events, ButtonPress, 5), 0u);

    // The held B repeats at the server's pace and stops with the release.
    const auto bs = OfKey(events, b);
    std::vector<unsigned long> presses;
    for (const auto& e : bs) {
        if (e.type == KeyPress) presses.push_back(e.time);
    }
    ASSERT_GE(presses.size(), 10u);
    EXPECT_GE(presses[1] - presses[0], static_cast<unsigned long>(kRepeatDelayMs - 20));
    for (std::size_t i = 2; i < presses.size(); ++i) {
        EXPECT_GE(presses[i] - presses[i - 1], static_cast<unsigned long>(kRepeatIntervalMs - 10)) << i;
    }
    EXPECT_GE(bs.back().time - presses.front(), 1200u);
    EXPECT_TRUE(OfKey(tail, b).empty());
    EXPECT_TRUE(observer_->HeldKeycodes().empty());

    const std::string output = program->Output();
    const std::string line = "Output: xtest (X display " + xvfb_.Display() + ")\n";
    EXPECT_NE(output.find(line), std::string::npos) << output;
    EXPECT_EQ(output.find(line), output.rfind(line));
}

// A controller turning steadily to the right at 40 degrees per second, aiming at 2 pixels per degree.
TEST_F(DesktopOutput, SteadyTurnMovesThePointerByTheConfiguredAmount) {
    const nlohmann::json config = {{"gyro", {{"right", {{"enabled", true}, {"sensitivity", 2}}}}}};
    const nlohmann::json scenario = {
        {"controllers", {{{"side", "right"}, {"intervalMs", 15}, {"motion", {{"rotationDps", {0, 0, -40}}}}}}}};
    MapperProcess program(config, scenario, {"--output", "xtest"}, xvfb_.Display());
    const auto port = program.WaitForPort();
    ASSERT_NE(port, 0) << program.Output();
    EXPECT_EQ(HttpCall(port, "POST", "/api/connect").body, R"({"ok":true})");
    for (int i = 0; i < 200 && observer_->Pointer().first == 640; ++i) std::this_thread::sleep_for(25ms);

    const auto startX = observer_->Pointer().first;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    const auto [x, y] = observer_->Pointer();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double expected = 40 * 2 * seconds;
    // A report that comes more than the motion clock's longest step after the one before counts
    // only that step, by design: on a loaded machine the pointer may lag behind the wall clock,
    // never run ahead of it. The exact amount is pinned by the gyro's tests on a test clock.
    EXPECT_GE(x - startX, expected * 0.5);
    EXPECT_LE(x - startX, expected * 1.2);
    EXPECT_NEAR(y, 512, 2);
}

enum class Ending { Enter, Sigterm, SigtermTwice, QuitRoute, ParentEnd };

const char* EndingName(Ending ending) {
    switch (ending) {
        case Ending::Enter: return "Enter";
        case Ending::Sigterm: return "Sigterm";
        case Ending::SigtermTwice: return "SigtermTwice";
        case Ending::QuitRoute: return "QuitRoute";
        default: return "ParentEnd";
    }
}

// A process for the program to watch as its parent; ended by the test.
class StandInParent {
public:
    StandInParent() : pid_(::fork()) {
        if (pid_ == 0) {
            for (;;) ::pause();
        }
    }
    ~StandInParent() { End(); }
    pid_t Pid() const { return pid_; }
    void End() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_;
};
void PrintTo(Ending ending, std::ostream* os) { *os << EndingName(ending); }

class DesktopEnding : public DesktopOutput, public ::testing::WithParamInterface<Ending> {};

TEST_P(DesktopEnding, LeavesNoKeyOrButtonHeld) {
    std::vector<RightReport> reports;
    Repeat(reports, RightReport{}, 10);
    reports.push_back({.buttons = kButtonB | kButtonR});  // held until the program ends
    StandInParent parent;
    std::vector<std::string> extra;
    if (GetParam() == Ending::ParentEnd) extra = {"--parent-pid", std::to_string(parent.Pid())};
    auto program = Start(reports, extra);
    const unsigned b = observer_->Keycode(XK_b);

    const auto deadline = std::chrono::steady_clock::now() + 15s;
    auto held = [&] {
        const auto keys = observer_->HeldKeycodes();
        return std::find(keys.begin(), keys.end(), b) != keys.end() && (observer_->PointerMask() & Button1Mask);
    };
    while (!held() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(held()) << program->Output();

    switch (GetParam()) {
        case Ending::Enter: program->PressEnter(); break;
        case Ending::Sigterm: program->Signal(SIGTERM); break;
        case Ending::SigtermTwice:  // the second one lands during the shutdown
            program->Signal(SIGTERM);
            std::this_thread::sleep_for(10ms);
            program->Signal(SIGTERM);
            break;
        case Ending::QuitRoute:
            EXPECT_EQ(HttpCall(program->ConfiguredPort(), "POST", "/api/quit").body, R"({"ok":true})");
            break;
        case Ending::ParentEnd: parent.End(); break;  // the program ends 10 s later
    }
    EXPECT_EQ(program->WaitExit(30s), 0);
    observer_->CollectFor(50ms);
    EXPECT_TRUE(observer_->HeldKeycodes().empty());
    EXPECT_EQ(observer_->PointerMask() & (Button1Mask | Button2Mask | Button3Mask), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, DesktopEnding,
                         ::testing::Values(Ending::Enter, Ending::Sigterm, Ending::SigtermTwice, Ending::QuitRoute,
                                           Ending::ParentEnd),
                         [](const auto& info) { return std::string(EndingName(info.param)); });

}  // namespace
}  // namespace joycon::testing
