// The runtime's state with events replayed by hand: counters, connection changes, notices, pairing.
// What it sends for reports and operations is in cases/*.case.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "config/config_json.h"
#include "mapping/mapper_runtime.h"
#include "output/recording_gamepad_backend.h"
#include "output/recording_output_sink.h"
#include "runtime_test_support.h"
#include "transport/platform/sim/sim_platform.h"
#include "transport/transport_test_support.h"

namespace joycon::webgui {
namespace {

using namespace std::chrono_literals;
using testing::BuildReport;
using testing::InputEvent;
using testing::ReportFields;
using testing::SideEvent;
using transport::ControllerEventType;
using transport::JoyConSide;

// The default bindings turn this button into key 0x58, which the gamepad fallback test below
// relies on.
constexpr std::uint32_t kButtonA = 0x0800;

// Drives the runtime by handing it events directly on the test's own thread, so what an event
// changes can be checked as soon as HandleEvent returns. Only what the runtime does by its own
// clock needs a sleep or a wait.
class RuntimeTest : public ::testing::Test {
protected:
    RuntimeTest() {
        platform = transport::sim::MakeSimPlatform(transport::testing::QuietScenario());
        // No RuntimeTiming is passed, unlike in the macro test below, so these tests run on the
        // runtime's default clock and cannot move time by hand.
        runtime = std::make_unique<MapperRuntime>(platform, sink, recorded.timing);
    }

    // The side in the fields picks both the report's content and the side the event is for, so the
    // two cannot disagree.
    void Report(ReportFields fields) { runtime->HandleEvent(InputEvent(BuildReport(fields), fields.side)); }
    void Connected(JoyConSide side, std::string name = "Joy-Con 2 (R)") {
        auto event = SideEvent(ControllerEventType::Connected, side);
        event.deviceName = std::move(name);
        runtime->HandleEvent(event);
    }
    // Each call copies a new snapshot. A SideState kept in a variable does not follow later
    // events, which is why the tests assign it again after each step.
    SideState Right() { return runtime->Snapshot().right; }

    transport::testing::RecordedTiming recorded;
    std::shared_ptr<transport::sim::SimPlatform> platform;
    std::shared_ptr<RecordingOutputSink> sink = std::make_shared<RecordingOutputSink>();
    // Declared last and so destroyed first: the sink, the platform and the recorded timing are
    // still there while the runtime shuts down.
    std::unique_ptr<MapperRuntime> runtime;
};

TEST_F(RuntimeTest, StartsOnTheDefaults) {
    const RuntimeSnapshot snapshot = runtime->Snapshot();
    EXPECT_EQ(snapshot.config, BuiltinDefaultConfig());
    EXPECT_EQ(snapshot.left.side, JoyConSide::Left);
    EXPECT_EQ(snapshot.right.side, JoyConSide::Right);
    EXPECT_EQ(snapshot.right.status, SideStatus::Disconnected);
    EXPECT_EQ(snapshot.right.report, DecodedReport{});
    EXPECT_EQ(snapshot.hostAddress, 0x0A1B2C3D4E5FULL);
    EXPECT_EQ(snapshot.notice.id, 0u);
    // The minimum starts at the largest 16-bit value and the maximum at zero, so the first
    // measured distance can replace both.
    EXPECT_EQ(snapshot.mouseStats.minDistance, 0xFFFF);
    EXPECT_EQ(snapshot.mouseStats.maxDistance, 0);
}

TEST_F(RuntimeTest, CountsAcceptedReportsOnly) {
    Connected(JoyConSide::Right);
    // The side is connected and the button is down, so only the length of 59 bytes can be the
    // reason that nothing is counted or sent.
    Report({.buttons = kButtonA, .length = 59});
    EXPECT_EQ(Right().packetCount, 0u);
    EXPECT_TRUE(sink->Calls().empty()) << "a short report does nothing at all";

    Report({.opticalDistance = 321, .length = 200});
    SideState right = Right();
    EXPECT_EQ(right.packetCount, 1u);
    // The raw copy is cut at 128 bytes: this report has 200, while the 64 bytes of the next one
    // are kept whole.
    EXPECT_EQ(right.rawBytes.size(), 128u);
    EXPECT_EQ(right.report.opticalDistance, 321);
    // One report gives no interval yet, so the average and the rate stay at 0 instead of the rate
    // being divided out of nothing.
    EXPECT_EQ(right.averageIntervalMs, 0);
    EXPECT_EQ(right.rateHz, 0);

    std::this_thread::sleep_for(10ms);
    Report({.buttons = kButtonA});
    right = Right();
    EXPECT_EQ(right.packetCount, 2u);
    EXPECT_EQ(right.rawBytes.size(), 64u);
    EXPECT_EQ(right.buttonBits, kButtonA);
    // Only a lower bound holds: the sleep lasts at least 10 ms but may take longer on a busy
    // machine. The rate is therefore checked against the measured average, where 10 ms would give
    // 100 Hz.
    EXPECT_GE(right.averageIntervalMs, 10);
    EXPECT_DOUBLE_EQ(right.rateHz, 1000 / right.averageIntervalMs);
    // The second report sets no distance and reads as 0xFFFF. It becomes the last distance but
    // leaves the minimum at the 321 seen before.
    EXPECT_EQ(runtime->Snapshot().mouseStats.lastDistance, 0xFFFF);
    EXPECT_EQ(runtime->Snapshot().mouseStats.minDistance, 321);
}

// A disconnect resets the side before the link is gone, and a new link may follow an old one whose
// last reports are still on their way: such reports neither count nor press anything. A link being
// set up streams before it is announced, and its reports count.
TEST_F(RuntimeTest, ReportsOfADisconnectedOrEarlierLinkCountForNothing) {
    // The fixture's Report leaves the link number alone, so this one sets it to say which link a
    // report came over.
    const auto report = [&](std::uint64_t link) {
        auto event = InputEvent(BuildReport({.buttons = kButtonA}));
        event.link = link;
        runtime->HandleEvent(event);
    };
    report(0);
    auto connected = SideEvent(ControllerEventType::Connected, JoyConSide::Right);
    connected.link = 2;
    runtime->HandleEvent(connected);
    report(1);
    EXPECT_EQ(Right().packetCount, 0u);
    // Connecting resets the counter, so a zero count alone would not show that the report of link
    // 0 was dropped. The empty sink does.
    EXPECT_TRUE(sink->Calls().empty());

    report(2);
    EXPECT_EQ(Right().packetCount, 1u);
    EXPECT_FALSE(sink->Calls().empty());

    runtime->DisconnectSide(JoyConSide::Right);
    // Button A was still down on link 2, so the disconnect may itself have sent a release.
    // Clearing here leaves only what the late report would cause.
    sink->Clear();
    report(2);
    const SideState right = Right();
    EXPECT_EQ(right.status, SideStatus::Disconnected);
    EXPECT_EQ(right.packetCount, 0u);
    EXPECT_TRUE(right.rawBytes.empty());
    EXPECT_TRUE(sink->Calls().empty());

    // Link 3 was never announced by a Connected event, yet it is newer than the link that was
    // closed, so its report counts.
    report(3);
    EXPECT_EQ(Right().packetCount, 1u);
}

TEST_F(RuntimeTest, ConnectionEventsResetTheSide) {
    runtime->HandleEvent(SideEvent(ControllerEventType::Error, JoyConSide::Right, "Failed to open Bluetooth LE device."));
    EXPECT_EQ(Right().status, SideStatus::Error);
    EXPECT_EQ(Right().error, "Failed to open Bluetooth LE device.");

    Connected(JoyConSide::Right);
    Report({.opticalDistance = 5});
    Report({.opticalDistance = 6});
    SideState right = Right();
    EXPECT_EQ(right.status, SideStatus::Connected);
    EXPECT_EQ(right.error, "");
    EXPECT_EQ(right.deviceName, "Joy-Con 2 (R)");
    EXPECT_EQ(right.packetCount, 2u);

    runtime->HandleEvent(SideEvent(ControllerEventType::Error, JoyConSide::Right, "late failure"));
    EXPECT_EQ(Right().status, SideStatus::Connected) << "a connected side ignores errors";

    // A second Connected with no Disconnected between them starts the counter and the raw bytes
    // afresh. Only a real disconnect, at the end of this test, clears the decoded report as well.
    Connected(JoyConSide::Right, "again");
    right = Right();
    EXPECT_EQ(right.packetCount, 0u);
    EXPECT_TRUE(right.rawBytes.empty());
    EXPECT_EQ(right.report.opticalDistance, 6) << "the last report is kept across a new connection";

    runtime->HandleEvent(SideEvent(ControllerEventType::Error, JoyConSide::Left, "left failed"));
    runtime->HandleEvent(SideEvent(ControllerEventType::Disconnected, JoyConSide::Left));
    EXPECT_EQ(runtime->Snapshot().left.error, "left failed") << "Disconnected keeps the error";
    runtime->HandleEvent(SideEvent(ControllerEventType::Disconnected, JoyConSide::Right));
    right = Right();
    EXPECT_EQ(right.status, SideStatus::Disconnected);
    EXPECT_EQ(right.deviceName, "");
    EXPECT_EQ(right.report, DecodedReport{});
}

TEST_F(RuntimeTest, DuplicateNoticesCount) {
    runtime->HandleEvent(SideEvent(ControllerEventType::DuplicateSameSide, JoyConSide::Right, "98:B6:E9:00:00:09"));
    runtime->HandleEvent(SideEvent(ControllerEventType::DuplicateSameSide, JoyConSide::Left, "98:B6:E9:00:00:0A"));
    const Notice notice = runtime->Snapshot().notice;
    // The id runs on across both sides and the snapshot holds just the latest notice, so a reader
    // can tell from a jump in the id that there were others.
    EXPECT_EQ(notice.id, 2u);
    EXPECT_EQ(notice.code, "duplicateSameSide");
    EXPECT_EQ(notice.side, JoyConSide::Left);
    EXPECT_EQ(Right().status, SideStatus::Disconnected);
}

// The configuration reader clamps too, but ApplyConfig also takes records that never were JSON.
TEST_F(RuntimeTest, ApplyConfigClampsSticksAndTakesMouseSettingsAsGiven) {
    AppConfig config = BuiltinDefaultConfig();
    config.rightStick.deadzone = 50000;
    config.rightStick.eightWayHysteresisDegrees = 99;
    config.leftMouse.baseSensitivity = 1e6;  // mouse settings are taken as given
    runtime->ApplyConfig(config);
    const AppConfig inForce = runtime->GetConfig();
    EXPECT_EQ(inForce.rightStick.deadzone, 32767);
    // The test never sets this radius, yet it must come out equal to the clamped dead zone.
    EXPECT_EQ(inForce.rightStick.diagonalUnlockRadius, 32767);
    // Eight directions are 45 degrees apart, so 22.5 is half a sector; the 99 given is cut down to
    // that.
    EXPECT_EQ(inForce.rightStick.eightWayHysteresisDegrees, 22.5);
    EXPECT_EQ(inForce.leftMouse.baseSensitivity, 1e6);
}

TEST_F(RuntimeTest, PairedStoresTheBondAndHandsItToTheRecorder) {
    std::vector<std::pair<JoyConSide, PairingConfig>> saved;
    runtime->SetPairingRecorder([&](JoyConSide side, const PairingConfig& pairing) {
        saved.emplace_back(side, pairing);
        return std::string();
    });
    Connected(JoyConSide::Left, "Joy-Con 2 \xC3\xA9 \xF0\x9F\x8E\xAE");
    // The Paired event gets only addresses here. The name stored with the bond is the one the
    // earlier Connected event brought.
    auto event = SideEvent(ControllerEventType::Paired, JoyConSide::Left);
    event.pairing.controllerAddress = 0x98B6E9000001;
    event.pairing.hostAddress = 0x0A1B2C3D4E5F;
    runtime->HandleEvent(event);
    const PairingConfig pairing = runtime->GetConfig().leftPairing;
    EXPECT_TRUE(pairing.paired);
    EXPECT_EQ(pairing.controllerAddress, 0x98B6E9000001u);
    EXPECT_EQ(pairing.hostAddress, 0x0A1B2C3D4E5Fu);
    // The accented letter is one UTF-16 unit and gives one question mark; the emoji is a surrogate
    // pair and gives two.
    EXPECT_EQ(pairing.deviceName, "Joy-Con 2 ? ??");
    // Read without any wait, so the recorder has to run before HandleEvent returns.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].first, JoyConSide::Left);
    EXPECT_EQ(saved[0].second, pairing);
}

// Between reports the runtime's own clock decides what waits for a time: a hold is engaged with no
// report after the press.
TEST_F(RuntimeTest, AHoldIsDecidedOnTimeWithoutAnotherReportAndTheActiveLayerShows) {
    constexpr std::uint32_t kButtonY = 0x0100;
    AppConfig config = runtime->GetConfig();
    AppConfigFromJson(nlohmann::json::parse(R"({"bindings": {
        "right": {"A": {"hold": "key_custom:H", "holdMs": 50}, "Y": {"press": {"layer": "Fn", "mode": "hold"}}},
        "layers": [{"name": "Fn", "right": {"B": "key_custom:F"}}]}})"),
                      config);
    runtime->ApplyConfig(config);

    Connected(JoyConSide::Right);
    Report({.buttons = kButtonA});
    // The press comes from the runtime's own timer some time after the report, so the test polls
    // for it. Ten seconds is only the limit for a slow machine; the hold is due after 50 ms.
    EXPECT_TRUE(sink->WaitUntil(
        [](const std::vector<SinkCall>& calls) {
            return std::any_of(calls.begin(), calls.end(), [](const SinkCall& c) {
                return c.op == SinkOp::Key && c.key == 'H' && c.down;
            });
        },
        std::chrono::seconds(10)));

    // This report has Y down and A up, so it ends the hold on A and switches the layer on in one
    // step. The empty report after it releases Y and the layer goes with it.
    Report({.buttons = kButtonY});
    EXPECT_EQ(runtime->Snapshot().layer, "Fn");
    Report({});
    EXPECT_EQ(runtime->Snapshot().layer, "");
}

// The process may end right after the outputs are closed: the releases must have been taken in by
// the system by then, not just sent on their way.
TEST_F(RuntimeTest, ClosingTheOutputsSettlesThemAfterTheLastRelease) {
    Connected(JoyConSide::Right);
    Report({.buttons = kButtonA});
    // No report has released A, so the release checked below can only come from closing the
    // outputs.
    runtime->CloseOutputs();
    const auto calls = sink->CallsWithoutMoves();
    ASSERT_FALSE(calls.empty());
    EXPECT_FALSE(calls.back().down) << calls.back();
    // Compared with all calls, pointer moves included: the sink must be settled after the very
    // last one, with nothing sent afterwards.
    EXPECT_EQ(sink->SettledAfter(), sink->Calls().size());
}


// A profile that asks for the gamepad alone where none can be made (no /dev/uinput, a system
// without gamepads, a file from another machine) would send nothing at all.
TEST_F(RuntimeTest, AGamepadAloneThatCannotBeMadeFallsBackToKeyboardAndMouse) {
    Connected(JoyConSide::Right);
    AppConfig config = runtime->GetConfig();
    config.gamepad.output = OutputMode::Gamepad;
    runtime->ApplyConfig(config);
    EXPECT_TRUE(runtime->GamepadFallback()) << "no gamepad backend at all";

    runtime->SetGamepadBackend(std::make_shared<RecordingGamepadBackend>("cannot open /dev/uinput: No such file or directory"));
    EXPECT_TRUE(runtime->GamepadFallback());
    EXPECT_EQ(runtime->GamepadError(), "cannot open /dev/uinput: No such file or directory");
    Report({.buttons = kButtonA});
    // The full list is compared, so the fallback must send the key press once and nothing besides.
    EXPECT_EQ(sink->CallsWithoutMoves(), (std::vector<SinkCall>{SinkCall::KeyPress("R:A", 0x58, true, true)}));

    // Once a gamepad can be made it takes over, and nothing stays held on the keyboard.
    auto gamepads = std::make_shared<RecordingGamepadBackend>();
    // A is still held on the keyboard at this point. The switch must release it, since later
    // reports go to the gamepad and would leave the key down.
    runtime->SetGamepadBackend(gamepads);
    EXPECT_FALSE(runtime->GamepadFallback());
    EXPECT_EQ(runtime->GamepadError(), "");
    EXPECT_FALSE(gamepads->Devices().empty());
    const auto calls = sink->CallsWithoutMoves();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), SinkCall::KeyPress("R:A", 0x58, false, false));
}

// A macro that presses what is not a key or a button still releases it when it ends.
TEST(RuntimeMacro, ReleasesTheGyroHoldItPressedWhenItEnds) {
    // Atomic because the runtime may read the clock from its own threads while the test moves it,
    // and declared before the runtime because the timing function refers to it.
    std::atomic<std::int64_t> clock{1'000'000'000};
    RuntimeTiming timing;
    timing.clock = [&] { return clock.load(); };
    auto sink = std::make_shared<RecordingOutputSink>();
    MapperRuntime runtime(nullptr, sink, transport::Timing{}, timing);
    AppConfig config = runtime.GetConfig();
    // The macro has no release step: it presses the gyro hold, waits 50 ms and ends, so the
    // release has to come from the end of the macro.
    AppConfigFromJson(nlohmann::json::parse(R"({"gyro": {"right": {"enabled": true, "activation": "hold"}},
        "bindings": {"right": {"A": {"press": {"macro": [{"press": "gyro_hold"}, {"waitMs": 50}]}}}}})"),
                      config);
    runtime.ApplyConfig(config);
    runtime.HandleEvent(SideEvent(ControllerEventType::Connected, JoyConSide::Right));
    std::uint16_t stamp = 0;
    const auto report = [&](std::uint32_t buttons) {  // the gyro takes a sample only when time moves
        clock += 5'000'000;
        runtime.HandleEvent(InputEvent(BuildReport({.buttons = buttons, .motionStamp = ++stamp})));
    };

    report(kButtonA);
    report(0);
    // The button is already up again, 5 ms into the macro, so it is the macro and not the button
    // that keeps the gyro on.
    EXPECT_TRUE(runtime.Snapshot().right.gyro.active);
    clock += 50'000'000;
    // Runs what has come due by the hand-driven clock, now 55 ms after the press and so past the
    // macro's wait. The report that follows gives the gyro a new sample in which to see the
    // release.
    runtime.AdvanceTimers();
    report(0);
    EXPECT_FALSE(runtime.Snapshot().right.gyro.active);
}

TEST(FoldToAscii, OneQuestionMarkPerUtf16Unit) {
    EXPECT_EQ(FoldToAscii("Joy-Con 2 (L)"), "Joy-Con 2 (L)");
    EXPECT_EQ(FoldToAscii("\xC3\xA9t\xC3\xA9"), "?t?");
    EXPECT_EQ(FoldToAscii("\xE2\x82\xAC"), "?");
    // The expected text is split in two because a question mark pair followed by an exclamation
    // mark is a trigraph, which some language modes would read as a vertical bar.
    EXPECT_EQ(FoldToAscii("\xF0\x9F\x8E\xAE!"), "?" "?!");
    // 0xFF can never occur in UTF-8 and 0xC3 lacks its second byte; each such byte gives its own
    // question mark.
    EXPECT_EQ(FoldToAscii("a\xFF\xC3"), "a??");  // bytes that are not UTF-8
    EXPECT_EQ(FoldToAscii("\xED\xA0\x80"), "???");  // an encoded surrogate is not UTF-8 either
}

}  // namespace
}  // namespace joycon::webgui
