// The manager on simulated controllers: discovery, arming, duplicates, failures and retries,
// link loss, pairing, and restarting.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "transport/address_text.h"
#include "transport/command_frame.h"
#include "transport/controller_manager.h"
#include "transport/platform/null/null_ble_platform.h"
#include "transport/platform/sim/sim_platform.h"
#include "platform_under_test.h"
#include "transport_test_support.h"

namespace joycon::transport {
namespace {

using namespace std::chrono_literals;
using sim::SimControllerConfig;
using testing::EventLog;
using testing::QuietScenario;
using testing::RecordedTiming;
using Type = ControllerEventType;

// Runs a ControllerManager against simulated controllers: tests send advertisements and inject
// faults, then check the events the manager raises into an EventLog. The fixture's tests share the
// manager that SetUp builds, while the others build their own platform and manager. Events arrive
// from the manager's threads, so tests block in WaitFor, whose last argument is the number of
// earlier matching events to skip. ExpectIdle flushes the queues ahead of checks that something
// did not happen. A log must outlive the manager that feeds it, so it is either declared before
// the manager or the manager is stopped first.
constexpr std::uint64_t kLeft1 = 0x98B6E9112201;
constexpr std::uint64_t kLeft2 = 0x98B6E9112203;
constexpr std::uint64_t kRight = 0x98B6E9112202;
constexpr JoyConSide L = JoyConSide::Left;
constexpr JoyConSide R = JoyConSide::Right;

class ManagerTest : public ::testing::Test {
protected:
    // Can be called again inside a test to replace the manager from SetUp. The log and the
    // recorded timing are kept, so events of the earlier manager still count and later waits have
    // to skip them.
    void Build(std::vector<SimControllerConfig> controllers, bool adapter = true) {
        auto scenario = QuietScenario(std::move(controllers));
        if (!adapter) scenario.adapter.reset();
        platform_ = sim::MakeSimPlatform(scenario);
        underTest_ = testing::UnderTest(platform_);
        manager_ = std::make_unique<ControllerManager>(underTest_, recorded_.timing);
        manager_->Start(log_.Handler());
    }
    // Two left controllers and one right one let a test offer a second controller for a side that
    // is already taken.
    void SetUp() override {
        Build({sim::DefaultSimController(L, kLeft1), sim::DefaultSimController(R, kRight),
               sim::DefaultSimController(L, kLeft2)});
    }
    // Returns once the manager has the advertisement.
    void Advertise(std::uint64_t address) {
        // Works just for addresses in the current scenario, since the result of FindController is
        // dereferenced. A stranger's advertisement has to go through the other overload.
        Advertise(sim::SimPlatform::AdvertisementOf(platform_->FindController(address)->Config()));
    }
    void Advertise(const platform::Advertisement& advertisement) {
        platform_->Advertise(advertisement);
        // Without this wait, ExpectIdle could queue its request ahead of the work this
        // advertisement causes and would then prove nothing.
        testing::Settle(*underTest_);
    }
    std::shared_ptr<sim::SimController> Controller(std::uint64_t address) { return platform_->FindController(address); }

    // Tasks run in order, so the answer to a pairing request on an idle side proves that nothing
    // was queued for that side before it.
    void ExpectIdle(JoyConSide side) {
        // Counted before the request so that an older failure cannot satisfy the wait: with one
        // failure already logged, WaitFor skips it and returns the second. The side must have no
        // connection, because on a connected side the request starts a real pairing.
        const std::size_t earlier = log_.Count(Type::PairingFailed, side);
        manager_->RequestPair(side);
        EXPECT_EQ(log_.WaitFor(Type::PairingFailed, side, earlier).message, "Controller is not connected.");
    }
    std::size_t Count(Type type, JoyConSide side) { return log_.Count(type, side); }

    RecordedTiming recorded_;
    // Declared before the manager because members are destroyed in reverse order: the manager goes
    // first, while the log its handler writes to still exists.
    EventLog log_;
    std::shared_ptr<sim::SimPlatform> platform_;
    // The manager is handed this interface, while platform_ stays at hand to drive the same
    // simulation with faults and advertisements.
    std::shared_ptr<platform::BlePlatform> underTest_;
    std::unique_ptr<ControllerManager> manager_;
};

TEST_F(ManagerTest, ArmedSidesConnectStreamAndSetUpTheirControllers) {
    manager_->ArmConnect(true);
    Advertise(kLeft1);
    Advertise(kRight);
    const ControllerEvent left = log_.WaitFor(Type::Connected, L);
    EXPECT_EQ(left.deviceName, "Joy-Con 2 (L)");
    EXPECT_EQ(left.address, kLeft1);
    EXPECT_EQ(left.controllerType, ControllerType::JoyConLeft);
    const ControllerEvent right = log_.WaitFor(Type::Connected, R);
    EXPECT_EQ(right.controllerType, ControllerType::JoyConRight);

    const ControllerEvent report = log_.WaitFor(Type::InputReport, R);
    EXPECT_EQ(report.bytes.size(), 64u);
    EXPECT_GT(report.receivedTickMs, 0u);
    log_.WaitFor(Type::InputReport, L);

    EXPECT_EQ(Controller(kLeft1)->ThroughputRequests(), 1);
    // The third command frame differs by side in its first payload byte, 0x08 for left and 0x02
    // for right. If fewer than three frames were written, at() throws and the test fails.
    EXPECT_EQ(ParseCommandFrame(Controller(kLeft1)->CommandFrames().at(2))->payload.at(0), 0x08);
    EXPECT_EQ(ParseCommandFrame(Controller(kRight)->CommandFrames().at(2))->payload.at(0), 0x02);
}

TEST_F(ManagerTest, UnarmedControllersAreIgnored) {
    Advertise(kLeft1);
    // Has to come before the count, which would otherwise be zero simply because a connect was
    // still under way.
    ExpectIdle(L);
    EXPECT_EQ(Count(Type::Connected, L), 0u);
}

// A duplicate is dropped when its address equals the one reported last, not when it was reported
// at some earlier time. The sequence kLeft2, kLeft2, 0xAA, kLeft2 therefore gives three events:
// the second is dropped, and the fourth counts again because 0xAA came in between.
TEST_F(ManagerTest, ArmingIsOneShotPerSideAndDuplicatesAreReportedOncePerAddress) {
    manager_->ArmConnect(true);
    Advertise(kLeft1);
    log_.WaitFor(Type::Connected, L);

    Advertise(kLeft2);
    Advertise(kLeft2);
    // This address belongs to no simulated controller. That does not matter here, since a
    // duplicate is reported from its advertisement without being opened.
    const auto other = sim::SimPlatform::AdvertisementOf(sim::DefaultSimController(L, 0x0000000000AA));
    Advertise(other);
    Advertise(kLeft2);
    Advertise(kLeft1);  // the connected controller itself is no duplicate
    ExpectIdle(R);      // flushes the event queue behind the duplicates
    std::vector<std::string> duplicates;
    for (const auto& e : log_.NonInput())
        if (e.type == Type::DuplicateSameSide) duplicates.push_back(e.message);
    // Messages hold the address as six bytes, highest first and padded with zeros, so 0xAA becomes
    // 00:00:00:00:00:AA.
    EXPECT_EQ(duplicates, (std::vector<std::string>{"98:B6:E9:11:22:03", "00:00:00:00:00:AA", "98:B6:E9:11:22:03"}));

    manager_->Disconnect(L);
    log_.WaitFor(Type::Disconnected, L);
    Advertise(kLeft2);  // the left permission was used up
    // Had kLeft2 connected, this request would not fail with the text for an unconnected side.
    ExpectIdle(L);

    Advertise(kRight);  // the right one is still armed
    log_.WaitFor(Type::Connected, R);

    manager_->SetAutoConnectAddress(L, kLeft2);
    Advertise(kLeft2);
    EXPECT_EQ(log_.WaitFor(Type::Connected, L, 1).address, kLeft2);
}

// Unlike arming, the address is not used up by a connection: the same controller connects a second
// time after its link drops. kLeft1 is advertised first to show that another controller of that
// side is passed over.
TEST_F(ManagerTest, AutoConnectAddressReconnectsWithoutArming) {
    manager_->SetAutoConnectAddress(L, kLeft2);
    Advertise(kLeft1);
    Advertise(kLeft2);
    EXPECT_EQ(log_.WaitFor(Type::Connected, L).address, kLeft2);
    Controller(kLeft2)->DropLink();
    // The side must be free before the next advertisement, since one from a controller that still
    // counts as connected is ignored.
    log_.WaitFor(Type::Disconnected, L);
    Advertise(kLeft2);
    log_.WaitFor(Type::Connected, L, 1);
    EXPECT_EQ(Count(Type::Connected, L), 2u);
}

TEST_F(ManagerTest, FailedConnectionIsRetriedOnTheNextAdvertisementOnly) {
    manager_->ArmConnect(true);
    // Six failures exhaust a whole connection attempt: one first try and five repeats, with a 300
    // ms pause before each repeat, hence five recorded pauses. The seventh discovery, made for the
    // next advertisement, succeeds.
    Controller(kLeft1)->FailServiceDiscovery(6);
    Advertise(kLeft1);
    EXPECT_EQ(log_.WaitFor(Type::Error, L).message, "Failed to enumerate GATT services.");
    EXPECT_EQ(recorded_.Pauses(), (std::vector<long>{300, 300, 300, 300, 300}));
    ExpectIdle(L);  // no retry of its own

    Advertise(kLeft1);
    // No second ArmConnect is needed, so a failed connection does not use up the side's
    // permission.
    log_.WaitFor(Type::Connected, L);
}

TEST(ManagerFailures, EveryConnectFailureBecomesAnErrorEventWithItsText) {
    struct Case {
        const char* what;
        // Changes the configuration before the platform is built from it, whereas fault acts on
        // the finished controller.
        std::function<void(SimControllerConfig&)> configure;
        std::function<void(sim::SimController&)> fault;
        ::testing::Matcher<std::string> message;
    };
    const Case cases[] = {
        {"no input characteristic", [](auto& c) { c.hasInputCharacteristic = false; }, [](auto&) {},
         "Input report characteristic was not found."},
        {"notifications refused", [](auto& c) { c.refuseNotify = true; }, [](auto&) {}, "Failed to start input stream."},
        {"platform error", [](auto&) {}, [](auto& c) { c.FailCommandWrites(-1, "The device is not reachable."); },
         testing::PlatformFailureText("The device is not reachable.", -1)},
    };
    for (const auto& c : cases) {
        auto config = sim::DefaultSimController(L, kLeft1);
        c.configure(config);
        auto platform = sim::MakeSimPlatform(QuietScenario({config}));
        c.fault(*platform->FindController(kLeft1));
        EventLog log;
        RecordedTiming recorded;
        ControllerManager manager(testing::UnderTest(platform), recorded.timing);
        manager.Start(log.Handler());
        manager.ArmConnect(true);
        platform->AdvertiseNow();
        EXPECT_THAT(log.WaitFor(Type::Error, L).message, c.message) << c.what;
        // Stop joins the manager's threads, so the handle count is read after the failed
        // connection has been cleaned up and not while that may still be going on.
        manager.Stop();
        EXPECT_EQ(platform->FindController(kLeft1)->OpenHandles(), 0) << c.what;
    }

    // An advertiser the platform cannot open.
    auto platform = sim::MakeSimPlatform(QuietScenario({}));
    EventLog log;
    ControllerManager manager(testing::UnderTest(platform), RecordedTiming().timing);
    manager.Start(log.Handler());
    manager.ArmConnect(true);
    // The scenario has no controllers, so opening this address fails. The error still names the
    // right side, which can come only from the advertisement.
    platform->Advertise(sim::SimPlatform::AdvertisementOf(sim::DefaultSimController(R, 0x010203040506)));
    EXPECT_EQ(log.WaitFor(Type::Error, R).message, "Failed to open Bluetooth LE device.");
}

TEST_F(ManagerTest, LinkLossAndDisconnectEachRaiseOneDisconnected) {
    manager_->ArmConnect(true);
    Advertise(kLeft1);
    Advertise(kRight);
    log_.WaitFor(Type::Connected, L);
    log_.WaitFor(Type::Connected, R);

    Controller(kLeft1)->DropLink();
    log_.WaitFor(Type::Disconnected, L);
    manager_->Disconnect(R);
    log_.WaitFor(Type::Disconnected, R);
    // The flush that follows makes the count of one final: a second Disconnected event would have
    // been queued ahead of its answer.
    manager_->Disconnect(R);  // idle now: nothing more
    ExpectIdle(R);
    EXPECT_EQ(Count(Type::Disconnected, L), 1u);
    EXPECT_EQ(Count(Type::Disconnected, R), 1u);
    EXPECT_EQ(Controller(kRight)->HandlerCount(CharacteristicRole::InputReport), 0u);
    EXPECT_EQ(Controller(kLeft1)->OpenHandles(), 0);
}

// The loss is reported while a requested disconnect is closing the first connection, after the
// next controller has claimed the side: it is queued behind that controller's connect.
TEST_F(ManagerTest, LateLinkLossOfARemovedConnectionLeavesItsSuccessorStreaming) {
    manager_->ArmConnect(true);
    Advertise(kLeft1);
    log_.WaitFor(Type::Connected, L);
    // The first connection used up the left permission, so the side is armed again for the
    // successor while it is still occupied.
    manager_->ArmConnect(true);
    // The hook runs in the middle of the requested disconnect, when the manager removes its report
    // handler. That is the moment at which a successor can claim the side and a late loss of the
    // old link can still arrive.
    Controller(kLeft1)->OnNextUnsubscribe(CharacteristicRole::InputReport, [this] {
        Advertise(kLeft2);
        Controller(kLeft1)->DropLinkNow();
    });
    manager_->Disconnect(L);
    EXPECT_EQ(log_.WaitFor(Type::Connected, L, 1).address, kLeft2);
    ExpectIdle(R);  // the stale loss was queued before this request
    // The one event belongs to the requested disconnect. A second would mean that the stale loss
    // had been charged to the successor.
    EXPECT_EQ(Count(Type::Disconnected, L), 1u);
    EXPECT_EQ(Controller(kLeft2)->HandlerCount(CharacteristicRole::InputReport), 1u);
    // Passing the current count as the number to skip demands a report that arrives from now on;
    // those already logged would prove nothing about the present stream.
    log_.WaitFor(Type::InputReport, L, Count(Type::InputReport, L));  // one more report arrives
}

TEST(ManagerScenario, DisconnectAfterFromTheScenarioDropsTheLink) {
    auto config = sim::DefaultSimController(R, kRight);
    config.disconnectAfter = 20ms;
    auto platform = sim::MakeSimPlatform(QuietScenario({config}));
    EventLog log;
    ControllerManager manager(testing::UnderTest(platform), RecordedTiming().timing);
    manager.Start(log.Handler());
    manager.ArmConnect(true);
    platform->AdvertiseNow();
    log.WaitFor(Type::Connected, R);
    log.WaitFor(Type::Disconnected, R);
}

TEST_F(ManagerTest, PairingOutcomes) {
    manager_->ArmConnect(true);
    Advertise(kLeft1);
    log_.WaitFor(Type::Connected, L);
    manager_->RequestPair(L);
    const ControllerEvent paired = log_.WaitFor(Type::Paired, L);
    // The same value as the local adapter address checked below: the manager pairs the controller
    // to the adapter it runs on.
    EXPECT_EQ(paired.pairing.hostAddress, 0x0A1B2C3D4E5Fu);
    EXPECT_EQ(paired.pairing.controllerAddress, kLeft1);
    EXPECT_TRUE(paired.pairing.keyConfirmed);
    EXPECT_EQ(manager_->LocalAdapterAddress(), 0x0A1B2C3D4E5Fu);
}

TEST_F(ManagerTest, PairingFailuresCarryTheirTexts) {
    auto silent = sim::DefaultSimController(L, kLeft1);
    silent.answersPairing = false;
    std::size_t earlier = 0;  // connections and failures of the first half
    // Runs just where the platform under test can connect without an adapter, as pairing can be
    // requested only after a connection.
    if (testing::kLinksWithoutAdapter) {
        Build({silent}, false);
        manager_->ArmConnect(true);
        Advertise(kLeft1);
        log_.WaitFor(Type::Connected, L);
        EXPECT_FALSE(manager_->LocalAdapterAddress());
        manager_->RequestPair(L);
        // The controller would not answer either, so this text rather than a timeout shows that
        // the adapter is checked before a response is awaited.
        EXPECT_EQ(log_.WaitFor(Type::PairingFailed, L).message, "No local Bluetooth adapter is available.");
        // The first half logged one Connected and one PairingFailed event for the left side, so
        // the same number serves both waits below.
        earlier = 1;
    }

    Build({silent}, true);
    manager_->ArmConnect(true);
    Advertise(kLeft1);
    log_.WaitFor(Type::Connected, L, earlier);
    manager_->RequestPair(L);
    EXPECT_EQ(log_.WaitFor(Type::PairingFailed, L, earlier).message,
              "Pairing step 0x15/0x01 (exchange addresses) timed out.");
}

TEST_F(ManagerTest, StartTwiceKeepsTheFirstSubscriber) {
    EventLog second;
    manager_->Start(second.Handler());
    // Pairing an idle side is the quickest way to raise an event. It reaches log_, which shows
    // that the second Start was ignored while the manager was running.
    manager_->RequestPair(R);
    log_.WaitFor(Type::PairingFailed, R);
    EXPECT_EQ(second.Size(), 0u);
}

TEST_F(ManagerTest, RestartsCleanAfterStop) {
    manager_->Stop();
    EventLog fresh;
    // After Stop a new handler is accepted, and the sides are armed anew for this run.
    manager_->Start(fresh.Handler());
    manager_->ArmConnect(true);
    Advertise(kRight);
    fresh.WaitFor(Type::Connected, R);
    manager_->Stop();  // before the log it feeds goes away
}

// The product path: controllers advertise on their own and stream once connected.
TEST(ManagerScenario, AdvertisingControllersConnectWhenArmed) {
    auto scenario = sim::DefaultSimScenario();
    scenario.advertiseInterval = 5ms;
    EventLog log;
    ControllerManager manager(testing::UnderTest(sim::MakeSimPlatform(scenario)), RecordedTiming().timing);
    manager.Start(log.Handler());
    manager.ArmConnect(true);
    log.WaitFor(Type::Connected, L);
    log.WaitFor(Type::Connected, R);
    // Skipping two waits for the third report of each side, which shows a continuing stream and
    // not just a first report.
    log.WaitFor(Type::InputReport, L, 2);
    log.WaitFor(Type::InputReport, R, 2);
}

TEST(ManagerNullPlatform, NothingAdvertisesAndThereIsNoAdapter) {
    EventLog log;
    ControllerManager manager(std::make_shared<platform::NullBlePlatform>());
    manager.Start(log.Handler());
    manager.ArmConnect(true);
    EXPECT_FALSE(manager.LocalAdapterAddress());
    // Requests are still answered when the platform offers nothing, so the manager's threads do
    // not depend on a controller or an adapter.
    manager.RequestPair(L);
    EXPECT_EQ(log.WaitFor(Type::PairingFailed, L).message, "Controller is not connected.");
}

}  // namespace
}  // namespace joycon::transport
