// GATT services and characteristics over the simulator's. Writes reach the simulator before the
// call returns (so their order holds) and complete later; ValueChanged comes from the simulator's
// thread, or from SendValue on a thread of the fake.

#include "winrt_fakes/fake_gatt.h"

#include <mutex>
#include <optional>
#include <utility>

#include "winrt_fakes/fake_async.h"
#include "winrt_fakes/fake_buffer.h"
#include "winrt_fakes/fake_collections.h"
#include "winrt_fakes/fake_events.h"

namespace joycon::transport::winrt::fake {

namespace detail {

namespace {

namespace bt = ABI::Windows::Devices::Bluetooth;
namespace gatt = ABI::Windows::Devices::Bluetooth::GenericAttributeProfile;
using ABI::Windows::Foundation::IAsyncOperation;
using ABI::Windows::Foundation::IClosable;
using ABI::Windows::Storage::Streams::IBuffer;
using GattStatus = gatt::GattCommunicationStatus;
using StatusOperation = IAsyncOperation<GattStatus>;
using StatusAsync = FakeAsync<GattStatus, GattStatus>;
using CharacteristicsOperation = IAsyncOperation<gatt::GattCharacteristicsResult*>;
using ValueHandler = ABI::Windows::Foundation::ITypedEventHandler<gatt::GattCharacteristic*, gatt::GattValueChangedEventArgs*>;
using Services = FakeVectorView<gatt::GattDeviceService*, gatt::IGattDeviceService>;
using Characteristics = FakeVectorView<gatt::GattCharacteristic*, gatt::IGattCharacteristic>;

// For the status knobs, success means "ask the simulator"; another value is a forced answer that
// replaces it.
constexpr bool IsSuccess(GattStatus status) { return status == GattStatus::GattCommunicationStatus_Success; }

// The simulator's services carry no UUID, and the controller's characteristics are found in any
// service: the first is Generic Access, the others made up.
platform::Uuid ServiceUuid(std::size_t index) {
    if (index == 0) return *platform::Uuid::Parse("00001800-0000-1000-8000-00805f9b34fb");
    platform::Uuid uuid = *platform::Uuid::Parse("fa4e5e00-0000-4000-8000-000000000000");
    // The index goes into the last byte: service 3 gets the made-up UUID ending in 03. One byte
    // keeps indices 1 to 255 distinct; 257 would repeat the UUID of 1.
    uuid.bytes[15] = static_cast<std::uint8_t>(index);
    return uuid;
}

// One object serves all handlers of a raise. It owns a copy of the bytes, so a handler may keep it
// after the raise has returned and the sender's vector is gone.
class FakeValueChangedArgs : public ComObject<gatt::IGattValueChangedEventArgs> {
public:
    explicit FakeValueChangedArgs(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    // Builds a new buffer from the stored bytes on each call and passes its reference to the
    // caller.
    HRESULT STDMETHODCALLTYPE get_CharacteristicValue(IBuffer** value) override {
        if (!value) return E_POINTER;
        *value = MakeBuffer(bytes_).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Timestamp(INT64* value) override {
        if (!value) return E_POINTER;
        *value = timestamp_;
        return S_OK;
    }

private:
    const std::vector<std::uint8_t> bytes_;
    // Taken once, when the object is made, so all handlers of one raise read the same time.
    const INT64 timestamp_ = Now();
};

// A fixed snapshot of one query: status and items are set at construction and do not follow the
// simulator later. With a forced failure the list is empty, and get_Characteristics still returns
// a view instead of null.
class FakeCharacteristicsResult : public ComObject<gatt::IGattCharacteristicsResult> {
public:
    FakeCharacteristicsResult(GattStatus status, std::vector<ComRef<gatt::IGattCharacteristic>> items)
        : status_(status), items_(std::move(items)) {}
    HRESULT STDMETHODCALLTYPE get_Status(GattStatus* value) override {
        if (!value) return E_POINTER;
        *value = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ProtocolError(IInspectable** value) override {
        if (!value) return E_POINTER;
        *value = nullptr;  // no protocol error code
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Characteristics(
        ABI::Windows::Foundation::Collections::IVectorView<gatt::GattCharacteristic*>** value) override {
        if (!value) return E_POINTER;
        *value = MakeCom<Characteristics>(items_).detach();
        return S_OK;
    }

private:
    const GattStatus status_;
    const std::vector<ComRef<gatt::IGattCharacteristic>> items_;
};

// Same shape as the characteristics result. The services listed here hold their device until
// closed or released, so keeping this result alive can keep the link too.
class FakeServicesResult : public ComObject<gatt::IGattDeviceServicesResult> {
public:
    FakeServicesResult(GattStatus status, std::vector<ComRef<gatt::IGattDeviceService>> items)
        : status_(status), items_(std::move(items)) {}
    HRESULT STDMETHODCALLTYPE get_Status(GattStatus* value) override {
        if (!value) return E_POINTER;
        *value = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ProtocolError(IInspectable** value) override {
        if (!value) return E_POINTER;
        *value = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Services(
        ABI::Windows::Foundation::Collections::IVectorView<gatt::GattDeviceService*>** value) override {
        if (!value) return E_POINTER;
        *value = MakeCom<Services>(items_).detach();
        return S_OK;
    }

private:
    const GattStatus status_;
    const std::vector<ComRef<gatt::IGattDeviceService>> items_;
};

}  // namespace

// Wraps one characteristic of the simulator. Unlike a device or a service it cannot be closed:
// sim_ is set for life, and the subscription ends with the last handler or in the destructor. It
// does not hold the FakeService or FakeDevice it came from.
class FakeCharacteristic : public Reachable<gatt::IGattCharacteristic> {
public:
    // uuid_ is read from the member sim_, as the parameter has been moved from by then. That needs
    // sim_ declared before uuid_, and likewise state_ before valueChanged_, which refers to it.
    FakeCharacteristic(std::shared_ptr<State> state, std::shared_ptr<platform::BleCharacteristic> sim, std::uint64_t address)
        : state_(std::move(state)),
          sim_(std::move(sim)),
          address_(address),
          uuid_(sim_->GetUuid()),
          valueChanged_(*state_, Event::ValueChanged, Call::AddValueChanged) {
        ++state_->records.liveCharacteristics;
    }
    ~FakeCharacteristic() override {
        --state_->records.liveCharacteristics;
        // Handlers may still be registered when the last reference goes; this ends the simulator's
        // subscription for them.
        Unsubscribe(valueToken_);
    }

    // Lets Send tell apart characteristics that have the same UUID on different devices.
    std::uint64_t Address() const { return address_; }
    const platform::Uuid& Uuid() const { return uuid_; }

    // Returns how many handlers ran.
    std::size_t RaiseValueChanged(const std::vector<std::uint8_t>& bytes) {
        // Reached both from the simulator's subscription and from Send. The local reference keeps
        // the arguments alive until Raise has called the last handler.
        const auto args = MakeCom<FakeValueChangedArgs>(bytes);
        return valueChanged_.Raise(static_cast<gatt::IGattCharacteristic*>(this),
                                   static_cast<gatt::IGattValueChangedEventArgs*>(args.get()));
    }

    HRESULT STDMETHODCALLTYPE GetDescriptors(GUID, IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CharacteristicProperties(gatt::GattCharacteristicProperties* value) override {
        if (!value) return E_POINTER;
        *value = state_->knobs.characteristicProperties.load();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ProtectionLevel(gatt::GattProtectionLevel*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ProtectionLevel(gatt::GattProtectionLevel) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_UserDescription(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Uuid(GUID* value) override {
        if (!value) return E_POINTER;
        *value = ToGuid(uuid_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AttributeHandle(UINT16*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_PresentationFormats(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadValueAsync(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadValueWithCacheModeAsync(bt::BluetoothCacheMode, IInspectable**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE WriteValueAsync(IBuffer* value, StatusOperation** operation) override {
        // A plain write is a write with response; both entry points share Write, so failures and
        // counts work alike.
        return Write(value, gatt::GattWriteOption::GattWriteOption_WriteWithResponse, operation);
    }
    HRESULT STDMETHODCALLTYPE WriteValueWithOptionAsync(IBuffer* value, gatt::GattWriteOption option,
                                                        StatusOperation** operation) override {
        return Write(value, option, operation);
    }
    HRESULT STDMETHODCALLTYPE ReadClientCharacteristicConfigurationDescriptorAsync(IInspectable**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE WriteClientCharacteristicConfigurationDescriptorAsync(
        gatt::GattClientCharacteristicConfigurationDescriptorValue value, StatusOperation** operation) override {
        if (const HRESULT failure = state_->FailureOf(Call::WriteClientConfiguration); FAILED(failure)) return failure;
        // Counts calls that got past the injected failure, including those that will be answered
        // with a forced status.
        ++state_->records.clientConfigurationWrites;
        // Read now and captured by the work, so changing the knob before completion does not alter
        // a write already begun.
        const GattStatus forced = state_->knobs.clientConfigurationStatus.load();
        using Descriptor = gatt::GattClientCharacteristicConfigurationDescriptorValue;
        // Only None switches notifications off. Any other value, Indicate included, is passed on
        // as Notify.
        const auto configuration = value == Descriptor::GattClientCharacteristicConfigurationDescriptorValue_None
                                       ? platform::ClientConfiguration::None
                                       : platform::ClientConfiguration::Notify;
        return StartOperation<GattStatus, GattStatus>(
            state_, Op::WriteClientConfiguration,
            [sim = sim_, forced, configuration]() -> StatusAsync::Outcome {
                // The operation itself succeeds and carries the bad status as its result. The
                // simulator is not told, so its configuration stays as it was.
                if (!IsSuccess(forced)) return {S_OK, forced};
                // The cast carries the number over unchanged, so the simulator's status values
                // have to match those of GattCommunicationStatus.
                return {S_OK, static_cast<GattStatus>(sim->WriteClientConfiguration(configuration))};
            },
            operation, /*eager=*/true);
    }
    HRESULT STDMETHODCALLTYPE add_ValueChanged(ValueHandler* handler, EventRegistrationToken* token) override {
        if (const HRESULT hr = valueChanged_.Add(handler, token); FAILED(hr)) return hr;
        std::lock_guard lock(mutex_);
        // Token 0 means not subscribed yet. Further handlers share the one subscription, since
        // RaiseValueChanged reaches them all; subscribing per handler would deliver each value
        // several times.
        if (valueToken_ == 0) {
            valueToken_ = sim_->SubscribeValueChanged(
                [weak = WeakCom<FakeCharacteristic>(this)](const std::vector<std::uint8_t>& bytes) {
                    if (auto self = weak.Lock()) self->RaiseValueChanged(bytes);
                });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_ValueChanged(EventRegistrationToken token) override {
        valueChanged_.Remove(token);
        platform::Token value = 0;
        {
            std::lock_guard lock(mutex_);
            // The token is taken only once no handler is left, and reset to 0 so that the next add
            // subscribes again. Emptiness and token are looked at under the same lock that
            // add_ValueChanged uses for subscribing.
            if (valueChanged_.Empty()) value = std::exchange(valueToken_, 0);
        }
        // Done without mutex_, so the lock is not held while calling into the simulator.
        Unsubscribe(value);
        return S_OK;
    }

private:
    // Checks come first: an injected failure or an unreadable buffer returns at once, and is
    // neither counted nor sent.
    HRESULT Write(IBuffer* buffer, gatt::GattWriteOption option, StatusOperation** operation) {
        if (const HRESULT failure = state_->FailureOf(Call::WriteValue); FAILED(failure)) return failure;
        // The work gets its own copy of the bytes, so the operation does not depend on the
        // caller's buffer after this call.
        std::vector<std::uint8_t> bytes;
        if (const HRESULT hr = ReadBuffer(buffer, bytes); FAILED(hr)) return hr;
        // The conditional picks which counter to raise. Anything other than WriteWithoutResponse
        // counts as a write with response.
        ++(option == gatt::GattWriteOption::GattWriteOption_WriteWithoutResponse ? state_->records.writesWithoutResponse
                                                                                 : state_->records.writesWithResponse);
        return StartOperation<GattStatus, GattStatus>(
            state_, Op::Write,
            [sim = sim_, bytes = std::move(bytes)]() -> StatusAsync::Outcome {
                // Both write options take this one path and report success; which option was used
                // shows only in the records.
                sim->WriteWithoutResponse(bytes);
                return {S_OK, GattStatus::GattCommunicationStatus_Success};
            },
            operation, /*eager=*/true);
    }

    // At once, for the reason the device gives.
    void Unsubscribe(platform::Token token) {
        // Zero means there is nothing to end. sim_ needs no check, as it is never reset.
        if (token != 0) sim_->UnsubscribeValueChanged(token);
    }

    const std::shared_ptr<State> state_;
    const std::shared_ptr<platform::BleCharacteristic> sim_;
    const std::uint64_t address_;
    const platform::Uuid uuid_;
    // Guards valueToken_ alone; the other fields are const, and valueChanged_ locks itself.
    std::mutex mutex_;
    platform::Token valueToken_ = 0;
    EventSource<ValueHandler> valueChanged_;
};

namespace {

// Holds the device, as Windows keeps the link for an open service.
class FakeService : public ComObject<gatt::IGattDeviceService, gatt::IGattDeviceService3, IClosable> {
public:
    // address_ is read from the parameter before device_ takes it over by move. The order of the
    // member declarations decides this, not the order written here: with device_ declared first,
    // address_ would be read through a null pointer.
    FakeService(std::shared_ptr<State> state, std::shared_ptr<platform::BleService> sim,
                std::shared_ptr<platform::BleDevice> device, platform::Uuid uuid)
        : state_(std::move(state)), address_(device->Address()), uuid_(uuid), sim_(std::move(sim)), device_(std::move(device)) {
        ++state_->records.liveServices;
    }
    // Counts destroyed objects, whether or not Close was called; servicesClosed counts the calls
    // to Close.
    ~FakeService() override { --state_->records.liveServices; }

    // IGattDeviceService
    HRESULT STDMETHODCALLTYPE GetCharacteristics(
        GUID, ABI::Windows::Foundation::Collections::IVectorView<gatt::GattCharacteristic*>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIncludedServices(
        GUID, ABI::Windows::Foundation::Collections::IVectorView<gatt::GattDeviceService*>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Uuid(GUID* value) override {
        if (!value) return E_POINTER;
        *value = ToGuid(uuid_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AttributeHandle(UINT16*) override { return E_NOTIMPL; }

    // IGattDeviceService3
    HRESULT STDMETHODCALLTYPE get_DeviceAccessInformation(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Session(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_SharingMode(INT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RequestAccessAsync(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenAsync(INT32, IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCharacteristicsAsync(CharacteristicsOperation** operation) override {
        if (const HRESULT failure = state_->FailureOf(Call::GetCharacteristicsAsync); FAILED(failure)) return failure;
        std::shared_ptr<platform::BleService> sim;
        {
            std::lock_guard lock(mutex_);
            // Copied under the lock, so a Close on another thread cannot destroy the simulated
            // service between the check and its use.
            sim = sim_;
        }
        if (!sim) return kClosed;
        using Async = FakeAsync<gatt::GattCharacteristicsResult*, gatt::IGattCharacteristicsResult*>;
        // The work captures the state, the service and the address but not this object, so the
        // FakeService may be closed or released while it is pending.
        return StartOperation<gatt::GattCharacteristicsResult*, gatt::IGattCharacteristicsResult*>(
            state_, Op::Characteristics,
            [state = state_, sim = std::move(sim), address = address_]() -> Async::Outcome {
                return {S_OK, MakeCharacteristicsResult(state, *sim, address)};
            },
            operation);
    }
    HRESULT STDMETHODCALLTYPE GetCharacteristicsWithCacheModeAsync(bt::BluetoothCacheMode, CharacteristicsOperation**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetCharacteristicsForUuidAsync(GUID, CharacteristicsOperation**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCharacteristicsForUuidWithCacheModeAsync(GUID, bt::BluetoothCacheMode,
                                                                          CharacteristicsOperation**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIncludedServicesAsync(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIncludedServicesWithCacheModeAsync(bt::BluetoothCacheMode, IInspectable**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIncludedServicesForUuidAsync(GUID, IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIncludedServicesForUuidWithCacheModeAsync(GUID, bt::BluetoothCacheMode,
                                                                           IInspectable**) override {
        return E_NOTIMPL;
    }

    // IClosable: later calls answer RO_E_CLOSED.
    HRESULT STDMETHODCALLTYPE Close() override {
        ++state_->records.servicesClosed;
        std::shared_ptr<platform::BleService> sim;  // both let go outside the lock
        std::shared_ptr<platform::BleDevice> device;
        // Locals are destroyed in reverse order, so the lock goes first, and then device and sim.
        // Declared above them, the guard would still be held while the last reference to the
        // device is dropped and the simulator reacts.
        std::lock_guard lock(mutex_);
        sim = std::move(sim_);
        // This may be the reference that kept the link after the FakeDevice was closed. A second
        // Close moves null pointers and changes only the counter.
        device = std::move(device_);
        return S_OK;
    }

private:
    // Static, because it runs from the operation, when the FakeService may already be gone.
    static ComRef<gatt::IGattCharacteristicsResult> MakeCharacteristicsResult(const std::shared_ptr<State>& state,
                                                                             platform::BleService& service,
                                                                             std::uint64_t address) {
        // With a forced status the simulator is not asked, and the result has no characteristics.
        if (const GattStatus forced = state->knobs.characteristicsStatus.load(); !IsSuccess(forced)) {
            return AsInterface<gatt::IGattCharacteristicsResult>(
                MakeCom<FakeCharacteristicsResult>(forced, std::vector<ComRef<gatt::IGattCharacteristic>>{}));
        }
        const platform::CharacteristicsResult found = service.GetCharacteristics();
        std::vector<ComRef<gatt::IGattCharacteristic>> items;
        for (const auto& characteristic : found.characteristics) {
            // Each query makes new objects, even for characteristics found before. Two queries
            // give two fakes with the same UUID and address, and handlers have to be removed from
            // the one they were added to.
            auto fake = MakeCom<FakeCharacteristic>(state, characteristic, address);
            // Registered here so that Send can find it. This must come before the move below,
            // which empties fake.
            state->characteristics.Add(fake.get());
            items.push_back(AsInterface<gatt::IGattCharacteristic>(std::move(fake)));
        }
        return AsInterface<gatt::IGattCharacteristicsResult>(
            MakeCom<FakeCharacteristicsResult>(static_cast<GattStatus>(found.status), std::move(items)));
    }

    const std::shared_ptr<State> state_;
    const std::uint64_t address_;
    const platform::Uuid uuid_;
    std::mutex mutex_;
    std::shared_ptr<platform::BleService> sim_;  // both null once closed
    // No method calls it after construction; holding the reference is its whole purpose, as it
    // keeps the simulated device in use until Close.
    std::shared_ptr<platform::BleDevice> device_;
};

// Raises ValueChanged directly on the matching fakes, without going through the simulator. It
// returns how many characteristics had a handler.
std::size_t Send(const std::shared_ptr<State>& state, std::optional<std::uint64_t> address, const platform::Uuid& uuid,
                 const std::vector<std::uint8_t>& bytes) {
    std::size_t reached = 0;
    // Captures by reference, which depends on RunAndWait returning only after the work is done;
    // reached is read right after it.
    state->RunAndWait([&] {
        for (const auto& characteristic : state->characteristics.Live()) {
            // Without an address the UUID alone decides. If two devices each have this
            // characteristic with a handler, the result is 2; with the address of one of them it
            // is 1.
            if (characteristic->Uuid() != uuid || (address && characteristic->Address() != *address)) continue;
            // Counts characteristics, not handlers: one with three handlers adds 1, one with none
            // adds nothing.
            if (characteristic->RaiseValueChanged(bytes) > 0) ++reached;
        }
    });
    return reached;
}

}  // namespace

// Runs inside the operation that GetGattServicesAsync starts on the device.
ComRef<gatt::IGattDeviceServicesResult> MakeServicesResult(const std::shared_ptr<State>& state,
                                                          const std::shared_ptr<platform::BleDevice>& device) {
    if (const GattStatus forced = state->knobs.servicesStatus.load(); !IsSuccess(forced)) {
        return AsInterface<gatt::IGattDeviceServicesResult>(
            MakeCom<FakeServicesResult>(forced, std::vector<ComRef<gatt::IGattDeviceService>>{}));
    }
    const platform::ServicesResult found = device->GetGattServices();
    std::vector<ComRef<gatt::IGattDeviceService>> services;
    // The position in the simulator's list decides the UUID, so a service keeps its UUID across
    // queries only as long as that order stays the same.
    for (std::size_t i = 0; i < found.services.size(); ++i) {
        // Each service gets its own reference to the device, so all of them have to be closed or
        // released before the link can drop.
        services.push_back(
            AsInterface<gatt::IGattDeviceService>(MakeCom<FakeService>(state, found.services[i], device, ServiceUuid(i))));
    }
    return AsInterface<gatt::IGattDeviceServicesResult>(
        MakeCom<FakeServicesResult>(static_cast<GattStatus>(found.status), std::move(services)));
}

}  // namespace detail

// Reaches the characteristic on every device that has it. Blocks until the handlers have returned,
// so a handler must not wait for the calling thread.
std::size_t FakeWorld::SendValue(const platform::Uuid& characteristic, const std::vector<std::uint8_t>& bytes) {
    return detail::Send(state_, std::nullopt, characteristic, bytes);
}

// The same for one device only, which matters when two controllers expose the same characteristic
// UUID.
std::size_t FakeWorld::SendValue(std::uint64_t address, const platform::Uuid& characteristic,
                                 const std::vector<std::uint8_t>& bytes) {
    return detail::Send(state_, address, characteristic, bytes);
}

}  // namespace joycon::transport::winrt::fake
