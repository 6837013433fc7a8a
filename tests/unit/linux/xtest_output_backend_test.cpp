// The XTest backend against a private X server, seen by another client of that server.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef None  // Xlib's macro would clash with names in the test framework's templates

#include <vector>

#include "linux/x_observer.h"
#include "linux/x_test_support.h"
#include "output/x11/xtest_output_backend.h"

namespace joycon::webgui {
namespace {

using testing::CountEvents;
using testing::ObservedEvent;
using testing::SharedXvfb;
using testing::XObserver;
using namespace std::chrono_literals;

// Gives each test a fresh observer and backend on the shared server. A failed assertion in SetUp
// skips the test body, so tests can use both pointers unchecked.
class XTestBackend : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SharedXvfb().Started()) << "Xvfb did not start";
        // The observer comes first so that its window already has the focus when the backend sends
        // anything.
        observer_ = std::make_unique<XObserver>(SharedXvfb().Display());
        ASSERT_TRUE(observer_->Ok());
        std::string error;
        backend_ = XTestOutputBackend::Open(SharedXvfb().Display(), error);
        ASSERT_TRUE(backend_) << error;
        // A known starting point for pointer checks; it also clears motion events from the
        // observer.
        observer_->WarpPointer(400, 300);
    }

    std::unique_ptr<XObserver> observer_;
    // Declared after the observer and therefore destroyed before it, so releases sent on
    // destruction still have a listening client.
    std::shared_ptr<XTestOutputBackend> backend_;
};

// Reduces events to type and detail, the parts a test can predict. Position and time become 0,
// matching the defaults of an expected entry such as {KeyPress, a}.
std::vector<ObservedEvent> KeysAndButtons(const std::vector<ObservedEvent>& events) {
    std::vector<ObservedEvent> out;
    for (auto e : events) {
        if (e.type == MotionNotify) continue;
        e.x = e.y = 0;
        e.time = 0;
        out.push_back(e);
    }
    return out;
}

TEST_F(XTestBackend, KeysButtonsMotionAndWheelReachAnotherClient) {
    const unsigned a = observer_->Keycode(XK_a);
    backend_->Send(OutputRecord::KeyDown(0x41));
    backend_->Send(OutputRecord::KeyUp(0x41));
    // X numbers its buttons differently: 0, 1 and 2 arrive as 1 (left), 3 (right) and 2 (middle).
    for (int button : {0, 1, 2}) {
        backend_->Send(OutputRecord::Button(button, true));
        backend_->Send(OutputRecord::Button(button, false));
    }
    backend_->Send(OutputRecord::Button(3, true));  // no such button: nothing
    backend_->Send(OutputRecord::Move(15, -10));
    // A notch is 120 units and arrives as a click of X button 4 for up or 5 for down, so -240
    // gives two clicks of button 5.
    backend_->Send(OutputRecord::Wheel(120));
    backend_->Send(OutputRecord::Wheel(-240));
    backend_->Send(OutputRecord::Wheel(60));   // half a notch waits...
    backend_->Send(OutputRecord::Wheel(60));   // ...for the other half

    // Order matters here: the refused button 3 would show up between the release of button 2 and
    // the first wheel click.
    const std::vector<ObservedEvent> expected{
        {KeyPress, a},        {KeyRelease, a},      {ButtonPress, 1},     {ButtonRelease, 1},
        {ButtonPress, 3},     {ButtonRelease, 3},   {ButtonPress, 2},     {ButtonRelease, 2},
        {ButtonPress, 4},     {ButtonRelease, 4},   {ButtonPress, 5},     {ButtonRelease, 5},
        {ButtonPress, 5},     {ButtonRelease, 5},   {ButtonPress, 4},     {ButtonRelease, 4},
    };
    // Motion is left out of the count, so the wait ends only after all 16 key and button events.
    const auto events = observer_->Collect(
        [&](const auto& seen) { return KeysAndButtons(seen).size() >= expected.size(); }, 3s);
    EXPECT_EQ(KeysAndButtons(events), expected);
    // From the start at (400, 300), the move by (15, -10) ends at (415, 290).
    EXPECT_EQ(observer_->Pointer(), std::make_pair(415, 290));
    EXPECT_GE(CountEvents(events, MotionNotify, 0), 1u);
}

TEST_F(XTestBackend, HeldKeyIsPressedOnceAndDestructionReleasesEverything) {
    const unsigned a = observer_->Keycode(XK_a);
    const unsigned control = observer_->Keycode(XK_Control_L);
    backend_->Send(OutputRecord::KeyDown(0x41));
    backend_->Send(OutputRecord::KeyDown(0x41));  // a repeat: the server repeats held keys itself
    backend_->Send(OutputRecord::KeyDown(0x11));
    backend_->Send(OutputRecord::Button(2, true));
    // Three presses are due: the letter, Control and the middle button. A duplicate press of the
    // letter would be caught by the count or by the quiet period below.
    const auto pressed = observer_->Collect([](const auto& seen) { return seen.size() >= 3; }, 3s);
    EXPECT_EQ(CountEvents(pressed, KeyPress, a), 1u);
    EXPECT_TRUE(observer_->CollectFor(50ms).empty());  // nothing more may come
    // HeldKeycodes returns ascending codes, hence the min and max instead of an assumed order of
    // the two keys.
    EXPECT_EQ(observer_->HeldKeycodes(), (std::vector<unsigned>{std::min(a, control), std::max(a, control)}));
    EXPECT_EQ(observer_->PointerMask() & (Button2Mask | ControlMask), unsigned{Button2Mask | ControlMask});

    // Drops the test's reference while two keys and a button are still down; the releases below
    // must come from the destructor.
    backend_.reset();
    const auto events = observer_->Collect([](const auto& seen) { return seen.size() >= 3; }, 3s);
    EXPECT_EQ(CountEvents(events, KeyRelease, a), 1u);
    EXPECT_EQ(CountEvents(events, KeyRelease, control), 1u);
    EXPECT_EQ(CountEvents(events, ButtonRelease, 2), 1u);
    // Asks the server itself, so a key still held there fails the test even if the release counts
    // were right.
    EXPECT_TRUE(observer_->HeldKeycodes().empty());
    EXPECT_EQ(observer_->PointerMask() & (Button1Mask | Button2Mask | Button3Mask | ControlMask), 0u);
}

TEST_F(XTestBackend, RepeatTimingIsTheServers) {
    // These are the values SharedXvfb passes on its command line, 4000 and 30 ms, so the backend
    // has to report the server's settings.
    EXPECT_EQ(backend_->RepeatDelayMs(), std::uint64_t{testing::kSharedRepeatDelayMs});
    EXPECT_EQ(backend_->RepeatIntervalMs(), std::uint64_t{testing::kSharedRepeatIntervalMs});
    EXPECT_EQ(backend_->Name(), "xtest");
}

TEST(XTestBackendOpen, NoDisplayGivesTheReason) {
    std::string error;
    EXPECT_FALSE(XTestOutputBackend::Open(":4999", error));
    EXPECT_EQ(error, "cannot open X display :4999");
}

// Xlib ends the process on a lost connection unless told otherwise.
TEST(XTestBackendOpen, ServerGoingAwayOnlyStopsOutput) {
    // A server of its own, because stopping the shared one would break the other tests in this
    // process.
    testing::XvfbServer server;
    ASSERT_TRUE(server.Started());
    std::string error;
    auto backend = XTestOutputBackend::Open(server.Display(), error);
    ASSERT_TRUE(backend) << error;
    backend->Send(OutputRecord::KeyDown(0x41));
    server.Stop();
    // Output after the connection is lost must return normally; the check is that the process
    // lives to reach SUCCEED.
    for (int i = 0; i < 3; ++i) {
        backend->Send(OutputRecord::KeyDown(0x42));
        backend->Send(OutputRecord::Move(1, 1));
        backend->Send(OutputRecord::Wheel(120));
    }
    // The key pressed before the stop was never released, so destruction too has to cope with the
    // dead connection.
    backend.reset();
    SUCCEED();
}

}  // namespace
}  // namespace joycon::webgui
