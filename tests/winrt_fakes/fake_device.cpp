// BluetoothLEDevice over a device of the simulator. Like Windows, it keeps the link only while the
// device or one of its services is open: Close (or the last release) lets the simulator drop it.
// ConnectionStatusChanged comes from the simulator's link changes, on its thread.

#include "winrt_fakes/fake_device.h"

#include <mutex>
#include <utility>

#include "winrt_fakes/fake_async.h"
#include "winrt_fakes/fake_events.h"
#include "winrt_fakes/fake_gatt.h"

namespace joycon::transport::winrt::fake::detail {

namespace {

namespace bt = ABI::Windows::Devices::Bluetooth;
namespace gatt = ABI::Windows::Devices::Bluetooth::GenericAttributeProfile;
using ABI::Windows::Foundation::IAsyncOperation;
using ABI::Windows::Foundation::IClosable;
using LinkHandler = ABI::Windows::Foundation::ITypedEventHandler<bt::BluetoothLEDevice*, IInspectable*>;
using ServicesOperation = IAsyncOperation<gatt::GattDeviceServicesResult*>;

// Plausible values; the backend only passes the object on.
class FakeConnectionParameters : public ComObject<bt::IBluetoothLEPreferredConnectionParameters> {
public:
    HRESULT STDMETHODCALLTYPE get_LinkTimeout(UINT16* value) override { return Answer(value, 200); }
    HRESULT STDMETHODCALLTYPE get_ConnectionLatency(UINT16* value) override { return Answer(value, 0); }
    HRESULT STDMETHODCALLTYPE get_MinConnectionInterval(UINT16* value) override { return Answer(value, 6); }
    HRESULT STDMETHODCALLTYPE get_MaxConnectionInterval(UINT16* value) override { return Answer(value, 9); }

private:
    // Shared body of the four getters: a null out-pointer gives E_POINTER and writes nothing,
    // otherwise the constant is stored.
    static HRESULT Answer(UINT16* value, UINT16 answer) {
        if (!value) return E_POINTER;
        *value = answer;
        return S_OK;
    }
};

// Hands out the throughput preset alone; the other two answer E_NOTIMPL. That is what lets
// RequestPreferredConnectionParameters treat whatever object it is given as the throughput preset.
class FakeConnectionParametersStatics : public ComObject<bt::IBluetoothLEPreferredConnectionParametersStatics> {
public:
    HRESULT STDMETHODCALLTYPE get_Balanced(bt::IBluetoothLEPreferredConnectionParameters**) override { return E_NOTIMPL; }
    // Makes a new object on each call. detach gives its reference to the caller, who has to
    // release it.
    HRESULT STDMETHODCALLTYPE get_ThroughputOptimized(bt::IBluetoothLEPreferredConnectionParameters** value) override {
        if (!value) return E_POINTER;
        *value = MakeCom<FakeConnectionParameters>().detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PowerOptimized(bt::IBluetoothLEPreferredConnectionParameters**) override { return E_NOTIMPL; }
};

// What RequestPreferredConnectionParameters answers: closing it withdraws the request.
class FakeConnectionRequest : public ComObject<IClosable> {
public:
    explicit FakeConnectionRequest(std::shared_ptr<State> state) : state_(std::move(state)) {}
    HRESULT STDMETHODCALLTYPE Close() override {
        // Only the counter moves here. There is no closed flag, so a second Close counts again.
        ++state_->records.connectionRequestsClosed;
        return S_OK;
    }

private:
    const std::shared_ptr<State> state_;
};

// A non-null sim_ is what "open" means. Methods take a copy through Sim() and work on that copy
// without the lock, while Close empties the field. The object can therefore outlive its link: it
// stays valid COM, but answers kClosed where it needs the simulator.
class FakeDevice : public Reachable<bt::IBluetoothLEDevice, bt::IBluetoothLEDevice3, bt::IBluetoothLEDevice6, IClosable> {
    using Base = Reachable<bt::IBluetoothLEDevice, bt::IBluetoothLEDevice3, bt::IBluetoothLEDevice6, IClosable>;

public:
    // The parameter is moved into state_ first, so linkChanged_ has to be built from the member.
    // This works because state_ is declared before linkChanged_, and members are initialised in
    // declaration order.
    FakeDevice(std::shared_ptr<State> state, std::shared_ptr<platform::BleDevice> sim, bool answersDevice6)
        : state_(std::move(state)),
          answersDevice6_(answersDevice6),
          sim_(std::move(sim)),
          linkChanged_(*state_, Event::ConnectionStatusChanged, Call::AddConnectionStatusChanged) {
        // Counts objects not yet destroyed, whether closed or not; Close has its own counter,
        // devicesClosed.
        ++state_->records.liveDevices;
    }
    ~FakeDevice() override {
        --state_->records.liveDevices;
        // Ends the subscription of a device released without Close. After Close the pointer is
        // null and the token 0, so this does nothing.
        Unsubscribe(sim_, linkToken_);
    }

    // Older Windows has no IBluetoothLEDevice6.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // Base lists IBluetoothLEDevice6 among its interfaces, so the request has to be caught
        // before it gets there. The flag is const, which keeps the answer the same for the life of
        // the object, as COM demands of QueryInterface.
        if (iid == __uuidof(bt::IBluetoothLEDevice6) && !answersDevice6_) {
            if (out) *out = nullptr;
            return E_NOINTERFACE;
        }
        return Base::QueryInterface(iid, out);
    }

    // IBluetoothLEDevice
    HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Name(HSTRING* value) override {
        const auto sim = Sim();
        return sim ? MakeHString(sim->Name(), value) : kClosed;
    }
    HRESULT STDMETHODCALLTYPE get_GattServices(IInspectable**) override { return E_NOTIMPL; }
    // Asks the simulator each time instead of remembering the last event. The pointer is checked
    // first, so null on a closed device gives E_POINTER, not kClosed.
    HRESULT STDMETHODCALLTYPE get_ConnectionStatus(bt::BluetoothConnectionStatus* value) override {
        if (!value) return E_POINTER;
        const auto sim = Sim();
        if (!sim) return kClosed;
        *value = sim->IsConnected() ? bt::BluetoothConnectionStatus::BluetoothConnectionStatus_Connected
                                    : bt::BluetoothConnectionStatus::BluetoothConnectionStatus_Disconnected;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BluetoothAddress(UINT64* value) override {
        if (!value) return E_POINTER;
        const auto sim = Sim();
        if (!sim) return kClosed;
        *value = sim->Address();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetGattService(GUID, IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NameChanged(LinkHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_NameChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_GattServicesChanged(LinkHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_GattServicesChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ConnectionStatusChanged(LinkHandler* handler, EventRegistrationToken* token) override {
        // A refused handler returns before anything is subscribed, so a failed add leaves no
        // simulator subscription behind.
        if (const HRESULT hr = linkChanged_.Add(handler, token); FAILED(hr)) return hr;
        std::lock_guard lock(mutex_);
        // One simulator subscription serves all handlers. The first add finds token 0 and
        // subscribes; a second finds it set and only joins linkChanged_, whose Raise then reaches
        // both.
        if (sim_ && linkToken_ == 0) {
            // The simulator keeps this callback, so a strong reference in it would keep the device
            // alive and its destructor would never run to unsubscribe. The weak one is turned into
            // a strong one just for the length of the raise.
            linkToken_ = sim_->SubscribeLinkChanged([weak = WeakCom<FakeDevice>(this)](platform::BleDevice&) {
                if (auto self = weak.Lock()) self->RaiseLinkChanged();
            });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_ConnectionStatusChanged(EventRegistrationToken token) override {
        linkChanged_.Remove(token);
        std::shared_ptr<platform::BleDevice> sim;
        platform::Token link = 0;
        {
            std::lock_guard lock(mutex_);
            // With handlers A and B, removing A leaves the token alone; removing B empties the
            // source and takes the token. It goes back to 0, so a later add subscribes afresh.
            if (linkChanged_.Empty()) {
                sim = sim_;
                link = std::exchange(linkToken_, 0);
            }
        }
        // Called after mutex_ is released, because the simulator's callback takes the same mutex
        // through Sim().
        Unsubscribe(sim, link);
        return S_OK;
    }

    // IBluetoothLEDevice3
    HRESULT STDMETHODCALLTYPE get_DeviceAccessInformation(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RequestAccessAsync(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGattServicesAsync(ServicesOperation** operation) override {
        // Injected failures and a closed device are reported by the call itself, with no operation
        // created. Once started, the outcome arrives through the operation.
        if (const HRESULT failure = state_->FailureOf(Call::GetGattServicesAsync); FAILED(failure)) return failure;
        auto sim = Sim();
        if (!sim) return kClosed;
        using Async = FakeAsync<gatt::GattDeviceServicesResult*, gatt::IGattDeviceServicesResult*>;
        // The work captures the state and its own reference to the simulated device, not this
        // object. A Close or release while it is pending does not take the device away from it.
        return StartOperation<gatt::GattDeviceServicesResult*, gatt::IGattDeviceServicesResult*>(
            state_, Op::GattServices,
            [state = state_, sim = std::move(sim)]() -> Async::Outcome { return {S_OK, MakeServicesResult(state, sim)}; },
            operation);
    }
    HRESULT STDMETHODCALLTYPE GetGattServicesWithCacheModeAsync(bt::BluetoothCacheMode, ServicesOperation**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetGattServicesForUuidAsync(GUID, ServicesOperation**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGattServicesForUuidWithCacheModeAsync(GUID, bt::BluetoothCacheMode,
                                                                       ServicesOperation**) override {
        return E_NOTIMPL;
    }

    // IBluetoothLEDevice6
    HRESULT STDMETHODCALLTYPE GetConnectionParameters(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectionPhy(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RequestPreferredConnectionParameters(bt::IBluetoothLEPreferredConnectionParameters* parameters,
                                                                   IInspectable** request) override {
        // Bad arguments are refused before the output is touched. From here on *request is null
        // until the end, so each later failure leaves the caller with null and nothing to release.
        if (!parameters || !request) return E_INVALIDARG;
        *request = nullptr;
        if (const HRESULT failure = state_->FailureOf(Call::RequestPreferredConnectionParameters); FAILED(failure)) {
            return failure;
        }
        const auto sim = Sim();
        if (!sim) return kClosed;
        // Counted after the failure and closed checks, so the record holds just the requests
        // passed on to the simulator.
        ++state_->records.connectionParameterRequests;
        sim->RequestThroughputConnectionParameters();  // the only preset handed out
        *request = AsInterface<IClosable>(MakeCom<FakeConnectionRequest>(state_)).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_ConnectionParametersChanged(LinkHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ConnectionParametersChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ConnectionPhyChanged(LinkHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ConnectionPhyChanged(EventRegistrationToken) override { return E_NOTIMPL; }

    // IClosable: later calls answer RO_E_CLOSED.
    HRESULT STDMETHODCALLTYPE Close() override {
        // Each call is counted, repeated ones too. A second Close finds a null pointer and token
        // 0, and has no other effect.
        ++state_->records.devicesClosed;
        std::shared_ptr<platform::BleDevice> sim;
        platform::Token link = 0;
        {
            std::lock_guard lock(mutex_);
            // Moving leaves sim_ null, which marks the device closed. The local copy is still
            // needed to unsubscribe, and is let go at return, outside the lock. Services hold
            // their own references, so the simulated device may live on.
            sim = std::move(sim_);
            link = std::exchange(linkToken_, 0);
        }
        Unsubscribe(sim, link);
        return S_OK;
    }

private:
    // Returns a copy, null once closed. The copy keeps the simulated device alive for the caller
    // even if Close runs on another thread meanwhile.
    std::shared_ptr<platform::BleDevice> Sim() const {
        std::lock_guard lock(mutex_);
        return sim_;
    }

    void RaiseLinkChanged() {
        // A change already on its way when Close unsubscribes can still arrive, and is dropped
        // here. Handlers stay registered after Close, so this check is what silences them.
        if (!Sim()) return;  // closed
        // The event arguments are null, so a handler has to ask the sender for
        // get_ConnectionStatus.
        linkChanged_.Raise(static_cast<bt::IBluetoothLEDevice*>(this), static_cast<IInspectable*>(nullptr));
    }

    // At once, so the simulator's handler counts show what the backend holds. Safe: a handler in
    // progress only hands the event to the backend's delegate, which never waits.
    static void Unsubscribe(const std::shared_ptr<platform::BleDevice>& sim, platform::Token token) {
        // Token 0 means no subscription and a null pointer a closed device, so callers can pass
        // whatever they took from the fields.
        if (sim && token != 0) sim->UnsubscribeLinkChanged(token);
    }

    // Has to stay declared before linkChanged_, which keeps a reference to the State: it is then
    // built earlier and destroyed later.
    const std::shared_ptr<State> state_;
    const bool answersDevice6_;
    // Guards sim_ and linkToken_. linkChanged_ has a lock of its own, taken inside this one by
    // Empty(); keep that order.
    mutable std::mutex mutex_;
    std::shared_ptr<platform::BleDevice> sim_;  // null once closed
    // Zero while not subscribed. Non-zero only while sim_ is set, since Close clears both under
    // one lock.
    platform::Token linkToken_ = 0;
    EventSource<LinkHandler> linkChanged_;
};

class FakeDeviceStatics : public ComObject<bt::IBluetoothLEDeviceStatics> {
public:
    explicit FakeDeviceStatics(std::shared_ptr<State> state) : state_(std::move(state)) {}
    HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING, IAsyncOperation<bt::BluetoothLEDevice*>**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FromBluetoothAddressAsync(UINT64 address,
                                                        IAsyncOperation<bt::BluetoothLEDevice*>** operation) override {
        if (const HRESULT failure = state_->FailureOf(Call::FromBluetoothAddressAsync); FAILED(failure)) return failure;
        using Async = FakeAsync<bt::BluetoothLEDevice*, bt::IBluetoothLEDevice*>;
        return StartOperation<bt::BluetoothLEDevice*, bt::IBluetoothLEDevice*>(
            state_, Op::DeviceFromAddress,
            [state = state_, address]() -> Async::Outcome {
                // An empty outcome carries no device. The knob forces it; an address the simulator
                // cannot open gives the same.
                if (state->knobs.deviceLookupAnswersNull) return {};
                auto sim = state->sim->OpenDevice(address);
                if (!sim) return {};
                // The knob is read when the lookup runs and copied into the device, so changing it
                // later affects only devices opened afterwards.
                auto device = MakeCom<FakeDevice>(state, std::move(sim), state->knobs.connectionParametersSupported.load());
                return {S_OK, AsInterface<bt::IBluetoothLEDevice>(std::move(device))};
            },
            operation);
    }
    HRESULT STDMETHODCALLTYPE GetDeviceSelector(HSTRING*) override { return E_NOTIMPL; }

private:
    const std::shared_ptr<State> state_;
};

}  // namespace

ComRef<IInspectable> MakeDeviceStatics(std::shared_ptr<State> state) {
    return AsInterface<IInspectable>(AsInterface<bt::IBluetoothLEDeviceStatics>(MakeCom<FakeDeviceStatics>(std::move(state))));
}

// The state is ignored: the presets record nothing and obey no knob.
ComRef<IInspectable> MakeConnectionParametersStatics(std::shared_ptr<State>) {
    return AsInterface<IInspectable>(
        AsInterface<bt::IBluetoothLEPreferredConnectionParametersStatics>(MakeCom<FakeConnectionParametersStatics>()));
}

}  // namespace joycon::transport::winrt::fake::detail
