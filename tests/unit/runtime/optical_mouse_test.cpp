/*
 * Checks the path from optical sensor reports to pointer motion in its two halves. The first half
 * feeds single reports into UpdateOpticalMouse, which turns counter differences into pending
 * motion on a SideContext, or sends wheel notches at once when the controller is tilted. The
 * second half takes pending motion out again, first step by step through TakeDispatchStep, then
 * through DispatchLoop on a real thread. Both halves meet in the SideContext fields, so the loop
 * tests touch those only under the rig's lock while the thread runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "mapping/optical_mouse.h"
#include "mapping/pointer_dispatch.h"
#include "output/recording_output_sink.h"

namespace joycon::webgui {
namespace {

using namespace std::chrono_literals;
using transport::JoyConSide;

// Raw accelerometer axes. Whether a reading means flat depends on the side too: the left
// controller lies flat with a negative x.
struct Posture {
    std::int16_t x, y, z;
};
// Well above the 2800 that x must reach, so tests on pointing do not sit near the limit.
constexpr Posture kFlatRight{4000, 0, 0};
// With nothing on x this is never flat, on either side.
constexpr Posture kTilted{0, 0, 4000};

// Holds one controller's state across Sample calls. What a sample does depends on the ones before
// it, since motion is the difference from the last anchored position.
class OpticalTest : public ::testing::Test {
protected:
    // One report of the right controller.
    bool Sample(int x, int y, std::uint16_t distance = 100, Posture posture = kFlatRight) {
        // The cast keeps positions in the sensor's 16-bit range, which the wrap-around test relies
        // on.
        side.report.opticalX = static_cast<std::int16_t>(x);
        side.report.opticalY = static_cast<std::int16_t>(y);
        side.report.opticalDistance = distance;
        side.report.accelX = posture.x;
        side.report.accelY = posture.y;
        side.report.accelZ = posture.z;
        // True means the report produced motion; a report that is gated or only anchors returns
        // false. The fixed time 1234 lets a test recognise the stamp left in lastMotionNs.
        return UpdateOpticalMouse(side, mouse, counters, sink, 1234);
    }

    SideContext side{JoyConSide::Right};
    MouseConfig mouse;  // base 0.1, acceleration 0.04, exponent 0.5, max gain 2.5
    MouseCounters counters;
    RecordingOutputSink sink;
};

// Up to a speed of 1.5 counts the gain is the base 0.1; above it the gain is 0.1 + 0.04 *
// sqrt(speed - 1.5), at most 2.5. For (3, 4) the speed is 5, so the gain is 0.1748 and the motion
// (0.5245, 0.6993). For 4000 counts the formula gives 2.63, so the cap applies: 4000 * 2.5 =
// 10000. Speed is the length of the vector, so direction is kept.
TEST_F(OpticalTest, GainCurve) {
    struct Case {
        int dx, dy;
        double pendingX, pendingY;
    };
    const Case cases[] = {
        {1, 1, 0.1, 0.1}, {10, 0, 2.1662, 0}, {3, 4, 0.5245, 0.6993}, {4000, 0, 10000, 0}, {-3, -4, -0.5245, -0.6993},
    };
    for (const auto& c : cases) {
        // A fresh context drops the previous case's anchor and pending motion; otherwise the first
        // sample would move instead of anchoring, and the sums would mix.
        side = SideContext{JoyConSide::Right};
        EXPECT_FALSE(Sample(100, 100)) << "the first sample only anchors";
        EXPECT_TRUE(Sample(100 + c.dx, 100 + c.dy));
        EXPECT_NEAR(side.pendingDx, c.pendingX, 1e-4) << c.dx << "," << c.dy;
        EXPECT_NEAR(side.pendingDy, c.pendingY, 1e-4) << c.dx << "," << c.dy;
        EXPECT_EQ(side.lastMotionNs, 1234);
    }
    EXPECT_TRUE(sink.Calls().empty()) << "pointer motion is left to the dispatch thread";
}

TEST_F(OpticalTest, CountersWrapAround) {
    // From 32767 to -32768 is one count up in 16-bit arithmetic, and the y axis goes one count
    // down. Taken as plain integers, the same step would be a jump of 65535 counts. The speed of
    // 1.41 stays below 1.5, so each axis gets just the base gain.
    Sample(32767, -32768);
    Sample(-32768, 32767);
    EXPECT_NEAR(side.pendingDx, 0.1, 1e-12);
    EXPECT_NEAR(side.pendingDy, -0.1, 1e-12);
}

TEST_F(OpticalTest, GatingReanchorsAndKeepsStatistics) {
    Sample(0, 0);
    Sample(5, 0);
    // Kept so that the check further down can show there was motion to lose; without it, a pending
    // value of zero after gating would prove nothing.
    const double pending = side.pendingDx;
    EXPECT_FALSE(Sample(50, 0, 0xFFFF));  // no reading: gated
    EXPECT_EQ(counters.gatedPackets, 1u);
    // Gated reports still feed the distance statistics, so even the reading that caused the gating
    // becomes the maximum.
    EXPECT_EQ(counters.maxDistance, 0xFFFF);
    EXPECT_EQ(counters.minDistance, 100);
    EXPECT_EQ(side.pendingDx, 0) << "gating drops pending motion";
    // Had the old anchor at 5 survived, this sample would count as a move of 55 and the pointer
    // would jump when the controller is put down again.
    EXPECT_FALSE(Sample(60, 0)) << "the sample after a gated one only anchors";
    EXPECT_TRUE(Sample(61, 0));
    EXPECT_GT(pending, 0);
    EXPECT_EQ(counters.movedPackets, 2u);

    Sample(61, 0, 2751);  // beyond the distance threshold
    EXPECT_EQ(counters.gatedPackets, 2u);
    EXPECT_EQ(counters.lastDistance, 2751);

    // Switching the mouse off counts as gating as well, and the distance is still recorded: 7
    // becomes both the last and the smallest value.
    mouse.enabled = false;
    Sample(0, 0, 7);
    EXPECT_EQ(counters.gatedPackets, 3u);
    EXPECT_EQ(counters.lastDistance, 7);
    EXPECT_EQ(counters.minDistance, 7);

    mouse.enabled = true;
    // With scrolling off and blocking on, a tilted controller neither scrolls nor points. Both
    // samples are gated, taking the count from 3 to 5, although their distance of 100 is fine.
    mouse.opticalTiltScroll = false;
    mouse.opticalTiltBlock = true;
    Sample(0, 0, 100, kTilted);
    Sample(0, 50, 100, kTilted);
    EXPECT_EQ(counters.gatedPackets, 5u);
    EXPECT_TRUE(sink.Calls().empty());
}

TEST_F(OpticalTest, FlatMeansTheSidesSignAndADominantX) {
    struct Case {
        JoyConSide side;
        Posture posture;
        bool flat;  // pointing rather than scrolling
    };
    // The limit of 2800 is inclusive, the sign must fit the side, and x must be larger in size
    // than y and z: 4000 against 4000, or against -4000, is not enough.
    const Case cases[] = {
        {JoyConSide::Right, {2800, 0, 0}, true},   {JoyConSide::Right, {2799, 0, 0}, false},
        {JoyConSide::Right, {-4000, 0, 0}, false}, {JoyConSide::Left, {-4000, 0, 0}, true},
        {JoyConSide::Left, {4000, 0, 0}, false},   {JoyConSide::Right, {4000, 4000, 0}, false},
        {JoyConSide::Right, {4000, 0, -4000}, false},
    };
    for (const auto& c : cases) {
        side = SideContext{c.side};
        Sample(0, 0, 100, c.posture);
        Sample(0, 1, 100, c.posture);
        EXPECT_EQ(side.scrollMode, !c.flat) << static_cast<int>(c.side) << " " << c.posture.x << "," << c.posture.y << ","
                                            << c.posture.z;
    }
}

// What scrolling sends is in cases/tilt_scroll_sends_whole_notches.case; here, that the page's
// counters count its notches.
TEST_F(OpticalTest, WheelNotchesCountAsInjectedMoves) {
    // The distance 0xFFFF gates a flat controller, as tested above, but does not stop scrolling
    // with a tilted one.
    Sample(0, 0, 0xFFFF, kTilted);
    Sample(0, 300, 0xFFFF, kTilted);
    // The move is taken from the last position, so this is 600 counts back: two notches after the
    // one for the first 300, which makes three calls from two moved packets.
    Sample(0, -300, 0xFFFF, kTilted);
    EXPECT_EQ(sink.Calls().size(), 3u);
    EXPECT_EQ(counters.injectedMoves, 3u);
    EXPECT_EQ(counters.movedPackets, 2u);
}

TEST_F(OpticalTest, MotionThatIsNotANumberIsDropped) {
    mouse.baseSensitivity = std::numeric_limits<double>::quiet_NaN();
    Sample(0, 0);
    EXPECT_FALSE(Sample(1, 0));
    EXPECT_EQ(side.pendingDx, 0);
    mouse.baseSensitivity = std::numeric_limits<double>::infinity();
    // The maximum gain does not turn an infinite sensitivity into usable motion; the step is
    // dropped like the one that is not a number.
    EXPECT_FALSE(Sample(2, 0));
    EXPECT_EQ(side.pendingDx, 0);
}

// Runs a fixed number of steps on one side's motion and returns what each would send, zeros
// included. The accumulator has to live across the steps, as it carries the fractions that whole
// units leave behind.
std::vector<int> DrainX(double pending, std::size_t steps) {
    SideContext left{JoyConSide::Left}, right{JoyConSide::Right};
    left.pendingDx = pending;
    DispatchAccumulator acc;
    std::vector<int> sent;
    for (std::size_t i = 0; i < steps; ++i) sent.push_back(TakeDispatchStep(acc, left, right).dx);
    EXPECT_NEAR(left.pendingDx, 0, 1e-9);
    return sent;
}

TEST(PointerDispatch, ThirtyUnitsDrainInADecayingSeries) {
    // Each early step takes a third of what is left and sends the whole units. From 30 it takes
    // 10; from 20 it takes 6.67, sends 6 and carries 0.67; from 13.33 it takes 4.44, which with
    // the carry makes 5.11 and sends 5. Nothing is lost: the ten steps add up to 30.
    EXPECT_EQ(DrainX(30, 10), (std::vector<int>{10, 6, 5, 3, 2, 1, 1, 1, 0, 1}));
    EXPECT_EQ(DrainX(-30, 10), (std::vector<int>{-10, -6, -5, -3, -2, -1, -1, -1, 0, -1}));
}

TEST(PointerDispatch, EachSideGivesUpItsShare) {
    SideContext left{JoyConSide::Left}, right{JoyConSide::Right};
    left.pendingDx = 20;
    right.pendingDx = 10;
    left.pendingDy = 6;
    DispatchAccumulator acc;
    // The sides are added before rounding: a third of 20 + 10 is 10, and a third of 6 is 2. Each
    // side then loses a third of its own share.
    EXPECT_EQ(TakeDispatchStep(acc, left, right), (DispatchMove{10, 2}));
    EXPECT_NEAR(left.pendingDx, 20 - 20.0 / 3, 1e-9);
    EXPECT_NEAR(right.pendingDx, 10 - 10.0 / 3, 1e-9);
    EXPECT_NEAR(left.pendingDy, 4, 1e-9);
    EXPECT_EQ(right.pendingDy, 0);
}

TEST(PointerDispatch, OverflowedMotionIsDropped) {
    SideContext left{JoyConSide::Left}, right{JoyConSide::Right};
    // Each value is finite but their sum is infinite, so the check has to look at the total and
    // not just at each side. The motion is thrown away, as it would otherwise block every later
    // step.
    left.pendingDx = std::numeric_limits<double>::max();
    right.pendingDx = std::numeric_limits<double>::max();
    DispatchAccumulator acc;
    EXPECT_EQ(TakeDispatchStep(acc, left, right), (DispatchMove{0, 0}));
    EXPECT_EQ(left.pendingDx, 0);
    left.pendingDy = 1e300;  // huge but finite: saturates instead of overflowing the integer
    EXPECT_EQ(TakeDispatchStep(acc, left, right).dy, std::numeric_limits<std::int32_t>::max());
}

// What the dispatch thread shares with a runtime, for driving the loop alone.
struct DispatchRig {
    std::mutex lock;
    std::condition_variable signal;
    bool running = true;
    SideContext left{JoyConSide::Left}, right{JoyConSide::Right};
    MouseCounters counters;
    std::atomic<std::uint64_t> version{0};
    RecordingOutputSink sink;
    bool sending = false;
    std::condition_variable sent;

    std::thread Start(std::chrono::milliseconds idleWait) {
        return std::thread([this, idleWait] {
            // The loop gets references to the rig's members, so the rig must outlive the thread.
            // The order of the braces follows the fields of the loop's parameter type.
            DispatchLoop({lock, signal, running, left, right, counters, version, sink, idleWait, sending, sent});
        });
    }
    // The flag changes under the lock, so the loop cannot miss it between checking it and going to
    // sleep. Once the join returns, the tests may read the rig without locking.
    void Stop(std::thread& thread) {
        {
            std::lock_guard guard(lock);
            running = false;
        }
        signal.notify_all();
        thread.join();
    }
};

TEST(PointerDispatch, LoopSendsOutsideTheLockAndEndsWhenStopped) {
    DispatchRig rig;
    std::thread thread = rig.Start(10s);
    {
        std::lock_guard guard(rig.lock);
        rig.right.pendingDx = 30;
        rig.right.lastMotionNs = static_cast<std::int64_t>(joycon::MonotonicNanoseconds());
    }
    rig.signal.notify_one();
    ASSERT_TRUE(rig.sink.WaitUntil([](const std::vector<SinkCall>& calls) { return calls.size() == 9; }, 5s));
    std::vector<int> xs;
    for (const auto& call : rig.sink.Calls()) xs.push_back(call.dx);
    // The same series as in the step test, without its zero: a step that rounds to nothing makes
    // no call, so the ten steps give nine calls.
    EXPECT_EQ(xs, (std::vector<int>{10, 6, 5, 3, 2, 1, 1, 1, 1}));
    {
        std::lock_guard guard(rig.lock);
        rig.right.pendingDy = 0.4;  // below half a unit: not worth sending
    }
    rig.Stop(thread);
    EXPECT_EQ(rig.counters.injectedMoves, 9u);
    EXPECT_EQ(rig.counters.dispatchCount, 9u);
    EXPECT_EQ(rig.version, 9u);  // the statistics the page shows changed with every move
    EXPECT_GT(rig.counters.maxDispatchUs, 0);
    EXPECT_EQ(rig.sink.Calls().size(), 9u);
}

// One and a half units send one and leave half a unit, which waits: sending it too would leave
// the opposite half, and so on, the pointer twitching for ever (and the loop never ending).
TEST(PointerDispatch, HalfAUnitLeftOverIsNotSent) {
    // The idle wait of ten seconds is much longer than the test should take, so the leftover half
    // is still there to be checked and has not been dropped for age.
    DispatchRig rig;
    std::thread thread = rig.Start(10s);
    {
        std::lock_guard guard(rig.lock);
        rig.right.gyroDx = 1.5;
    }
    rig.signal.notify_one();
    ASSERT_TRUE(rig.sink.WaitUntil([](const std::vector<SinkCall>& calls) { return !calls.empty(); }, 5s));
    rig.Stop(thread);
    ASSERT_EQ(rig.sink.Calls().size(), 1u);
    EXPECT_EQ(rig.sink.Calls()[0].dx, 1);
    EXPECT_EQ(rig.right.gyroDx, 0.5);
}

// Steps on a remainder alone would send one unit and leave its opposite, for ever: the pointer
// would twitch back and forth and the thread never sleep. Left alone for the idle wait, it goes.
TEST(PointerDispatch, ARemainderIsDroppedAfterTheIdleWaitInsteadOfTwitchingThePointer) {
    DispatchRig rig;
    // With no idle wait the remainder may be dropped straight away. The 0.6 rounds up to one unit,
    // which leaves -0.4 to be discarded.
    std::thread thread = rig.Start(0ms);
    {
        std::lock_guard guard(rig.lock);
        rig.right.pendingDx = 0.6;
    }
    rig.signal.notify_one();
    ASSERT_TRUE(rig.sink.WaitUntil([](const std::vector<SinkCall>& calls) { return !calls.empty(); }, 60s));
    bool settled = false;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!settled && std::chrono::steady_clock::now() < until) {
        // Yielding before the lock is taken gives the loop's thread a chance to get it; the
        // polling would otherwise hold it most of the time.
        std::this_thread::yield();
        std::lock_guard guard(rig.lock);
        settled = rig.right.pendingDx == 0;
    }
    rig.Stop(thread);
    EXPECT_TRUE(settled);
    ASSERT_EQ(rig.sink.Calls().size(), 1u);
    EXPECT_EQ(rig.sink.Calls()[0].dx, 1);
}

}  // namespace
}  // namespace joycon::webgui
