// Bindings and profiles of the whole program on an X server: a combination, a macro, tap versus
// hold and a layer reach another client through XTest, and profiles follow the active window.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef None  // Xlib's macro would clash with names in the test framework's templates

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "controller_reports.h"
#include "linux/x_observer.h"
#include "linux/xvfb_server.h"
#include "mapper_process.h"

namespace joycon::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kButtonX = 0x0200;
constexpr std::uint32_t kButtonY = 0x0100;
constexpr std::uint32_t kButtonSL = 0x2000;

// Each test gets its own X server, an observer connected to it as a second client, and the program
// under test started by Start. A test therefore sees what the program really sent to the server,
// not what it meant to send.
class DesktopBindings : public ::testing::Test {
protected:
    void SetUp() override {
        // The observer needs a running display, so the server is checked first; a fatal failure
        // here keeps the test body from running.
        ASSERT_TRUE(xvfb_.Started()) << "Xvfb did not start";
        observer_ = std::make_unique<XObserver>(xvfb_.Display());
        ASSERT_TRUE(observer_->Ok());
    }

    // Returns once the program has reported its port and accepted the connect request. The checks
    // are EXPECT because ASSERT cannot be used in a function that returns a value. port_ is set
    // here, so HTTP calls in a test come after Start.
    std::unique_ptr<MapperProcess> Start(const nlohmann::json& config, const std::vector<RightReport>& reports) {
        auto program = std::make_unique<MapperProcess>(config, RightControllerScenario(reports),
                                                       std::vector<std::string>{"--output", "xtest"}, xvfb_.Display());
        port_ = program->WaitForPort();
        EXPECT_NE(port_, 0) << program->Output();
        EXPECT_EQ(HttpCall(port_, "POST", "/api/connect").body, R"({"ok":true})");
        return program;
    }

    // Key presses and releases by key name, a repeat (a press of a key already down) left out.
    std::vector<std::string> KeyStory(const std::vector<ObservedEvent>& events,
                                      const std::map<unsigned long, std::string>& names) {
        std::map<unsigned, std::string> byCode;
        // Events carry keycodes, not keysyms, so the names are translated through the server's
        // keyboard map first.
        for (const auto& [keysym, name] : names) byCode[observer_->Keycode(keysym)] = name;
        std::vector<std::string> story;
        std::map<unsigned, bool> down;
        for (const auto& e : events) {
            if (e.type != KeyPress && e.type != KeyRelease) continue;
            const auto name = byCode.find(e.detail);
            // A key outside the table is kept under its number, so an unexpected key makes the
            // comparison fail instead of going unnoticed.
            const std::string what = name == byCode.end() ? "key " + std::to_string(e.detail) : name->second;
            if (e.type == KeyPress && down[e.detail]) continue;
            down[e.detail] = e.type == KeyPress;
            story.push_back((e.type == KeyPress ? "+" : "-") + what);
        }
        return story;
    }

    // Auto-repeat starts after 300 ms, then comes every 40 ms, so a key held longer can repeat;
    // KeyStory filters that. Declared before observer_, the server is also destroyed after it.
    XvfbServer xvfb_{{"-ardelay", "300", "-arinterval", "40"}};
    std::unique_ptr<XObserver> observer_;
    std::uint16_t port_ = 0;
};

TEST_F(DesktopBindings, CombinationMacroTapHoldAndLayerReachTheXServer) {
    // B is bound twice, to the B key in the base mapping and to F in the layer Fn, so the key that
    // arrives tells which of the two was in force.
    const nlohmann::json config = {
        {"mapping", {{"right", {{"B", "key_custom:B"}}}}},
        {"bindings",
         {{"right",
           {{"X", {{"press", {{"combo", {"key_ctrl", "key_shift", "key_custom:Z"}}}}}},
            {"Y", {{"press", {{"macro", {{{"text", "hi"}}}}}}}},
            {"A", {{"press", "key_custom:T"}, {"hold", "key_custom:G"}, {"holdMs", 400}}},
            {"SL", {{"press", {{"layer", "Fn"}, {"mode", "hold"}}}}}}},
          {"layers", {{{"name", "Fn"}, {"right", {{"B", {{"press", "key_custom:F"}}}}}}}}}},
    };
    const RightReport flat;
    std::vector<RightReport> reports;
    Repeat(reports, flat, 20);
    Repeat(reports, {.buttons = kButtonX}, 5);
    Repeat(reports, flat, 10);
    Repeat(reports, {.buttons = kButtonY}, 5);
    Repeat(reports, flat, 10);
    // Reports are 15 ms apart, so this press lasts about 30 ms, far below holdMs of 400, and must
    // give T. The next one lasts 60 times 15, or 900 ms, and must give G without a T.
    Repeat(reports, {.buttons = kButtonA}, 2);  // a tap
    Repeat(reports, flat, 10);
    Repeat(reports, {.buttons = kButtonA}, 60);  // held for 0.9 s
    Repeat(reports, flat, 10);
    Repeat(reports, {.buttons = kButtonSL}, 5);
    // SL is down before, during and after B, so both edges of B fall inside the layer.
    Repeat(reports, {.buttons = kButtonSL | kButtonB}, 5);  // B in the layer
    Repeat(reports, {.buttons = kButtonSL}, 5);
    Repeat(reports, flat, 10);
    Repeat(reports, {.buttons = kButtonB}, 5);  // B in the base
    Repeat(reports, flat, 10);
    auto program = Start(config, reports);

    const std::map<unsigned long, std::string> names = {
        {XK_Control_L, "ctrl"}, {XK_Shift_L, "shift"}, {XK_z, "z"}, {XK_h, "h"}, {XK_i, "i"},
        {XK_t, "t"},           {XK_g, "g"},           {XK_f, "f"}, {XK_b, "b"}};
    const unsigned b = observer_->Keycode(XK_b);
    // The release of B ends the wait, because the base mapping's B is the last press in the
    // script. If it never comes, the 30 seconds run out and the comparison below shows how far the
    // story got.
    const auto events = observer_->Collect(
        [&](const auto& seen) {
            return !seen.empty() && seen.back().type == KeyRelease && seen.back().detail == b;
        },
        30s);
    // Modifiers go down in the order configured, before the key, and come up in reverse after it.
    const std::vector<std::string> expected = {"+ctrl", "+shift", "+z", "-z", "-shift", "-ctrl",  // combination
                                               "+h",    "-h",     "+i", "-i",                    // macro typing
                                               "+t",    "-t",                                  // tap
                                               "+g",    "-g",                                  // hold
                                               "+f",    "-f",                                  // the layer
                                               "+b",    "-b"};                                 // the base again
    EXPECT_EQ(KeyStory(events, names), expected) << program->Output();
    EXPECT_TRUE(observer_->HeldKeycodes().empty());
}

// Two application windows of different classes, made active the way a window manager does.
class ActiveWindows {
public:
    explicit ActiveWindows(Display* x) : x_(x) {}

    // The window is never mapped; only its class property matters here. Xlib buffers requests, so
    // without the flush they could stay in this process.
    Window Make(const char* instance, const char* windowClass) {
        const Window window = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 10, 10, 0, 0, 0);
        XClassHint hint{const_cast<char*>(instance), const_cast<char*>(windowClass)};
        XSetClassHint(x_, window, &hint);
        XStoreName(x_, window, windowClass);
        XFlush(x_);
        return window;
    }

    void Activate(Window window) {
        // For format 32 Xlib reads an array of long, which is the size of a Window, so the address
        // of the variable can be passed directly with a count of one.
        XChangeProperty(x_, DefaultRootWindow(x_), XInternAtom(x_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&window), 1);
        XFlush(x_);
    }

private:
    Display* x_;
};

// Gives an empty string when the request fails, which matches no profile name, so a polling caller
// simply tries again.
std::string ActiveProfile(std::uint16_t port) {
    const HttpAnswer answer = HttpCall(port, "GET", "/api/state");
    if (answer.status != 200) return {};
    return nlohmann::json::parse(answer.body)["profile"]["active"].get<std::string>();
}

TEST_F(DesktopBindings, ProfilesFollowTheActiveWindowsClass) {
    // Beta's rule is written "betaapp" while its window's class is "BetaApp", so the test also
    // requires matching to ignore case. Each profile sends A to a different key, which shows whose
    // mapping is in use.
    const nlohmann::json config = {
        {"mapping", {{"right", {{"A", "key_custom:E"}}}}},
        {"profiles",
         {{"list",
           {{{"name", "Default"}},
            {{"name", "Alpha"}, {"rules", {{{"windowClass", "AlphaApp"}}}}, {"mapping", {{"right", {{"A", "key_custom:Q"}}}}}},
            {{"name", "Beta"}, {"rules", {{{"windowClass", "betaapp"}}}}, {"mapping", {{"right", {{"A", "key_custom:W"}}}}}}}}}},
    };
    std::vector<RightReport> reports;
    // One cycle is 8 reports, 120 ms, and 250 of them last 30 s, so A keeps being pressed while
    // the windows change.
    for (int i = 0; i < 250; ++i) {  // A pressed and released for half a minute
        Repeat(reports, {.buttons = kButtonA}, 4);
        Repeat(reports, RightReport{}, 4);
    }
    auto program = Start(config, reports);
    const auto system = nlohmann::json::parse(HttpCall(port_, "GET", "/api/system").body);
    EXPECT_EQ(system["focus"]["backend"], "x11") << system.dump();
    EXPECT_EQ(system["focus"]["available"], true);

    ActiveWindows windows(observer_->Get());
    const Window alpha = windows.Make("alpha", "AlphaApp");
    const Window beta = windows.Make("beta", "BetaApp");
    // Alpha comes up a second time to show that switching back works as well as switching away.
    for (const auto& [window, profile, keysym] :
         {std::tuple{alpha, "Alpha", XK_q}, std::tuple{beta, "Beta", XK_w}, std::tuple{alpha, "Alpha", XK_q}}) {
        windows.Activate(window);
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (ActiveProfile(port_) != profile && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        ASSERT_EQ(ActiveProfile(port_), profile) << program->Output();
        // Drains the events already waiting, so that the counts below start after the switch.
        observer_->CollectFor(0ms);  // what the switch released belongs to the profile before
        const unsigned key = observer_->Keycode(keysym);
        const auto events = observer_->Collect(
            [&](const auto& seen) {
                return CountEvents(seen, KeyPress, key) >= 1 && CountEvents(seen, KeyRelease, key) >= 1;
            },
            15s);
        // Collect can also end by running out of time, so the result is checked again here.
        EXPECT_GE(CountEvents(events, KeyRelease, key), 1u) << profile;
    }
    // A may be down at the moment the program is told to quit, so the exit must also release
    // whatever key it was holding.
    program->PressEnter();
    EXPECT_EQ(program->WaitExit(10s), 0);
    observer_->CollectFor(50ms);
    EXPECT_TRUE(observer_->HeldKeycodes().empty());
}

}  // namespace
}  // namespace joycon::testing
