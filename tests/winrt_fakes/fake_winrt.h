#pragma once
// Fake Windows Runtime Bluetooth classes for the WinRT backend's tests. They implement the ABI
// interfaces Windows has and play the simulator's controllers; the test turns knobs to inject
// faults and reads records of what the backend did. Wine has none of these classes.
//
// Lifetime: the test owns the FakeWorld and destroys it after the backend. Everything the fakes
// hand out shares the world's inner state, never the FakeWorld itself, so the backend cannot
// keep it alive; destroying it ends held operations as Canceled and joins every thread of the
// fake.

#include <windows.h>

#include "joycon_bluetooth.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "transport/platform/sim/sim_platform.h"
#include "transport/platform/uuid.h"
#include "transport/platform/winrt/winrt_factories.h"

namespace joycon::transport::winrt::fake {

namespace detail {
class State;
}

// Methods that can be made to fail at once with an HRESULT.
enum class Call {
    ActivateWatcher,
    WatcherStart,
    WatcherStop,
    FromBluetoothAddressAsync,
    GetGattServicesAsync,
    GetCharacteristicsAsync,
    WriteValue,
    WriteClientConfiguration,
    RequestPreferredConnectionParameters,
    GetDefaultAdapterAsync,
    GetRadioAsync,
    CreateBuffer,
    AddReceived,
    AddStopped,
    AddConnectionStatusChanged,
    AddValueChanged,
    AddRadioStateChanged,
    kCount
};

// Asynchronous operations, to hold them or to end them with an error.
enum class Op {
    DeviceFromAddress,
    GattServices,
    Characteristics,
    Write,
    WriteClientConfiguration,
    DefaultAdapter,
    Radio,
    kCount
};

// Events, to count registrations and see which thread raised them.
enum class Event { Received, Stopped, ConnectionStatusChanged, ValueChanged, RadioStateChanged, kCount };

enum class Completion {
    OnAnotherThread,  // as Windows usually does
    AlreadyDone,      // complete before put_Completed: the handler runs inside put_Completed
};

// Read by the fakes at each call, so a test may turn them at any time.
struct WorldKnobs {
    using GattStatus = ABI::Windows::Devices::Bluetooth::GenericAttributeProfile::GattCommunicationStatus;
    using Properties = ABI::Windows::Devices::Bluetooth::GenericAttributeProfile::GattCharacteristicProperties;
    using AdvertisementType = ABI::Windows::Devices::Bluetooth::Advertisement::BluetoothLEAdvertisementType;

    std::atomic<bool> classesRegistered{true};  // false: every class answers REGDB_E_CLASSNOTREG
    std::atomic<bool> adapterPresent{true};     // false: GetDefaultAsync answers null
    std::atomic<bool> lowEnergySupported{true};
    std::atomic<bool> centralRoleSupported{true};
    std::atomic<bool> connectionParametersSupported{true};  // devices made while false lack IBluetoothLEDevice6
    std::atomic<Completion> completion{Completion::OnAnotherThread};
    std::atomic<bool> deviceLookupAnswersNull{false};  // FromBluetoothAddressAsync completes with null
    // Anything but Success is answered without asking the simulator.
    std::atomic<GattStatus> servicesStatus{GattStatus::GattCommunicationStatus_Success};
    std::atomic<GattStatus> characteristicsStatus{GattStatus::GattCommunicationStatus_Success};
    std::atomic<GattStatus> clientConfigurationStatus{GattStatus::GattCommunicationStatus_Success};
    std::atomic<Properties> characteristicProperties{static_cast<Properties>(
        Properties::GattCharacteristicProperties_WriteWithoutResponse | Properties::GattCharacteristicProperties_Write |
        Properties::GattCharacteristicProperties_Notify)};
    std::atomic<AdvertisementType> advertisementType{AdvertisementType::BluetoothLEAdvertisementType_ConnectableUndirected};
};

struct WorldRecords {
    static constexpr std::size_t kEvents = static_cast<std::size_t>(Event::kCount);

    std::atomic<int> watcherStarts{0};  // calls, failed ones included
    std::atomic<int> watcherStops{0};
    std::atomic<int> scanningMode{-1};  // the latest put_ScanningMode
    std::atomic<int> devicesClosed{0};  // IClosable::Close calls
    std::atomic<int> servicesClosed{0};
    std::atomic<int> connectionRequestsClosed{0};
    std::atomic<int> connectionParameterRequests{0};
    std::atomic<int> liveWatchers{0};  // objects not yet destroyed: what the backend still holds
    std::atomic<int> liveDevices{0};
    std::atomic<int> liveServices{0};
    std::atomic<int> liveCharacteristics{0};
    std::atomic<int> writesWithResponse{0};  // by the option the backend chose
    std::atomic<int> writesWithoutResponse{0};
    std::atomic<int> clientConfigurationWrites{0};
    std::atomic<int> operationsCanceled{0};  // IAsyncInfo::Cancel on an operation still running
    std::atomic<int> staleRemovals{0};       // remove_ with a token not (or no longer) registered
    std::atomic<DWORD> completionThread{0};  // the thread that last ran a Completed handler
    // add_ minus remove_ per event; releasing an object does not count as removing.
    std::array<std::atomic<int>, kEvents> registrations{};
    std::array<std::atomic<DWORD>, kEvents> raisedOn{};  // the thread that last raised each event

    int Registrations(Event event) const { return registrations[static_cast<std::size_t>(event)].load(); }
    DWORD RaisedOn(Event event) const { return raisedOn[static_cast<std::size_t>(event)].load(); }
};

class FakeWorld {
    std::shared_ptr<detail::State> state_;  // first: the references below point into it

public:
    // Advertisements come from the simulator's watchers; give it an advertising interval, or call
    // its AdvertiseNow.
    explicit FakeWorld(std::shared_ptr<sim::SimPlatform> sim);
    ~FakeWorld();
    FakeWorld(const FakeWorld&) = delete;
    FakeWorld& operator=(const FakeWorld&) = delete;

    WorldKnobs& knobs;
    WorldRecords& records;

    sim::SimPlatform& Sim() const;

    // Sets the radio's state and raises StateChanged on every radio handed out, on a thread of the
    // fake; returns once raised. A watcher started while the radio is off ends at once with
    // RadioNotAvailable.
    void SetRadioOn(bool on);
    bool RadioOn() const;
    // Every running watcher stops and raises Stopped with `error`, then stays stopped until started
    // again. Returns once raised.
    void AbortWatchers(ABI::Windows::Devices::Bluetooth::BluetoothError error);
    // Raises ValueChanged with `bytes` (any length, none too) on every live characteristic with that
    // UUID (of that device), on a thread of the fake, whatever its descriptor says. Returns once
    // raised: how many characteristics had a handler.
    std::size_t SendValue(const platform::Uuid& characteristic, const std::vector<std::uint8_t>& bytes);
    std::size_t SendValue(std::uint64_t address, const platform::Uuid& characteristic,
                          const std::vector<std::uint8_t>& bytes);

    // S_OK clears. A failing call leaves no trace but its record.
    void FailCall(Call call, HRESULT error);
    // Operations of that kind started later end with AsyncStatus Error and this code; S_OK clears.
    void FailAsync(Op op, HRESULT error);
    // While set, operations of that kind stay Started until ReleaseHeld (or the world goes).
    void Hold(Op op, bool held);
    // Every held operation ends now with its outcome, on threads of the fake.
    void ReleaseHeld();
    std::size_t HeldCount() const;
    // One class missing (or back); the rest follow classesRegistered.
    void SetClassRegistered(const wchar_t* classId, bool registered);

    friend FactorySource Factories(std::shared_ptr<FakeWorld> world);
};

// The fakes, by class name; any other class answers REGDB_E_CLASSNOTREG. Keeps only the world's
// inner state, not the FakeWorld.
FactorySource Factories(std::shared_ptr<FakeWorld> world);

}  // namespace joycon::transport::winrt::fake
