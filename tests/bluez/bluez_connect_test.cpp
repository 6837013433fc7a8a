// Connections as the real bluetoothd makes them, through the backend and the manager: links it
// makes without a Connected signal, services resolved well after the Connect reply, connects held
// back while discovery runs, devices it connects on its own, its leaving and return, and stops in
// the middle of a connect.

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "fake_bluez.h"
#include "transport/controller_characteristics.h"
#include "transport/controller_manager.h"
#include "transport/platform/bluez/bluez_platform.h"
#include "transport/transport_test_support.h"

namespace joycon::testing {
namespace {

using namespace std::chrono_literals;
using transport::ControllerEventType;
using transport::JoyConSide;
using transport::platform::BleDevice;
using transport::platform::GattStatus;


nlohmann::json With(nlohmann::json device, const nlohmann::json& options) {
    device.update(options);
    return device;
}

// Opens the device once discovery has seen it, with discovery stopped again.
std::shared_ptr<BleDevice> Discovered(transport::platform::BlePlatform& platform, std::uint64_t address) {
    auto watcher = platform.CreateAdvertisementWatcher();
    watcher->Start([](const transport::platform::Advertisement&) {});
    EXPECT_TRUE(Eventually([&] { return platform.OpenDevice(address) != nullptr; }));
    watcher->Stop();
    return platform.OpenDevice(address);
}

std::vector<std::string> CharacteristicUuids(const transport::platform::ServicesResult& services) {
    std::vector<std::string> uuids;
    for (const auto& service : services.services) {
        for (const auto& characteristic : service->GetCharacteristics().characteristics) {
            uuids.push_back(characteristic->GetUuid().ToString());
        }
    }
    return uuids;
}

std::size_t CommandWrites(FakeBluez& fake) {
    std::size_t count = 0;
    for (const auto& write : fake.TakeWrites()) count += write.kind == "command";
    return count;
}

// A failing test ends the fake before the manager goes, so that its teardown does not wait out a
// connect the fake is still holding back.
struct EndFakeOnFailure {
    FakeBluez& fake;
    ~EndFakeOnFailure() {
        if (::testing::Test::HasFailure()) fake.StopDaemon();
    }
};

struct LinkCase {
    const char* name;
    nlohmann::json device;  // keys over the controller's
    bool byRadio;           // bluetoothd connects it before the backend asks for its services
};

TEST(BluezConnect, ServicesAreReadWholeOnceResolvedWhateverBluetoothdSignals) {
    const LinkCase cases[] = {
        {"no Connected signal", {{"signalConnected", false}}, false},
        {"services resolved late", {{"resolveDelayMs", 400}}, false},
        {"no Connected signal, services resolved late", {{"signalConnected", false}, {"resolveDelayMs", 400}}, false},
        {"connected by bluetoothd, services resolved late", {{"resolveDelayMs", 400}}, true},
        {"connected by bluetoothd without the signal", {{"signalConnected", false}, {"resolveDelayMs", 400}}, true},
        {"objects signalled after ServicesResolved", {{"objectsSignalledLate", true}, {"resolveDelayMs", 3000}}, false},
    };
    const std::vector<std::string> expected{"00002a00-0000-1000-8000-00805f9b34fb", transport::InputReportUuid().ToString(),
                                            transport::CommandUuid().ToString(), transport::CommandResponseUuid().ToString(),
                                            transport::CommandResponseSecondUuidA().ToString()};
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBluez fake(FakeConfig({With(FakeController(JoyConSide::Left, kLeftAddress), c.device)}));
        auto platform = Bluez();
        auto device = Discovered(*platform, kLeftAddress);
        ASSERT_TRUE(device);
        if (c.byRadio) fake.RadioConnect(kLeftAddress);

        const auto started = std::chrono::steady_clock::now();
        const auto services = device->GetGattServices();
        EXPECT_EQ(services.status, GattStatus::Success);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_EQ(CharacteristicUuids(services), expected);
        EXPECT_TRUE(fake.DeviceFlag(kLeftAddress, "ServicesResolved"));
        EXPECT_TRUE(device->IsConnected());
        const auto stats = fake.Stats();
        EXPECT_EQ(stats.at("disconnects") + stats.at("disconnects_while_connecting"), 0u);

        // The loss of a link whose making was never signalled is still seen.
        std::atomic<int> losses{0};
        device->SubscribeLinkChanged([&](BleDevice& sender) { losses += !sender.IsConnected(); });
        fake.DropLink(kLeftAddress);
        EXPECT_TRUE(Eventually([&] { return losses > 0; }));
        EXPECT_FALSE(device->IsConnected());
    }
}

TEST(BluezConnect, ManagerPausesDiscoveryWhileConnectingAndResumesIt) {
    // Discovery holds a connect back for ten seconds; the left controller shows up only after the
    // right one is connected, so it is found only if discovery runs again.
    FakeBluez fake(FakeConfig({FakeController(JoyConSide::Right, kRightAddress, 10),
                               With(FakeController(JoyConSide::Left, kLeftAddress, 10), {{"advertising", false}})}));
    transport::testing::EventLog log;
    transport::ControllerManager manager(Bluez(), FastTiming());
    EndFakeOnFailure guard{fake};
    manager.Start(log.Handler());
    manager.ArmConnect(true);

    log.WaitFor(ControllerEventType::Connected, JoyConSide::Right);
    fake.SetAdvertising(kLeftAddress, true);
    log.WaitFor(ControllerEventType::Connected, JoyConSide::Left);
    log.WaitFor(ControllerEventType::InputReport, JoyConSide::Left, 3);

    const auto stats = fake.Stats();
    EXPECT_EQ(stats.at("connects_completed"), 2u);
    EXPECT_EQ(stats.at("connects_completed_discovering"), 0u);
    EXPECT_EQ(stats.at("disconnects_while_connecting"), 0u);
    EXPECT_TRUE(Eventually([&] { return fake.Stats().at("discovery_sessions") == 1; })) << "discovery is not running again";
}

// A Connect that fails must not leave discovery paused: no other controller would ever be found
// until a restart. The right controller's first Connect fails (the transport tries again); the left
// one shows up only afterwards.
TEST(BluezConnect, DiscoveryResumesAfterAConnectThatFailed) {
    FakeBluez fake(FakeConfig({FakeController(JoyConSide::Right, kRightAddress),
                               With(FakeController(JoyConSide::Left, kLeftAddress), {{"advertising", false}})}));
    fake.FailNext(FakeBluez::DevicePath(kRightAddress), "Connect", "Failed", "le-connection-abort-by-local");
    transport::testing::EventLog log;
    transport::ControllerManager manager(Bluez(), FastTiming());
    EndFakeOnFailure guard{fake};
    manager.Start(log.Handler());
    manager.ArmConnect(true);

    log.WaitFor(ControllerEventType::Connected, JoyConSide::Right);
    EXPECT_GE(fake.Stats().at("connects"), 1u);
    EXPECT_TRUE(Eventually([&] { return fake.Stats().at("discovery_sessions") == 1; })) << "discovery is not running again";
    fake.SetAdvertising(kLeftAddress, true);
    log.WaitFor(ControllerEventType::Connected, JoyConSide::Left);
}

TEST(BluezConnect, ConnectTakingLongerThanTenSecondsIsWaitedForNotCancelled) {
    // Another program keeps discovery running, so pausing ours does not help: the kernel makes the
    // link at its next scan-cycle boundary, as it did after 10.0 to 10.3 s on real hardware.
    FakeBluez fake(FakeConfig({With(FakeController(JoyConSide::Left, kLeftAddress), {{"discoveryHoldMs", 11000}})}));
    auto platform = Bluez();
    auto device = Discovered(*platform, kLeftAddress);
    ASSERT_TRUE(device);
    fake.StartOtherDiscovery();

    EXPECT_EQ(device->GetGattServices().status, GattStatus::Success);
    const auto stats = fake.Stats();
    EXPECT_EQ(stats.at("connects"), 1u);
    EXPECT_EQ(stats.at("disconnects_while_connecting"), 0u);
    fake.StopOtherDiscovery();
}

TEST(BluezConnect, ManagerTakesTheBondedControllerBluetoothdConnectsOnItsOwn) {
    const std::pair<const char*, bool> whens[] = {{"while the manager runs", false}, {"before it started", true}};
    for (const auto& [name, before] : whens) {
        SCOPED_TRACE(name);
        // Connected by bluetoothd, it never advertises to us; its services appear over half a second.
        FakeBluez fake(FakeConfig({With(FakeController(JoyConSide::Right, kRightAddress, 10),
                                        {{"known", true}, {"paired", true}, {"advertising", false}, {"resolveDelayMs", 500}})}));
        fake.AnswerCommands(kRightAddress, JoyConSide::Right);
        if (before) {
            fake.RadioConnect(kRightAddress);
            ASSERT_TRUE(Eventually([&] { return fake.DeviceFlag(kRightAddress, "ServicesResolved"); }));
        }
        transport::testing::EventLog log;
        transport::ControllerManager manager(Bluez(), FastTiming());
        EndFakeOnFailure guard{fake};
        manager.Start(log.Handler());
        manager.SetAutoConnectAddress(JoyConSide::Right, kRightAddress);
        if (!before) fake.RadioConnect(kRightAddress);

        const auto connected = log.WaitFor(ControllerEventType::Connected, JoyConSide::Right);
        EXPECT_EQ(connected.address, kRightAddress);
        log.WaitFor(ControllerEventType::InputReport, JoyConSide::Right, 3);
        EXPECT_GE(CommandWrites(fake), 4u) << "the post-connect frames need the services read whole";
        EXPECT_EQ(log.Count(ControllerEventType::Error, JoyConSide::Right), 0u);
    }
}

TEST(BluezConnect, BondedControllerComesBackAfterBluetoothdReturns) {
    const std::pair<const char*, bool> ways[] = {{"it advertises again", false}, {"bluetoothd connects it", true}};
    for (const auto& [name, byRadio] : ways) {
        SCOPED_TRACE(name);
        const nlohmann::json controller = FakeController(JoyConSide::Right, kRightAddress, 10);
        FakeBluez fake(FakeConfig({controller}));
        fake.AnswerCommands(kRightAddress, JoyConSide::Right);
        transport::testing::EventLog log;
        transport::ControllerManager manager(Bluez(), FastTiming());
        EndFakeOnFailure guard{fake};
        manager.Start(log.Handler());
        manager.SetAutoConnectAddress(JoyConSide::Right, kRightAddress);
        log.WaitFor(ControllerEventType::Connected, JoyConSide::Right);

        fake.StopDaemon();
        log.WaitFor(ControllerEventType::Disconnected, JoyConSide::Right);
        // Back with the bond and the services in its store.
        fake.StartDaemon(FakeConfig({With(controller, {{"known", true}, {"cachedGatt", true}, {"paired", true},
                                                       {"advertising", !byRadio}})}));
        if (byRadio) fake.RadioConnect(kRightAddress);
        log.WaitFor(ControllerEventType::Connected, JoyConSide::Right, 1);
        const std::size_t reports = log.Count(ControllerEventType::InputReport, JoyConSide::Right);
        EXPECT_TRUE(Eventually([&] { return log.Count(ControllerEventType::InputReport, JoyConSide::Right) > reports + 3; }));
    }
}

TEST(BluezConnect, StopCutsAConnectInProgressShort) {
    struct Hang {
        const char* name;
        nlohmann::json device;
        const char* reached;  // the fake's count that shows the backend is waiting
    };
    const Hang hangs[] = {
        {"Connect never answers", {{"connectHangs", true}}, "connects"},
        {"services never resolved", {{"resolveDelayMs", -1}}, "connects_completed"},
    };
    for (const Hang& hang : hangs) {
        SCOPED_TRACE(hang.name);
        FakeBluez fake(FakeConfig({With(FakeController(JoyConSide::Right, kRightAddress), hang.device)}));
        fake.Configure(kRightAddress, {{"discoveryHoldMs", 0}});  // only the stop is under test
        transport::testing::EventLog log;
        transport::ControllerManager manager(Bluez(), FastTiming());
        manager.Start(log.Handler());
        manager.ArmConnect(true);
        ASSERT_TRUE(Eventually([&] { return fake.Stats().at(hang.reached) >= 1; }));

        auto stopped = std::async(std::launch::async, [&] { manager.Stop(); });
        if (stopped.wait_for(5s) != std::future_status::ready) {
            ADD_FAILURE() << "Stop still waits after 5 s";
            fake.StopDaemon();  // ends the backend's wait, so that the test ends
        }
        stopped.wait();
    }
}

}  // namespace
}  // namespace joycon::testing
