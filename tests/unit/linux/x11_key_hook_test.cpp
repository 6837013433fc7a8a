// Key capture through the X11 keyboard grab, with keys injected by another client of the server.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <future>
#include <vector>

#include "capture/x11/x11_key_hook.h"
#include "linux/x_test_support.h"
#include "linux/x_typist.h"

namespace joycon::webgui {
namespace {

using testing::SharedXvfb;
using testing::Typist;
using namespace std::chrono_literals;

// One row of the table: the keysyms are pressed in this order and held together before any is
// released. Each row fills either token or error, because the loop derives the expected ok flag
// and action from which of them is empty; token "A", for instance, means action "key_custom:A".
struct CaptureCase {
    const char* name;
    std::vector<unsigned long> keys;  // keysyms
    bool numLock;
    const char* token;  // expected token, or empty
    const char* error;  // expected error, or empty
};

// One loop rather than one test per case: every test process starts its own X server.
TEST(X11Capture, InjectedKeysGiveTheCapturesAnswers) {
    const std::vector<CaptureCase> cases{
        {"letter", {XK_a}, false, "A", ""},
        {"function key", {XK_F12}, false, "F12", ""},
        {"space", {XK_space}, false, "SPACE", ""},
        {"shifted digit is the digit", {XK_Shift_L, XK_1}, false, "1", ""},
        {"modifiers, Pause, Print Screen and logo keys do not end it",
         {XK_Shift_L, XK_Control_L, XK_Alt_L, XK_Pause, XK_Print, XK_Super_L, XK_b}, false, "B", ""},
        {"keypad digit with Num Lock", {XK_KP_5}, true, "5", ""},
        {"keypad without Num Lock is unsupported", {XK_KP_5}, false, "", "unsupported_key"},
        {"Page Up is unsupported", {XK_Prior}, false, "", "unsupported_key"},
        {"Escape cancels", {XK_Escape}, false, "", "cancelled"},
    };
    ASSERT_TRUE(SharedXvfb().Started());
    Typist typist(SharedXvfb().Display());
    ASSERT_TRUE(typist.Ok());
    KeyCapture capture(MakeX11KeyHookFactory(SharedXvfb().Display()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the capture starts, since the two XK_KP_5 rows press the same key and differ
        // only in this lock.
        typist.SetNumLock(c.numLock);
        // Capture blocks until it has an answer, so it runs on its own thread while this one
        // types.
        auto result = std::async(std::launch::async, [&] { return capture.Capture(5s); });
        // Keys typed before the grab exists would not reach the capture. If this assertion fails,
        // the destructor of the future still waits for the capture to end, so the objects it
        // refers to outlive it.
        ASSERT_TRUE(typist.WaitForForeignGrab(3s));
        typist.Type(c.keys);
        const auto answer = result.get();
        // The lock is state of the shared server and would otherwise carry over into later tests.
        typist.SetNumLock(false);

        EXPECT_EQ(answer.ok, std::string(c.error).empty());
        EXPECT_EQ(answer.token, c.token);
        EXPECT_EQ(answer.action, std::string(c.token).empty() ? "" : "key_custom:" + std::string(c.token));
        EXPECT_EQ(answer.error, c.error);
        // A grab left behind would also make the next round's wait for a foreign grab succeed too
        // early.
        EXPECT_TRUE(typist.TryGrab()) << "the capture kept the keyboard";
    }
}

TEST(X11CaptureFailures, NoDisplayIsHookFailed) {
    KeyCapture capture(MakeX11KeyHookFactory(":4999"));
    EXPECT_EQ(capture.Capture(1s).error, "hook_failed");
}

TEST(X11CaptureFailures, KeyboardHeldByAnotherClientIsHookFailed) {
    ASSERT_TRUE(SharedXvfb().Started());
    Typist other(SharedXvfb().Display());
    // Grab syncs with the server, so the keyboard is already taken when the capture asks for it.
    other.Grab();
    KeyCapture capture(MakeX11KeyHookFactory(SharedXvfb().Display()));
    EXPECT_EQ(capture.Capture(1s).error, "hook_failed");
    other.Ungrab();
}

TEST(X11CaptureFailures, NoKeyIsTimeoutAndTheGrabEnds) {
    ASSERT_TRUE(SharedXvfb().Started());
    KeyCapture capture(MakeX11KeyHookFactory(SharedXvfb().Display()));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(capture.Capture(60ms).error, "timeout");
    // The steady clock shows that the capture waited its full 60 ms and did not give up early.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 60ms);
    Typist typist(SharedXvfb().Display());
    EXPECT_TRUE(typist.TryGrab());
}

}  // namespace
}  // namespace joycon::webgui
