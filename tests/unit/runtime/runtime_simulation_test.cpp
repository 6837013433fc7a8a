// The runtime on simulated controllers, end to end through the transport's event thread:
// replayed reports become output, and connecting and pairing reach the controller.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "mapping/mapper_runtime.h"
#include "output/recording_output_sink.h"
#include "runtime_test_support.h"
#include "transport/platform/sim/sim_platform.h"
#include "transport/transport_test_support.h"

namespace joycon::webgui {
namespace {

using namespace std::chrono_literals;
using testing::BuildReport;
using testing::Hex;
using testing::ReportFields;
using transport::JoyConSide;
using Calls = std::vector<SinkCall>;

// The simulated adapter's address. Pairing has to store it as the host, and a bond naming a
// different host counts as foreign.
constexpr std::uint64_t kAdapter = 0x0A1B2C3D4E5F;

// Runs a real MapperRuntime against a simulated platform. Timing is handed over when the runtime
// is built, so a test has to change it before calling Build.
class SimulationTest : public ::testing::Test {
protected:
    void Build(transport::sim::SimScenario scenario) {
        // With no periodic advertising, a controller is seen when the test calls AdvertiseNow, so
        // the order of requests and advertisements is under the test's control.
        scenario.advertiseInterval = 0ms;
        platform = transport::sim::MakeSimPlatform(std::move(scenario));
        runtime = std::make_unique<MapperRuntime>(platform, sink, timing.timing, runtimeTiming);
    }
    void Build() { Build(transport::testing::QuietScenario()); }

    // Connected, and a report handled since: the Connected event has been dealt with in full.
    bool WaitForConnected(JoyConSide side) {
        // Polls snapshots, since the connection is made on other threads. At the deadline it
        // returns false, so a hang becomes a failed assertion.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            const RuntimeSnapshot snapshot = runtime->Snapshot();
            const SideState& state = side == JoyConSide::Left ? snapshot.left : snapshot.right;
            if (state.status == SideStatus::Connected && state.packetCount > 0) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    bool ConnectRight(bool pairOnConnect = false) {
        // The request comes before the advertisement; the single advertisement would otherwise
        // find nobody looking for this side.
        runtime->Connect(pairOnConnect);
        platform->AdvertiseNow();
        return WaitForConnected(JoyConSide::Right);
    }
    // Index 1 is the right controller in the quiet scenario, which lists both sides.
    std::shared_ptr<transport::sim::SimController> RightController() { return platform->Controller(1); }
    // Tasks run in order on the manager's task thread: once a later disconnect has taken the link
    // down, every request queued before it has been dealt with.
    void DrainTasks() {
        runtime->DisconnectSide(JoyConSide::Right);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (RightController()->IsLinked() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    }

    transport::testing::RecordedTiming timing;
    RuntimeTiming runtimeTiming;
    std::shared_ptr<transport::sim::SimPlatform> platform;
    std::shared_ptr<RecordingOutputSink> sink = std::make_shared<RecordingOutputSink>();
    // Declared last and so destroyed first, while the platform, the sink and the timing it was
    // given still exist.
    std::unique_ptr<MapperRuntime> runtime;
};

TEST_F(SimulationTest, ReplayedReportsBecomeKeysButtonsWheelAndMotion) {
    const ReportFields flat{.opticalDistance = 100, .accelX = 4000};
    const ReportFields tilted{.opticalDistance = 100, .accelZ = 4000};
    // Takes the fields by value, so each report starts from the untouched base. A field that is
    // not set again falls back to its default, which is why the later reports repeat opticalX =
    // 30.
    auto with = [](ReportFields fields, auto change) {
        change(fields);
        return Hex(BuildReport(fields));
    };
    std::string reports;
    // At 2 ms each these last about 200 ms. They are all alike, so however many are handled, they
    // add no output.
    for (int i = 0; i < 100; ++i) reports += "\"" + Hex(BuildReport(flat)) + "\",";  // lead-in while connecting
    reports += "\"" + with(flat, [](auto& f) { f.buttons = 0x4800; }) + "\",";      // R and A down
    reports += "\"" + Hex(BuildReport(flat)) + "\",";                              // both up
    reports += "\"" + with(tilted, [](auto& f) { f.opticalX = 30; }) + "\",";      // tilted: anchor
    reports += "\"" + with(tilted, [](auto& f) { f.opticalX = 30, f.opticalY = 300; }) + "\",";  // one notch
    // Going from tilted to flat anchors anew. The position is unchanged here, and the next
    // report's 30 counts are the only pointer motion in the script.
    reports += "\"" + with(flat, [](auto& f) { f.opticalX = 30, f.opticalY = 300; }) + "\",";    // flat: anchor
    reports += "\"" + with(flat, [](auto& f) { f.opticalX = 60, f.opticalY = 300; }) + "\"";     // 30 counts right

    Build(transport::sim::ParseSimScenario(R"({"controllers": [{"side": "right", "intervalMs": 2, "reports": [)" +
                                           reports + "]}]}"));
    ASSERT_TRUE(ConnectRight());

    const Calls expected{SinkCall::Button(0, true), SinkCall::KeyPress("R:A", 0x58, true, true),
                         SinkCall::Button(0, false), SinkCall::KeyPress("R:A", 0x58, false, false),
                         SinkCall::WheelBy(120)};
    // Gain at 30 counts: 0.1 + 0.04 * sqrt(28.5) = 0.3135, so 9.4 units, of which 9 are whole.
    ASSERT_TRUE(sink->WaitUntil(
        [&](const Calls& calls) {
            // The dispatch thread spreads the motion over several calls whose number is not fixed,
            // so the test waits for their sum. The remaining 0.4 is below half a unit and is not
            // sent.
            std::int64_t x = 0;
            for (const auto& call : calls) x += call.op == SinkOp::MoveRelative ? call.dx : 0;
            return x == 9;
        },
        5s));
    // Moves come from another thread than keys and buttons and may fall anywhere between them, so
    // order is checked without them.
    EXPECT_EQ(sink->CallsWithoutMoves(), expected);
    EXPECT_EQ(sink->TotalMotion(), (std::pair<std::int64_t, std::int64_t>{9, 0}));
    const RuntimeSnapshot snapshot = runtime->Snapshot();
    EXPECT_EQ(snapshot.right.deviceName, "Joy-Con 2 (R)");
    EXPECT_GE(snapshot.right.packetCount, 6u);
    // One is the scroll report and the other the flat move; reports that only anchor do not count.
    EXPECT_EQ(snapshot.mouseStats.movedPackets, 2u);
    EXPECT_GE(snapshot.mouseStats.injectedMoves, 2u);
}

TEST_F(SimulationTest, PairStoresTheBondAndCallsBack) {
    Build();
    std::vector<PairingConfig> saved;
    std::mutex savedMutex;
    // The recorder reports a failure on purpose. The bond already exists on the controller by
    // then, so Pair still succeeds and passes the text on as a warning, not as an error.
    runtime->SetPairingRecorder([&](JoyConSide, const PairingConfig& pairing) {
        std::lock_guard lock(savedMutex);
        saved.push_back(pairing);
        return std::string("disk full");
    });
    std::string error = "untouched";
    EXPECT_FALSE(runtime->Pair(JoyConSide::Right, error));
    EXPECT_EQ(error, "Controller is not connected. Connect it first (hold SYNC).");

    ASSERT_TRUE(ConnectRight());
    std::string warning;
    ASSERT_TRUE(runtime->Pair(JoyConSide::Right, error, &warning)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(warning, "disk full");  // recorded before Pair returned
    const PairingConfig pairing = runtime->GetConfig().rightPairing;
    EXPECT_TRUE(pairing.paired);
    EXPECT_EQ(pairing.controllerAddress, RightController()->Config().address);
    EXPECT_EQ(pairing.hostAddress, kAdapter);
    EXPECT_EQ(pairing.deviceName, "Joy-Con 2 (R)");
    ASSERT_TRUE(RightController()->Bond().has_value());
    EXPECT_EQ(RightController()->Bond()->hostAddress, kAdapter);
    std::lock_guard lock(savedMutex);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], pairing);
}

TEST_F(SimulationTest, PairReportsFailureAndTimeout) {
    auto scenario = transport::testing::QuietScenario();
    scenario.controllers[1].answersPairing = false;
    // Here the caller's wait of 30 ms ends long before the pairing step can, so Pair gives up with
    // its own message.
    timing.timing.pairingStepTimeout = 300ms;
    runtimeTiming.pairWait = 30ms;
    Build(scenario);
    ASSERT_TRUE(ConnectRight());
    std::string error;
    EXPECT_FALSE(runtime->Pair(JoyConSide::Right, error));
    EXPECT_EQ(error, "Pairing timed out.");

    // The old runtime goes first, so that two of them never share the sink while the next one is
    // built.
    runtime.reset();
    // Now the step fails after 20 ms, well within the 5 s wait. Pair must return the reason from
    // the pairing itself and not its own timeout text.
    timing.timing.pairingStepTimeout = 20ms;
    runtimeTiming.pairWait = 5s;
    Build(scenario);
    ASSERT_TRUE(ConnectRight());
    EXPECT_FALSE(runtime->Pair(JoyConSide::Right, error));
    EXPECT_NE(error, "Pairing timed out.");
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(runtime->GetConfig().rightPairing.paired);
}

TEST_F(SimulationTest, PairOnConnectUnlessAlreadyBondedToThisAdapter) {
    struct Case {
        const char* name;
        bool pairOnConnect;
        bool bonded;            // the stored bond names this controller
        std::uint64_t bondHost;
        bool expectPairing;
    };
    // Pairing runs when it was asked for and the stored bond does not match both this controller
    // and this adapter. A bond to another adapter is of no use here, so it is replaced.
    const Case cases[] = {
        {"asked, no bond", true, false, 0, true},
        {"asked, bonded here", true, true, kAdapter, false},
        {"asked, bonded to another adapter", true, true, 0x111111111111, true},
        {"not asked", false, false, 0, false},
    };
    for (const auto& c : cases) {
        runtime.reset();
        Build();
        AppConfig config = BuiltinDefaultConfig();
        // Otherwise the stored bond alone could start a connection, and the case would no longer
        // test what Connect asked for.
        config.autoConnect = false;
        // Only the configuration knows this bond. The simulated controller is new in each case and
        // has none, so a bond found on it later proves that pairing ran.
        if (c.bonded) config.rightPairing = {true, RightController()->Config().address, c.bondHost, "old"};
        runtime->ApplyConfig(config);
        runtime->Connect(true);
        if (!c.pairOnConnect) runtime->Connect(false);  // the later request wins
        platform->AdvertiseNow();
        ASSERT_TRUE(WaitForConnected(JoyConSide::Right)) << c.name;
        // Without this, a missing bond could just mean that the pairing request was still waiting
        // in the queue.
        DrainTasks();
        EXPECT_EQ(RightController()->Bond().has_value(), c.expectPairing) << c.name;
    }
}

TEST_F(SimulationTest, BondedControllerReconnectsByItselfWhileAutoConnectIsOn) {
    Build();
    AppConfig config = BuiltinDefaultConfig();
    config.rightPairing = {true, RightController()->Config().address, kAdapter, "Joy-Con 2 (R)"};
    // Nobody calls Connect in this test: the stored pairing is what makes the runtime accept the
    // right controller. The left side has no pairing and so stays disconnected.
    runtime->ApplyConfig(config);  // auto-connect is on by default
    platform->AdvertiseNow();
    EXPECT_TRUE(WaitForConnected(JoyConSide::Right));
    EXPECT_EQ(runtime->Snapshot().left.status, SideStatus::Disconnected) << "nothing armed the left side";
}

}  // namespace
}  // namespace joycon::webgui
