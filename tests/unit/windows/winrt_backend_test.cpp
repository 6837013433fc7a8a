// The WinRT backend against fake runtime classes: what it makes of each way Windows can fail or
// change under it (the suites of the transport run over it elsewhere, in unit_transport_winrt).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/controller_characteristics.h"
#include "transport/platform/sim/sim_platform.h"
#include "transport/platform/winrt/winrt_platform.h"
#include "transport/platform/winrt/winrt_uuid.h"
#include "winrt_fakes/fake_winrt.h"

namespace joycon::transport::winrt {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using fake::Call;
using fake::Event;
using fake::FakeWorld;
using fake::Op;
using gatt = ABI::Windows::Devices::Bluetooth::GenericAttributeProfile::GattCommunicationStatus;
using Bytes = std::vector<std::uint8_t>;

// A 48-bit address with the first printed byte in the highest place: this one reads
// 98:B6:E9:11:22:01 in the error text that OpeningADevice expects. The fixture gives it to the
// simulated controller, and the tests open the device by it.
constexpr std::uint64_t kLeft = 0x98B6E9112201;
// The address the usable fake adapter is expected to report, printed as 0A:1B:2C:3D:4E:5F. The
// description strings in the tests spell it out, so they have to change along with it.
constexpr std::uint64_t kAdapter = 0x0A1B2C3D4E5F;

// The keeper thread acts on radio and adapter changes on its own: wait for what it shows.
bool WaitUntil(const std::function<bool()>& done) {
    // The steady clock keeps the limit at five seconds even if the system time is changed during
    // the test.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The condition is tried before the deadline is looked at, so one that already holds returns
    // at once. It runs on the calling thread about every millisecond, and a timeout only returns
    // false: the caller has to assert the result.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What a seam handler received, for a test to wait on.
template <class T>
class Inbox {
public:
    // May be called from any thread; the handlers below call it from the backend's.
    void Put(T value) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(value));
        }
        // Notified after the lock is released, so that a woken waiter does not run straight into a
        // mutex that is still held.
        changed_.notify_all();
    }
    // The nth item (from 0); fails the test after 5 s.
    T Wait(std::size_t nth = 0) {
        std::unique_lock lock(mutex_);
        // With the predicate, an item that came before the call is found without waiting, and a
        // spurious wake-up goes back to sleep. The nth item exists once the size is greater than
        // n: Wait(1) needs two items.
        if (!changed_.wait_for(lock, 5s, [&] { return items_.size() > nth; })) {
            ADD_FAILURE() << "nothing arrived";
            // After a timeout the test carries on with an empty value, so T must be
            // default-constructible, and a comparison that follows may report a second failure.
            return T{};
        }
        // Returns a copy and leaves the item in place, so the same index can be asked for again
        // and later indexes do not shift.
        return items_[nth];
    }
    // A snapshot that waits for nothing; an item still on its way is not counted.
    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    // Mutable so that Size(), which is const, can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> items_;
};

// Sets up a simulated controller and a FakeWorld on top of it, whose factories stand where
// Windows' runtime classes would be. The tests act from below, through the simulator or the
// world's knobs, and look at the result through the platform interface or the world's records. The
// backend itself is not created here, so a test can set knobs before it starts.
class WinrtBackend : public ::testing::Test {
protected:
    WinrtBackend() {
        sim::SimScenario scenario;
        scenario.advertiseInterval = 0ms;  // advertisements only when a test sends them
        auto controller = sim::DefaultSimController(JoyConSide::Left, kLeft);
        controller.interval = 2ms;
        scenario.controllers = {controller};
        sim_ = sim::MakeSimPlatform(scenario);
        world_ = std::make_shared<FakeWorld>(sim_);
    }
    ~WinrtBackend() override {
        platform_.reset();  // the world outlives the backend
    }
    // Builds a backend on the current world. The new one is constructed before the old one is
    // destroyed, so tests that open in a loop reset platform_ first and never have two running at
    // once.
    WinrtPlatform& Open() {
        platform_ = std::make_unique<WinrtPlatform>(fake::Factories(world_));
        return *platform_;
    }
    // Opens the controller and its characteristic of `uuid`.
    std::shared_ptr<platform::BleCharacteristic> CharacteristicOf(std::shared_ptr<platform::BleDevice>& device,
                                                                  const platform::Uuid& uuid) {
        // Open() must have been called before, as platform_ is used unchecked. The device is
        // handed back through the reference so that the test holds it and decides when it is
        // released.
        device = platform_->OpenDevice(kLeft);
        // Null means either that the device could not be opened or, at the end, that no service
        // has the characteristic. Callers assert on the result before using it.
        if (!device) return nullptr;
        auto services = device->GetGattServices();
        for (auto& service : services.services) {
            for (auto& characteristic : service->GetCharacteristics().characteristics) {
                if (characteristic->GetUuid() == uuid) return characteristic;
            }
        }
        return nullptr;
    }

    std::shared_ptr<sim::SimPlatform> sim_;
    std::shared_ptr<FakeWorld> world_;
    // Empty until Open() is called.
    std::unique_ptr<WinrtPlatform> platform_;
};

TEST(WinrtUuid, ConvertsBothWaysWithTheFieldsMostSignificantFirst) {
    // The text is printed from the GUID's own fields and compared with the UUID's text. The round
    // trip alone would not be enough: the same byte-order mistake made in both directions would
    // cancel itself out.
    for (const auto* uuid : {&InputReportUuid(), &CommandUuid(), &CommandResponseUuid(), &CommandResponseSecondUuidA(),
                             &CommandResponseSecondUuidB()}) {
        const GUID guid = GuidOf(*uuid);
        char text[40];
        std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                      static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                      guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
        EXPECT_EQ(text, uuid->ToString());
        EXPECT_EQ(UuidOf(guid), *uuid);
    }
}

// What the start-up line and /api/system say, and that nothing is scanned for meanwhile.
TEST_F(WinrtBackend, SaysWhyBluetoothCannotBeUsed) {
    struct Case {
        const char* what;
        std::function<void(FakeWorld&)> setUp;
        const char* reason;  // empty: usable
    };
    // The code in the first reason, 0x80040154, is COM's REGDB_E_CLASSNOTREG, the error for a
    // class that is not registered.
    const Case cases[] = {
        {"classes missing", [](FakeWorld& w) { w.knobs.classesRegistered = false; },
         "this system has no Windows Runtime Bluetooth classes (0x80040154)"},
        {"no adapter", [](FakeWorld& w) { w.knobs.adapterPresent = false; }, "there is no Bluetooth adapter"},
        {"no LE", [](FakeWorld& w) { w.knobs.lowEnergySupported = false; },
         "the Bluetooth adapter does not support Bluetooth LE"},
        {"radio off", [](FakeWorld& w) { w.SetRadioOn(false); }, "Bluetooth is turned off (turn it on in Windows' settings)"},
        {"usable", [](FakeWorld&) {}, ""},
    };
    for (const auto& c : cases) {
        // A new world for each case, so that no knob or count carries over from the one before;
        // the simulator underneath is shared.
        world_ = std::make_shared<FakeWorld>(sim_);
        // Set before Open(), so the backend meets this state from its first moment and not as a
        // later change.
        c.setUp(*world_);
        auto& platform = Open();
        auto watcher = platform.CreateAdvertisementWatcher();
        // Starting the watcher is allowed even when Bluetooth cannot be used. The counts below
        // show that the system's own watcher is started only in the usable case.
        watcher->Start([](const platform::Advertisement&) {});
        EXPECT_EQ(platform.UnavailableReason(), c.reason) << c.what;
        // Tests the first character, which is the terminator for the empty reason of the usable
        // case.
        if (*c.reason) {
            EXPECT_EQ(platform.Description(), std::string("Windows Bluetooth LE, waiting until it can be used: ") + c.reason);
            EXPECT_FALSE(platform.LocalAdapterAddress()) << c.what;
            EXPECT_EQ(world_->records.watcherStarts, 0) << c.what;
        } else {
            EXPECT_EQ(platform.Description(), "Windows Bluetooth LE, adapter 0A:1B:2C:3D:4E:5F");
            EXPECT_EQ(platform.LocalAdapterAddress(), kAdapter);
            EXPECT_EQ(world_->records.watcherStarts, 1);
        }
        // The watcher goes first, then the backend, and only after that does the next round
        // replace the world they ran on.
        watcher.reset();
        platform_.reset();
    }
}

TEST(WinrtChoice, WithoutTheClassesTheBackendIsKeptAndSaysWhy) {
    auto sim = sim::MakeSimPlatform();
    auto world = std::make_shared<FakeWorld>(sim);
    world->knobs.classesRegistered = false;
    auto choice = ChooseBluetooth(fake::Factories(world));
    EXPECT_EQ(choice.backend, "winrt");
    // Only the error code is looked for here; the exact sentence is checked in
    // SaysWhyBluetoothCannotBeUsed.
    EXPECT_THAT(choice.reason, HasSubstr("0x80040154"));
    choice.platform.reset();
}

// Advertisements carry what the manager needs, with active scanning, and reach the seam's handler
// on the backend's thread, never on the runtime's.
TEST_F(WinrtBackend, AdvertisementsArriveOnTheBackendsThread) {
    auto& platform = Open();
    auto watcher = platform.CreateAdvertisementWatcher();
    Inbox<std::pair<platform::Advertisement, DWORD>> received;
    // The thread id is read inside the handler, so it names the thread that delivers the
    // advertisement and not the one that started the watcher.
    watcher->Start([&](const platform::Advertisement& ad) { received.Put({ad, GetCurrentThreadId()}); });
    // Adding 0 turns the enum value into an integer for the comparison with the recorded mode.
    EXPECT_EQ(world_->records.scanningMode, 0 + ABI::Windows::Devices::Bluetooth::Advertisement::BluetoothLEScanningMode_Active);
    // The fixture set the advertising interval to zero, so this call is what produces the
    // advertisement.
    sim_->AdvertiseNow();
    const auto [ad, thread] = received.Wait();
    // Built from the simulated controller's own configuration, so the expected bytes follow the
    // simulator if its data changes.
    const auto expected = sim::SimPlatform::AdvertisementOf(sim_->Controller(0)->Config());
    EXPECT_EQ(ad.address, kLeft);
    ASSERT_EQ(ad.manufacturerData.size(), expected.manufacturerData.size());
    EXPECT_EQ(ad.manufacturerData[0].companyId, expected.manufacturerData[0].companyId);
    EXPECT_EQ(ad.manufacturerData[0].data, expected.manufacturerData[0].data);
    EXPECT_TRUE(ad.rssi.has_value());
    // The world notes the thread on which it raised the event; an equal id would mean that the
    // handler ran directly inside the runtime's callback.
    EXPECT_NE(thread, world_->records.RaisedOn(Event::Received));
    watcher->Stop();
    // Stopping has to revoke both events, not just the one that delivers advertisements.
    EXPECT_EQ(world_->records.Registrations(Event::Received), 0);
    EXPECT_EQ(world_->records.Registrations(Event::Stopped), 0);
}

// While nobody would act on an advertisement, the system's watcher rests.
TEST_F(WinrtBackend, ScanningRestsWhileUnwanted) {
    auto& platform = Open();
    auto watcher = platform.CreateAdvertisementWatcher();
    watcher->Start([](const platform::Advertisement&) {});
    platform.SetAdvertisementsWanted(false);
    // Checked without waiting, so the system's watcher must have been stopped by the time the call
    // returns.
    EXPECT_EQ(world_->records.watcherStops, 1);
    platform.SetAdvertisementsWanted(true);
    // The first start came from Start() and the second from this call, so resuming needs no new
    // Start() from the user of the watcher.
    EXPECT_EQ(world_->records.watcherStarts, 2);
}

// A watcher Windows aborts is said once and started again when the radio comes back on; a radio
// switched off and on makes Bluetooth unusable and usable again.
TEST_F(WinrtBackend, RadioOffAndOnStopsAndRestartsScanning) {
    auto& platform = Open();
    auto watcher = platform.CreateAdvertisementWatcher();
    Inbox<std::uint64_t> received;
    watcher->Start([&](const platform::Advertisement& ad) { received.Put(ad.address); });

    ::testing::internal::CaptureStderr();
    world_->AbortWatchers(ABI::Windows::Devices::Bluetooth::BluetoothError_RadioNotAvailable);
    // The second abort is there to show that the message is not repeated: the expected output
    // below holds it once.
    world_->AbortWatchers(ABI::Windows::Devices::Bluetooth::BluetoothError_RadioNotAvailable);
    // The backend drops the aborted watcher on its own thread, so this has to be waited for before
    // the start count means anything.
    ASSERT_TRUE(WaitUntil([&] { return world_->records.liveWatchers == 0; }));
    EXPECT_EQ(world_->records.watcherStarts, 1) << "not started again while nothing changed";

    world_->SetRadioOn(false);
    // The switched-off state must be seen before the radio is turned on again. Otherwise the
    // backend might notice only the final state, and the line about Bluetooth being turned off
    // would be missing from the output.
    ASSERT_TRUE(WaitUntil([&] { return !platform.UnavailableReason().empty(); }));
    EXPECT_FALSE(platform.LocalAdapterAddress());
    world_->SetRadioOn(true);
    // Both conditions are needed: the backend usable again and a system watcher running, since the
    // advertisement sent below needs one to receive it.
    ASSERT_TRUE(WaitUntil([&] { return platform.UnavailableReason().empty() && world_->records.liveWatchers == 1; }));
    const std::string told = ::testing::internal::GetCapturedStderr();
    // The whole output is compared, so an extra line, a repeated one or a different order fails as
    // well.
    EXPECT_EQ(told,
              "Bluetooth: scanning for controllers stopped: the radio is not available; it starts again when the "
              "Bluetooth radio comes back on\n"
              "Bluetooth: Windows Bluetooth LE, waiting until it can be used: Bluetooth is turned off (turn it on in "
              "Windows' settings)\n"
              "Bluetooth: Windows Bluetooth LE, adapter 0A:1B:2C:3D:4E:5F\n");
    // The handler given to the first Start() must still be the one that is called after the
    // restart.
    sim_->AdvertiseNow();
    EXPECT_EQ(received.Wait(), kLeft);
}

TEST_F(WinrtBackend, OpeningADevice) {
    auto& platform = Open();
    const auto device = platform.OpenDevice(kLeft);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->Address(), kLeft);
    EXPECT_EQ(device->Name(), sim_->Controller(0)->Config().name);

    // The lookup succeeds but yields no device. That must come back as null, while a lookup that
    // fails, as below, must throw.
    world_->knobs.deviceLookupAnswersNull = true;
    EXPECT_EQ(platform.OpenDevice(kLeft), nullptr) << "Windows' null is no error";
    world_->knobs.deviceLookupAnswersNull = false;

    world_->FailAsync(Op::DeviceFromAddress, E_ACCESSDENIED);
    // Caught by hand instead of with EXPECT_THROW, because the error's code and text are checked
    // too.
    try {
        platform.OpenDevice(kLeft);
        ADD_FAILURE() << "opened";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.Code(), E_ACCESSDENIED);
        // Only the start and the end of the message are fixed; the description between them is
        // left open. 0x80070005 is the value of E_ACCESSDENIED.
        EXPECT_THAT(e.what(), StartsWith("Opening Bluetooth LE device 98:B6:E9:11:22:01 failed: "));
        EXPECT_THAT(e.what(), HasSubstr("(0x80070005)."));
    }
}

TEST_F(WinrtBackend, GattOutcomesMapByName) {
    struct Case {
        // In this file gatt is a short name for the status enum, not for the ABI namespace as in
        // the IID test.
        gatt status;
        platform::GattStatus expected;
    };
    // The last row casts a number that has no name among the enum's values. It must be taken as a
    // protocol error and never pass as a success.
    const Case cases[] = {
        {gatt::GattCommunicationStatus_Unreachable, platform::GattStatus::Unreachable},
        {gatt::GattCommunicationStatus_AccessDenied, platform::GattStatus::AccessDenied},
        {gatt::GattCommunicationStatus_ProtocolError, platform::GattStatus::ProtocolError},
        {static_cast<gatt>(7), platform::GattStatus::ProtocolError},  // one Windows may add later
    };
    auto& platform = Open();
    const auto device = platform.OpenDevice(kLeft);
    ASSERT_TRUE(device);
    for (const auto& c : cases) {
        // The same device is asked again after each change, so the status has to come from the new
        // answer and not from a remembered one.
        world_->knobs.servicesStatus = c.status;
        EXPECT_EQ(device->GetGattServices().status, c.expected);
    }
    // Characteristics can only be asked of a service, so the service query has to succeed before
    // the second half can test its own statuses.
    world_->knobs.servicesStatus = gatt::GattCommunicationStatus_Success;
    const auto services = device->GetGattServices();
    ASSERT_EQ(services.status, platform::GattStatus::Success);
    // Stops the test here if there are no services, because back() on an empty vector is
    // undefined.
    ASSERT_FALSE(services.services.empty());
    for (const auto& c : cases) {
        world_->knobs.characteristicsStatus = c.status;
        EXPECT_EQ(services.services.back()->GetCharacteristics().status, c.expected);
    }
}

// Each call completes whether Windows finishes it later on its own thread or already inside
// put_Completed; the descriptor write's refusal comes back as its status.
TEST_F(WinrtBackend, CallsCompleteEitherWayAndReportTheDescriptorStatus) {
    for (auto completion : {fake::Completion::OnAnotherThread, fake::Completion::AlreadyDone}) {
        // Set before Open() so that every call of the round completes in the chosen way.
        world_->knobs.completion = completion;
        Open();
        std::shared_ptr<platform::BleDevice> device;
        const auto input = CharacteristicOf(device, InputReportUuid());
        ASSERT_TRUE(input);
        EXPECT_EQ(input->WriteClientConfiguration(platform::ClientConfiguration::Notify), platform::GattStatus::Success);
        world_->knobs.clientConfigurationStatus = gatt::GattCommunicationStatus_AccessDenied;
        // A refusal is an ordinary result here and comes back as a status, without an exception.
        EXPECT_EQ(input->WriteClientConfiguration(platform::ClientConfiguration::None), platform::GattStatus::AccessDenied);
        // Put back because the world is kept for the second round, whose first write expects
        // success.
        world_->knobs.clientConfigurationStatus = gatt::GattCommunicationStatus_Success;
        // This opens the controller a second time and puts the new device in place of the first,
        // while the input characteristic from the first is still held.
        const auto command = CharacteristicOf(device, CommandUuid());
        ASSERT_TRUE(command);
        command->WriteWithoutResponse({0x01, 0x02});
        // The device and both characteristics are still held here, so they outlive the backend
        // that made them and are released at the end of the round.
        platform_.reset();
    }
    // The counts run on over both rounds: one command in each makes two.
    EXPECT_EQ(world_->records.writesWithoutResponse, 2);
}

// Without response where the characteristic allows it; with one where it only takes that.
TEST_F(WinrtBackend, WritesUseTheOptionTheCharacteristicAllows) {
    using Properties = ABI::Windows::Devices::Bluetooth::GenericAttributeProfile::GattCharacteristicProperties;
    // The characteristic now allows only writes with a response, which the fallback below depends
    // on.
    world_->knobs.characteristicProperties = Properties::GattCharacteristicProperties_Write;
    Open();
    std::shared_ptr<platform::BleDevice> device;
    const auto command = CharacteristicOf(device, CommandUuid());
    ASSERT_TRUE(command);
    command->WriteWithoutResponse({0x01});
    // The method's name states a preference. With only Write allowed, the value must still be
    // sent, and with a response.
    EXPECT_EQ(world_->records.writesWithResponse, 1);
    EXPECT_EQ(world_->records.writesWithoutResponse, 0);

    world_->FailCall(Call::WriteValue, E_FAIL);
    // A plain write has no status to return, so a failure of the call has to reach the caller as
    // an exception.
    EXPECT_THROW(command->WriteWithoutResponse({0x01}), platform::PlatformError);
}

// Values, zero-length ones included, arrive in order on the backend's thread; a handler may
// unsubscribe itself; the last one gone revokes the registration.
TEST_F(WinrtBackend, ValuesArriveInOrderAndHandlersMayLeaveFromInside) {
    Open();
    std::shared_ptr<platform::BleDevice> device;
    const auto response = CharacteristicOf(device, CommandResponseUuid());
    ASSERT_TRUE(response);
    Inbox<Bytes> kept;
    Inbox<Bytes> once;
    // Atomic because the test's thread stores the token while the handler reads it on the
    // backend's thread.
    std::atomic<platform::Token> onceToken{0};
    response->SubscribeValueChanged([&](const Bytes& bytes) { kept.Put(bytes); });
    // The token is stored only when the subscription returns. No value is sent before that, so the
    // handler cannot find the initial 0 in it.
    onceToken = response->SubscribeValueChanged([&](const Bytes& bytes) {
        once.Put(bytes);
        response->UnsubscribeValueChanged(onceToken);
    });
    EXPECT_EQ(world_->records.Registrations(Event::ValueChanged), 1) << "one registration feeds every subscriber";

    // The empty value goes first: if it were dropped, the two bytes would arrive as item 0 and the
    // checks below would fail.
    world_->SendValue(CommandResponseUuid(), {});
    world_->SendValue(CommandResponseUuid(), {0xAA, 0xBB});
    EXPECT_EQ(kept.Wait(0), Bytes{});
    EXPECT_EQ(kept.Wait(1), (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(once.Wait(0), Bytes{});
    // This handler left while handling the empty value, so the second one must not reach it,
    // though the other subscriber still gets both.
    EXPECT_EQ(once.Size(), 1u);
}

TEST_F(WinrtBackend, ReleasingClosesEverythingAndRevokesEveryRegistration) {
    Open();
    {
        std::shared_ptr<platform::BleDevice> device;
        const auto response = CharacteristicOf(device, CommandResponseUuid());
        ASSERT_TRUE(response);
        // The token is kept here because this subscription is ended by hand, while the two others
        // are left for the release to end.
        const auto token = response->SubscribeValueChanged([](const Bytes&) {});
        device->SubscribeLinkChanged([](platform::BleDevice&) {});
        EXPECT_EQ(world_->records.Registrations(Event::ConnectionStatusChanged), 1);
        response->UnsubscribeValueChanged(token);
        // With its only subscriber gone, the registration must be revoked at once, before the
        // characteristic is released.
        EXPECT_EQ(world_->records.Registrations(Event::ValueChanged), 0);
        // Subscribed again and left that way, so that the end of the scope has a live registration
        // to revoke.
        response->SubscribeValueChanged([](const Bytes&) {});
    }
    // The device and the characteristic are gone by now but the backend is still open, so the
    // cleanup has to come from releasing them and not from closing the platform.
    EXPECT_EQ(world_->records.Registrations(Event::ValueChanged), 0);
    EXPECT_EQ(world_->records.Registrations(Event::ConnectionStatusChanged), 0);
    EXPECT_EQ(world_->records.devicesClosed, 1);
    // At least one, since how many services are opened depends on how many the lookup goes through
    // before it finds the characteristic.
    EXPECT_GE(world_->records.servicesClosed, 1);
    EXPECT_EQ(world_->records.liveDevices, 0);
    EXPECT_EQ(world_->records.staleRemovals, 0);
}

// The link handler gets the seam's device, and the link state follows.
TEST_F(WinrtBackend, LinkLossReachesTheHandlerWithTheDevice) {
    Open();
    std::shared_ptr<platform::BleDevice> device;
    // Called to fill in the device and talk to it; the characteristic itself is not kept.
    ASSERT_TRUE(CharacteristicOf(device, InputReportUuid()));
    EXPECT_TRUE(device->IsConnected());
    Inbox<platform::BleDevice*> senders;
    device->SubscribeLinkChanged([&](platform::BleDevice& sender) { senders.Put(&sender); });
    sim_->Controller(0)->DropLink();
    // The addresses are compared, so the handler must get the very object the test holds and not
    // another one for the same controller.
    EXPECT_EQ(senders.Wait(), device.get());
    // Read after the handler has run, by which time the new link state must already be visible.
    EXPECT_FALSE(device->IsConnected());
}

TEST_F(WinrtBackend, ConnectionParametersAreAskedForOrTheirAbsenceSaidOnce) {
    Open();
    {
        const auto device = platform_->OpenDevice(kLeft);
        device->RequestThroughputConnectionParameters();
        EXPECT_EQ(world_->records.connectionParameterRequests, 1);
        EXPECT_EQ(world_->records.connectionRequestsClosed, 0) << "released unread, not closed: closing withdraws it";
    }
    // Changed while the backend is open; the device opened next has to notice that the call is
    // missing.
    world_->knobs.connectionParametersSupported = false;
    ::testing::internal::CaptureStderr();
    const auto device = platform_->OpenDevice(kLeft);
    device->RequestThroughputConnectionParameters();
    // Neither request may fail without the call, and the second must add nothing to the output.
    device->RequestThroughputConnectionParameters();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Bluetooth: this Windows has no call for LE connection parameters; controllers keep the ones they "
              "negotiate\n");
}

// A stop cuts an outstanding operation short and cancels it; releasing the backend and the device
// while another thread waits on Windows leaves that thread to finish, and closes the device after.
TEST_F(WinrtBackend, InterruptsAndReleasesDuringAnOutstandingOperation) {
    Open();
    // Service queries now stay unfinished until they are released, which gives the test a call to
    // interrupt.
    world_->Hold(Op::GattServices, true);
    auto device = platform_->OpenDevice(kLeft);
    // The lambda has its own copy of the shared pointer, so the device stays alive for the thread
    // whatever the test does with its own.
    auto cut = std::async(std::launch::async, [device] { return device->GetGattServices(); });
    // The operation must be outstanding before the interruption, or the test would not show that a
    // call already waiting is cut short.
    ASSERT_TRUE(WaitUntil([&] { return world_->HeldCount() == 1; }));
    platform_->InterruptCalls(true);
    try {
        // get() rethrows the exception of the other thread here, so the error can be checked in
        // the test.
        cut.get();
        ADD_FAILURE() << "not cut short";
    } catch (const platform::PlatformError& e) {
        EXPECT_THAT(e.what(), HasSubstr("cut short because the program is stopping"));
    }
    EXPECT_EQ(world_->records.operationsCanceled, 1);
    // Lifted again so that the next call really waits and is not cut short as well.
    platform_->InterruptCalls(false);

    auto waiting = std::async(std::launch::async, [device] { return device->GetGattServices().status; });
    ASSERT_TRUE(WaitUntil([&] { return world_->HeldCount() == 2; }));  // the cancelled one stays parked
    // From here on the waiting thread's copy is what keeps the device alive, and the backend is
    // released while that call is still pending.
    device.reset();
    platform_.reset();
    EXPECT_EQ(world_->records.devicesClosed, 0) << "still in use by the waiting thread";
    world_->Hold(Op::GattServices, false);
    world_->ReleaseHeld();
    // The call must still end with its normal result although the backend object is already gone.
    EXPECT_EQ(waiting.get(), platform::GattStatus::Success);
    // Waited for, because the thread may let go of its copy of the device a little after the
    // result has been handed over.
    EXPECT_TRUE(WaitUntil([&] { return world_->records.devicesClosed == 1; }));
}

}  // namespace
}  // namespace joycon::transport::winrt
