// The default adapter (the simulator's address) and its radio, whose state the test sets.

#include "winrt_fakes/fake_adapter.h"

#include "winrt_fakes/fake_async.h"
#include "winrt_fakes/fake_events.h"

namespace joycon::transport::winrt::fake {

namespace detail {

namespace {

namespace bt = ABI::Windows::Devices::Bluetooth;
namespace radios = ABI::Windows::Devices::Radios;
using ABI::Windows::Foundation::IAsyncOperation;
using RadioHandler = ABI::Windows::Foundation::ITypedEventHandler<radios::Radio*, IInspectable*>;

// Shared end of the boolean getters. A null out pointer gives E_POINTER before anything is
// written.
HRESULT Answer(boolean* value, bool answer) {
    if (!value) return E_POINTER;
    *value = answer;
    return S_OK;
}

}  // namespace

// The radio is Reachable, so its reference count lives apart from it and a weak reference can tell
// when it is gone. GetRadioAsync enters each new radio in state->radios, and SetRadioOn goes
// through the live ones there to raise the event.
class FakeRadio : public Reachable<radios::IRadio> {
public:
    explicit FakeRadio(std::shared_ptr<State> state)
        : state_(std::move(state)), stateChanged_(*state_, Event::RadioStateChanged, Call::AddRadioStateChanged) {}

    // The event carries null arguments, so a handler learns the new state by calling get_State on
    // the sender.
    void RaiseStateChanged() {
        stateChanged_.Raise(static_cast<radios::IRadio*>(this), static_cast<IInspectable*>(nullptr));
    }

    HRESULT STDMETHODCALLTYPE SetStateAsync(radios::RadioState, IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_StateChanged(RadioHandler* handler, EventRegistrationToken* token) override {
        return stateChanged_.Add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
        return stateChanged_.Remove(token);
    }
    // Reads the shared flag at each call instead of a copy taken at creation, so all radio objects
    // made from one State agree.
    HRESULT STDMETHODCALLTYPE get_State(radios::RadioState* value) override {
        if (!value) return E_POINTER;
        *value = state_->radioOn ? radios::RadioState::RadioState_On : radios::RadioState::RadioState_Off;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Name(HSTRING* value) override { return MakeHString("Bluetooth", value); }
    HRESULT STDMETHODCALLTYPE get_Kind(radios::RadioKind* value) override {
        if (!value) return E_POINTER;
        *value = radios::RadioKind::RadioKind_Bluetooth;
        return S_OK;
    }

private:
    // Must stay declared before stateChanged_: members are initialized in declaration order, and
    // stateChanged_ is built from *state_.
    const std::shared_ptr<State> state_;
    EventSource<RadioHandler> stateChanged_;
};

namespace {

// The address is fixed when the adapter is created, while the support flags are read from the
// knobs at each call, so a later change of a knob shows in an adapter already handed out.
class FakeAdapter : public ComObject<bt::IBluetoothAdapter> {
public:
    FakeAdapter(std::shared_ptr<State> state, std::uint64_t address) : state_(std::move(state)), address_(address) {}

    HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_BluetoothAddress(UINT64* value) override {
        if (!value) return E_POINTER;
        *value = address_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsClassicSupported(boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsLowEnergySupported(boolean* value) override {
        return Answer(value, state_->knobs.lowEnergySupported);
    }
    HRESULT STDMETHODCALLTYPE get_IsPeripheralRoleSupported(boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsCentralRoleSupported(boolean* value) override {
        return Answer(value, state_->knobs.centralRoleSupported);
    }
    HRESULT STDMETHODCALLTYPE get_IsAdvertisementOffloadSupported(boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRadioAsync(IAsyncOperation<radios::Radio*>** operation) override {
        // A failure set for the call is returned at once and no operation exists. A failure set
        // for Op::Radio is different: StartOperation still returns S_OK and the operation itself
        // ends with the error.
        if (const HRESULT failure = state_->FailureOf(Call::GetRadioAsync); FAILED(failure)) return failure;
        using Async = FakeAsync<radios::Radio*, radios::IRadio*>;
        // The producer holds its own reference to the state, not the adapter, because the
        // operation may outlive the adapter that started it.
        return StartOperation<radios::Radio*, radios::IRadio*>(
            state_, Op::Radio,
            [state = state_]() -> Async::Outcome {
                // Runs when the operation finishes, not when it is asked for, and makes a new
                // radio each time. An operation canceled before that point makes none.
                auto radio = MakeCom<FakeRadio>(state);
                // Has to come before the return, which moves the reference out of radio and leaves
                // nothing to register.
                state->radios.Add(radio.get());
                return {S_OK, AsInterface<radios::IRadio>(std::move(radio))};
            },
            operation);
    }

private:
    const std::shared_ptr<State> state_;
    const std::uint64_t address_;
};

class FakeAdapterStatics : public ComObject<bt::IBluetoothAdapterStatics> {
public:
    explicit FakeAdapterStatics(std::shared_ptr<State> state) : state_(std::move(state)) {}
    HRESULT STDMETHODCALLTYPE GetDeviceSelector(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING, IAsyncOperation<bt::BluetoothAdapter*>**) override { return E_NOTIMPL; }
    // Null when the world has no adapter, or the simulator none.
    HRESULT STDMETHODCALLTYPE GetDefaultAsync(IAsyncOperation<bt::BluetoothAdapter*>** operation) override {
        if (const HRESULT failure = state_->FailureOf(Call::GetDefaultAdapterAsync); FAILED(failure)) return failure;
        using Async = FakeAsync<bt::BluetoothAdapter*, bt::IBluetoothAdapter*>;
        return StartOperation<bt::BluetoothAdapter*, bt::IBluetoothAdapter*>(
            state_, Op::DefaultAdapter,
            [state = state_]() -> Async::Outcome {
                // The address is looked up when the operation finishes, so the answer reflects the
                // simulator at that moment.
                const auto address = state->sim->LocalAdapterAddress();
                // An empty Outcome has error S_OK and a null result: the operation ends as
                // Completed, and GetResults returns S_OK with a null adapter. Callers must check
                // the pointer as well as the HRESULT.
                if (!state->knobs.adapterPresent || !address) return {};
                return {S_OK, AsInterface<bt::IBluetoothAdapter>(MakeCom<FakeAdapter>(state, *address))};
            },
            operation);
    }

private:
    const std::shared_ptr<State> state_;
};

}  // namespace

// Converts in two steps so that the IInspectable handed out is the base of the statics interface.
// Each AsInterface passes the single reference on, so the count stays at one.
ComRef<IInspectable> MakeAdapterStatics(std::shared_ptr<State> state) {
    return AsInterface<IInspectable>(AsInterface<bt::IBluetoothAdapterStatics>(MakeCom<FakeAdapterStatics>(std::move(state))));
}

}  // namespace detail

// The flag is set before the handlers run, so a handler that calls get_State sees the new value.
// The event is raised even if the radio already was in that state.
void FakeWorld::SetRadioOn(bool on) {
    const auto state = state_;
    state->radioOn = on;
    state->RunAndWait([state] {
        for (const auto& radio : state->radios.Live()) radio->RaiseStateChanged();
    });
}

}  // namespace joycon::transport::winrt::fake
