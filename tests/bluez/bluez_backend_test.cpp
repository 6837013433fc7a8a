// The BlueZ backend against fake_bluetoothd on a private bus: backend choice, discovery, devices,
// GATT and teardown, seen through the platform seam only.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "fake_bluez.h"
#include "transport/address_text.h"
#include "transport/controller_characteristics.h"
#include "transport/platform/bluez/bluez_platform.h"

namespace joycon::testing {
namespace {

using namespace std::chrono_literals;
using transport::JoyConSide;
using transport::platform::Advertisement;
using transport::platform::BleCharacteristic;
using transport::platform::BleDevice;
using transport::platform::ClientConfiguration;
using transport::platform::GattStatus;

// Advertisements seen by a watcher, by address.
class AdvertisementLog {
public:
    // The handler keeps a pointer to this log, so the watcher has to be stopped before the log
    // goes out of scope.
    transport::platform::AdvertisementHandler Handler() {
        return [this](const Advertisement& advertisement) {
            std::lock_guard lock(mutex_);
            seen_.push_back(advertisement);
        };
    }
    std::size_t Count(std::uint64_t address) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& a : seen_) n += a.address == address;
        return n;
    }
    std::size_t Total() const {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }
    // Returns a copy, which stays valid after the lock is released even when a later push_back
    // moves the stored elements.
    std::optional<Advertisement> First(std::uint64_t address) const {
        std::lock_guard lock(mutex_);
        for (const auto& a : seen_) {
            if (a.address == address) return a;
        }
        return std::nullopt;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Advertisement> seen_;
};

// Returns the first characteristic with this UUID, or null. GetGattServices connects a device that
// is not connected yet, so calling this also brings up the link.
std::shared_ptr<BleCharacteristic> Find(BleDevice& device, const transport::platform::Uuid& uuid) {
    auto services = device.GetGattServices();
    for (auto& service : services.services) {
        for (auto& characteristic : service->GetCharacteristics().characteristics) {
            if (characteristic->GetUuid() == uuid) return characteristic;
        }
    }
    return nullptr;
}

// Opens the device once discovery has seen it.
std::shared_ptr<BleDevice> Discovered(transport::platform::BlePlatform& platform, std::uint64_t address) {
    auto watcher = platform.CreateAdvertisementWatcher();
    AdvertisementLog log;
    watcher->Start(log.Handler());
    // EXPECT instead of ASSERT because gtest's ASSERT macros need a function returning void. On a
    // timeout the failure is recorded and OpenDevice is still tried.
    EXPECT_TRUE(Eventually([&] { return log.Count(address) > 0; }));
    watcher->Stop();
    // OpenDevice gives null for an address that discovery has not seen, hence the watcher first.
    // The device can still be opened after the watcher has stopped.
    return platform.OpenDevice(address);
}

struct ChoiceCase {
    const char* name;
    nlohmann::json adapter;  // null: no fake_bluetoothd on the bus
    bool denyAccess;
    std::string adapterOption;
    bool usable;
    const char* expected;  // in the description, and in the reason when not usable
};

// BlueZ is chosen whatever the system lacks at start-up; the reason says what it waits for.
TEST(BluezChoice, NamesTheAdapterOrWhatItWaitsFor) {
    // The working adapter that the other cases vary. A powered-off adapter still counts as usable:
    // its reason is empty and only the description mentions the power state.
    const nlohmann::json on = {{"name", "hci0"}, {"address", "0A:1B:2C:3D:4E:5F"}, {"powered", true}};
    const ChoiceCase cases[] = {
        {"usable", on, false, "", true, "BlueZ, adapter hci0 (0A:1B:2C:3D:4E:5F)"},
        {"powered off", {{"name", "hci0"}, {"address", "0A:1B:2C:3D:4E:5F"}, {"powered", false}}, false, "", true,
         "BlueZ, adapter hci0 (0A:1B:2C:3D:4E:5F) (powered off)"},
        {"not running", nullptr, false, "", false, "bluetoothd is not running"},
        {"no adapter", {{"present", false}}, false, "", false, "BlueZ is running but there is no Bluetooth adapter"},
        {"access denied", on, true, "", false, "add your user to the \"bluetooth\" group"},
        {"rfkill", {{"name", "hci0"}, {"address", "0A:1B:2C:3D:4E:5F"}, {"blocked", true}}, false, "", false,
         "the Bluetooth adapter hci0 is blocked by rfkill"},
        {"adapter option", on, false, "hci1", false, "there is no Bluetooth adapter hci1 (adapters: hci0)"},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json config = nullptr;
        if (!c.adapter.is_null()) {
            // Starts from a configuration without controllers and replaces just the adapter and
            // access settings. With a null adapter the configuration stays null and no daemon
            // appears on the bus.
            config = FakeConfig({});
            config["adapter"] = c.adapter;
            config["denyAccess"] = c.denyAccess;
        }
        FakeBluez fake(config);
        const auto choice = transport::bluez::ChooseBluetooth(c.adapterOption);
        EXPECT_EQ(choice.backend, "bluez");
        // The reason handed out with the choice has to be the one the platform itself gives, and
        // it is empty exactly when the adapter is usable.
        EXPECT_EQ(choice.reason, choice.platform->UnavailableReason());
        EXPECT_EQ(choice.reason.empty(), c.usable) << choice.reason;
        if (!c.usable) {
            EXPECT_NE(choice.reason.find(c.expected), std::string::npos) << choice.reason;
        }
        const std::string text = choice.platform->Description();
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        // A blocked adapter cannot be used but is present, so its address is still known. In the
        // "adapter option" case hci0 exists, yet no address is expected because hci1 was asked
        // for.
        const bool hasAdapter = c.usable || std::string(c.name) == "rfkill";
        EXPECT_EQ(choice.platform->LocalAdapterAddress().has_value(), hasAdapter);
    }
}

TEST(BluezChoice, NoSystemBus) {
    const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = previous ? previous : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/joycon-test-bus", 1);
    const auto choice = transport::bluez::ChooseBluetooth("");
    // Restored before the expectations so that later tests find the bus address they had. A
    // variable that was not set is removed again instead of being left as an empty string.
    previous ? ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1) : ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_EQ(choice.backend, "bluez");
    // rfind with position 0 tests for a prefix; the detail after it may vary.
    EXPECT_EQ(choice.reason.rfind("the system D-Bus cannot be reached", 0), 0u) << choice.reason;
}

TEST(BluezDiscovery, DeliversEveryAdvertisementWithItsDataUntilStopped) {
    FakeBluez fake(FakeConfig({FakeController(JoyConSide::Left, kLeftAddress),
                               FakeController(JoyConSide::Right, kRightAddress)}));
    auto platform = Bluez();
    auto watcher = platform->CreateAdvertisementWatcher();
    AdvertisementLog log;
    watcher->Start(log.Handler());

    // BlueZ may otherwise hold back repeated advertisements with unchanged data, which the repeat
    // counts below depend on.
    EXPECT_EQ(fake.DiscoveryFilter(), (nlohmann::json{{"DuplicateData", true}, {"Transport", "le"}}));
    // Repeats keep coming: a connect request made after the first sighting still finds it.
    ASSERT_TRUE(Eventually([&] { return log.Count(kLeftAddress) >= 3 && log.Count(kRightAddress) >= 3; }));
    const auto left = log.First(kLeftAddress);
    // ASSERT guards the index access that follows. The optional itself holds a value, as the wait
    // above saw this address at least three times.
    ASSERT_EQ(left->manufacturerData.size(), 1u);
    EXPECT_EQ(left->manufacturerData[0].companyId, 0x0553);
    EXPECT_EQ(left->manufacturerData[0].data,
              (std::vector<std::uint8_t>{0x01, 0x00, 0x03, 0x7E, 0x01, 0x67, 0x20, 0x00, 0x00}));

    watcher->Stop();
    // Taken after Stop has returned, so a delivery that arrives later shows up as a difference in
    // the total.
    const std::size_t seen = log.Total();
    std::this_thread::sleep_for(200ms);  // several advertising intervals of the fake
    EXPECT_EQ(log.Total(), seen);
    const auto stats = fake.Stats();
    // No session left open and exactly one stop: the watcher ended discovery itself, once, while
    // the platform was still alive.
    EXPECT_EQ(stats.at("discovery_sessions"), 0u);
    EXPECT_EQ(stats.at("discovery_stops"), 1u);
}

TEST(BluezDiscovery, IgnoresDevicesAnnouncedByAnyoneButBluetoothd) {
    FakeBluez fake(FakeConfig({FakeController(JoyConSide::Left, kLeftAddress)}));
    auto platform = Bluez();
    auto watcher = platform->CreateAdvertisementWatcher();
    AdvertisementLog log;
    watcher->Start(log.Handler());
    ASSERT_TRUE(Eventually([&] { return log.Count(kLeftAddress) > 0; }));
    constexpr std::uint64_t kSpoofed = 0x112233445566ULL;
    fake.SpoofDevice(kSpoofed);
    // Read after the spoof, so the wait below needs at least three more genuine advertisements
    // that came later. By then the spoofed one would have been delivered, and its absence is not
    // just a matter of timing.
    const std::size_t before = log.Count(kLeftAddress);
    ASSERT_TRUE(Eventually([&] { return log.Count(kLeftAddress) > before + 2; }));  // later than the spoof
    EXPECT_EQ(log.Count(kSpoofed), 0u);
    // The spoofed device must not have entered the backend's own list of devices either, where
    // OpenDevice would find it.
    EXPECT_EQ(platform->OpenDevice(kSpoofed), nullptr);
    watcher->Stop();
}

TEST(BluezDiscovery, ResumesAfterPowerCycleAndBluetoothdRestart) {
    const nlohmann::json config = FakeConfig({FakeController(JoyConSide::Left, kLeftAddress)});
    FakeBluez fake(config);
    auto platform = Bluez();
    auto watcher = platform->CreateAdvertisementWatcher();
    AdvertisementLog log;
    watcher->Start(log.Handler());
    ASSERT_TRUE(Eventually([&] { return log.Count(kLeftAddress) > 0; }));

    fake.SetPowered(false);
    fake.SetPowered(true);
    // Read once the power is back, so that sightings from before the power cycle cannot satisfy
    // the wait.
    std::size_t before = log.Count(kLeftAddress);
    EXPECT_TRUE(Eventually([&] { return log.Count(kLeftAddress) > before + 2; })) << "after power off and on";
    // Discovery has to be resumed with the same filter, not merely started again; without it the
    // repeats could stop.
    EXPECT_EQ(fake.DiscoveryFilter()["DuplicateData"], true);

    fake.StopDaemon();
    // Checked without waiting: once the daemon is gone, the address has to be gone as well.
    EXPECT_FALSE(platform->LocalAdapterAddress().has_value());
    fake.StartDaemon(config);
    before = log.Count(kLeftAddress);
    EXPECT_TRUE(Eventually([&] { return log.Count(kLeftAddress) > before + 2; })) << "after bluetoothd restart";
    // The same platform and watcher objects recover here; neither is created anew after the
    // restart.
    EXPECT_EQ(platform->LocalAdapterAddress(), kFakeAdapter);
    watcher->Stop();
}

TEST(BluezDevice, ConnectFailureIsUnreachableAndTheRetryConnects) {
    FakeBluez fake(FakeConfig({FakeController(JoyConSide::Left, kLeftAddress)}));
    auto platform = Bluez();
    // The right controller is not part of this fake's configuration, so there is nothing to open.
    EXPECT_EQ(platform->OpenDevice(kRightAddress), nullptr);
    auto device = Discovered(*platform, kLeftAddress);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->Name(), "Joy-Con 2 (L)");
    EXPECT_EQ(device->Address(), kLeftAddress);
    EXPECT_FALSE(device->IsConnected());

    // Refuses one Connect call only. The first GetGattServices therefore fails while connecting,
    // and the second one connects with no further preparation.
    fake.FailNext(FakeBluez::DevicePath(kLeftAddress), "Connect", "Failed", "le-connection-abort-by-local");
    EXPECT_EQ(device->GetGattServices().status, GattStatus::Unreachable);
    EXPECT_FALSE(device->IsConnected());

    const auto services = device->GetGattServices();
    EXPECT_EQ(services.status, GattStatus::Success);
    EXPECT_TRUE(device->IsConnected());
    // ASSERT because the second service is indexed below.
    ASSERT_EQ(services.services.size(), 2u);
    std::vector<std::string> uuids;
    for (auto& characteristic : services.services[1]->GetCharacteristics().characteristics) {
        uuids.push_back(characteristic->GetUuid().ToString());
    }
    // Compares the order as well as the set: characteristics are expected in the order of the
    // fake's table.
    EXPECT_EQ(uuids, (std::vector<std::string>{transport::InputReportUuid().ToString(), transport::CommandUuid().ToString(),
                                               transport::CommandResponseUuid().ToString(),
                                               transport::CommandResponseSecondUuidA().ToString()}));
    EXPECT_EQ(fake.Stats().at("connects"), 1u);  // the refused attempt never reached the radio
}

TEST(BluezGatt, WritesNotificationsAndErrors) {
    FakeBluez fake(FakeConfig({FakeController(JoyConSide::Left, kLeftAddress)}));
    auto platform = Bluez();
    auto device = Discovered(*platform, kLeftAddress);
    auto command = Find(*device, transport::CommandUuid());
    auto input = Find(*device, transport::InputReportUuid());
    ASSERT_TRUE(command && input);

    const std::vector<std::uint8_t> frame{0x09, 0x91, 0x01, 0x07, 0x00, 0x08, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0};
    // Discards whatever was recorded so far, so that the single write expected below can only be
    // this frame.
    fake.TakeWrites();
    command->WriteWithoutResponse(frame);
    const auto writes = fake.TakeWrites();
    ASSERT_EQ(writes.size(), 1u);
    // "command" is how the fake records a write without response, as opposed to a write request.
    EXPECT_EQ(writes[0].kind, "command");
    EXPECT_EQ(writes[0].bytes, frame);

    // Every notification, identical ones too, in order.
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> received;
    // Subscribed before notifications are switched on, so that the first one already finds a
    // receiver.
    const auto token = input->SubscribeValueChanged([&](const std::vector<std::uint8_t>& bytes) {
        std::lock_guard lock(mutex);
        received.push_back(bytes);
    });
    ASSERT_EQ(input->WriteClientConfiguration(ClientConfiguration::Notify), GattStatus::Success);
    // Repeated values and an empty one are included because a backend that compares with the last
    // value, or skips empty ones, would lose them.
    const std::vector<std::vector<std::uint8_t>> sent{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {4}, {}, {4}};
    for (const auto& bytes : sent) EXPECT_TRUE(fake.Notify(kLeftAddress, transport::InputReportUuid().ToString(), bytes));
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(mutex);
        // Waits for at least the expected number; the comparison below then catches extra, missing
        // or reordered entries.
        return received.size() >= sent.size();
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(received, sent);
        // The burst check uses positions in this vector as sequence numbers, so it has to start
        // empty.
        received.clear();
    }
    EXPECT_EQ(fake.Burst(kLeftAddress, transport::InputReportUuid().ToString(), 500), 500u);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(mutex);
        return received.size() >= 500;
    }));
    {
        std::lock_guard lock(mutex);
        // The first byte counts from 1 and wraps at 256: index 0 holds 1, index 254 holds 255,
        // index 255 holds 0 and the last, index 499, holds 500 & 0xFF = 244. A lost or swapped
        // notification shows at its position.
        for (std::size_t i = 0; i < received.size(); ++i) ASSERT_EQ(received[i][0], (i + 1) & 0xFF) << "at " << i;
    }
    input->UnsubscribeValueChanged(token);
    EXPECT_EQ(input->WriteClientConfiguration(ClientConfiguration::None), GattStatus::Success);
    EXPECT_EQ(fake.Stats().at("stop_notify"), 1u);

    // What a refusal of bluetoothd becomes.
    const std::string path = writes[0].path;
    // The refusal is aimed at the path the earlier write was recorded under, so it hits the
    // command characteristic.
    fake.FailNext(path, "WriteValue", "NotPermitted", "Write not permitted");
    try {
        command->WriteWithoutResponse(frame);
        ADD_FAILURE() << "no error";
    } catch (const transport::platform::PlatformError& error) {
        EXPECT_LT(error.Code(), 0);
        // The message has to carry both bluetoothd's text and the D-Bus error name.
        EXPECT_NE(std::string(error.what()).find("Write not permitted (org.bluez.Error.NotPermitted)."), std::string::npos)
            << error.what();
    }
    fake.FailNext(fake.CharacteristicPath(kLeftAddress, transport::InputReportUuid().ToString()), "StartNotify",
                  "NotAuthorized", "Not authorized");
    // Refusals surface in two ways: a failed write throws PlatformError, while a failed change of
    // the client configuration comes back as a status.
    EXPECT_EQ(input->WriteClientConfiguration(ClientConfiguration::Notify), GattStatus::AccessDenied);
    fake.DropLink(kLeftAddress);
    // There is no wait after the link is dropped: the write has to fail even if the loss has not
    // been reported yet.
    EXPECT_THROW(command->WriteWithoutResponse(frame), transport::platform::PlatformError);
}

// Link changes seen by one subscriber; each with the connection state read in the handler.
struct LinkLog {
    std::mutex mutex;
    std::vector<bool> states;
    // Takes the mutex itself, so it must not be called while the caller holds it; std::mutex is
    // not recursive.
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return states.size();
    }
};

// The watcher runs through the whole test because a removed device has to be discovered again
// before the next round can open it.
TEST(BluezDevice, LinkLossRemovalAndBluetoothdExitAreEachReportedOnce) {
    const nlohmann::json config = FakeConfig({FakeController(JoyConSide::Left, kLeftAddress)});
    FakeBluez fake(config);
    auto platform = Bluez();
    auto watcher = platform->CreateAdvertisementWatcher();
    AdvertisementLog adverts;
    watcher->Start(adverts.Handler());

    const auto connectAndWatch = [&](LinkLog& log) {
        // Polls because OpenDevice returns null until the device has been advertised again after a
        // removal.
        EXPECT_TRUE(Eventually([&] { return platform->OpenDevice(kLeftAddress) != nullptr; }));
        auto device = platform->OpenDevice(kLeftAddress);
        // Subscribed before GetGattServices connects, so the connect is reported too. The state is
        // read inside the handler, which proves that it is already up to date when the change is
        // announced.
        device->SubscribeLinkChanged([&log](BleDevice& sender) {
            std::lock_guard lock(log.mutex);
            log.states.push_back(sender.IsConnected());
        });
        EXPECT_EQ(device->GetGattServices().status, GattStatus::Success);
        return device;
    };
    // The daemon's exit has to stay last: nothing starts it again, so no later round could
    // connect.
    const std::pair<const char*, std::function<void()>> losses[] = {
        {"link loss", [&] { fake.DropLink(kLeftAddress); }},
        {"removal", [&] { fake.RemoveDevice(kLeftAddress); }},
        {"bluetoothd exit", [&] { fake.StopDaemon(); }},
    };
    for (const auto& [name, lose] : losses) {
        SCOPED_TRACE(name);
        // Declared before the device, so it is destroyed after it and the handler's reference
        // stays valid for the device's whole life.
        LinkLog log;
        auto device = connectAndWatch(log);
        ASSERT_TRUE(Eventually([&] { return log.Count() >= 1; }));  // the connect itself
        // Counts the changes up to the connect, so that the loss has to add exactly one entry,
        // whatever came before.
        const std::size_t before = log.Count();
        lose();
        ASSERT_TRUE(Eventually([&] { return log.Count() > before; }));
        // Leaves time for a second report of the same loss, which the exact count below would
        // expose.
        std::this_thread::sleep_for(150ms);
        std::lock_guard lock(log.mutex);
        // Reads the vector directly because the lock is already held; Count would lock the same
        // mutex again.
        EXPECT_EQ(log.states.size(), before + 1);
        EXPECT_FALSE(log.states.back());
    }
    watcher->Stop();
}

TEST(BluezDevice, ReleasingTheLastReferenceEndsNotifySessionsAndTheLink) {
    FakeBluez fake(FakeConfig({FakeController(JoyConSide::Left, kLeftAddress, 5)}));
    auto platform = Bluez();
    auto device = Discovered(*platform, kLeftAddress);
    auto input = Find(*device, transport::InputReportUuid());
    std::atomic<int> calls{0};
    const auto token = input->SubscribeValueChanged([&](const std::vector<std::uint8_t>&) { ++calls; });
    ASSERT_EQ(input->WriteClientConfiguration(ClientConfiguration::Notify), GattStatus::Success);
    // The test sends nothing itself: this fake controller produces its own input reports, so more
    // would arrive if the handler were still attached.
    ASSERT_TRUE(Eventually([&] { return calls > 3; }));

    input->UnsubscribeValueChanged(token);
    // Read after unsubscribing and compared at the end: the handler must not run again, although
    // notifications are still enabled at this point.
    const int afterUnsubscribe = calls;
    // The characteristic is released along with the device, since either may keep the connection
    // alive. Notifications are deliberately not switched off first: ending the session is part of
    // what the release has to do.
    input.reset();
    device.reset();
    // Polls for both counters, as the teardown may finish after the last reference is gone.
    ASSERT_TRUE(Eventually([&] {
        const auto stats = fake.Stats();
        return stats.at("stop_notify") == 1 && stats.at("disconnects") == 1;
    }));
    EXPECT_EQ(fake.Stats().at("notify_sessions"), 0u);
    EXPECT_EQ(calls, afterUnsubscribe);
}

TEST(BluezGatt, SignalsSentStraightToUsByAnyoneButBluetoothdChangeNothing) {
    FakeBluez fake(FakeConfig({FakeController(JoyConSide::Left, kLeftAddress)}));
    auto platform = Bluez();
    auto device = Discovered(*platform, kLeftAddress);
    auto input = Find(*device, transport::InputReportUuid());
    ASSERT_TRUE(input);
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> received;
    input->SubscribeValueChanged([&](const std::vector<std::uint8_t>& bytes) {
        std::lock_guard lock(mutex);
        received.push_back(bytes);
    });
    ASSERT_EQ(input->WriteClientConfiguration(ClientConfiguration::Notify), GattStatus::Success);
    LinkLog links;
    device->SubscribeLinkChanged([&links](BleDevice& sender) {
        std::lock_guard lock(links.mutex);
        links.states.push_back(sender.IsConnected());
    });

    const std::string uuid = transport::InputReportUuid().ToString();
    // 63 bytes against the single byte of a genuine notification, so the two cannot be confused.
    std::vector<std::uint8_t> pressed(63, 0xFF);  // every button down
    const std::pair<const char*, std::function<void()>> spoofs[] = {
        {"input value", [&] { fake.SpoofValue(kLeftAddress, uuid, pressed); }},
        {"Connected=false", [&] { fake.SpoofConnected(kLeftAddress, false); }},
        {"device removed", [&] { fake.SpoofRemoved(kLeftAddress); }},
    };
    // Incremented for each round, giving 1, 2 and 3, so that a value from an earlier round never
    // passes for the current one.
    std::uint8_t fence = 0;
    for (const auto& [name, spoof] : spoofs) {
        SCOPED_TRACE(name);
        {
            std::lock_guard lock(mutex);
            received.clear();
        }
        // Taken just before the spoof, so that the comparison below covers this round alone.
        const std::size_t linkChanges = links.Count();
        spoof();
        // bluetoothd's next notification leaves the bus after the spoof, so it was handled by then.
        const std::vector<std::uint8_t> genuine{++fence};
        ASSERT_TRUE(fake.Notify(kLeftAddress, uuid, genuine));
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard lock(mutex);
            return !received.empty() && received.back() == genuine;
        }));
        {
            std::lock_guard lock(mutex);
            // Exactly one entry: the genuine value arrived and the spoofed one did not reach the
            // handler before it.
            EXPECT_EQ(received, std::vector<std::vector<std::uint8_t>>{genuine});
        }
        EXPECT_EQ(links.Count(), linkChanges);
        EXPECT_TRUE(device->IsConnected());
    }
    // A backend that believed one of the spoofs might have dropped the link by itself; the fake
    // saw no such request.
    EXPECT_EQ(fake.Stats().at("disconnects"), 0u);
}

}  // namespace
}  // namespace joycon::testing
