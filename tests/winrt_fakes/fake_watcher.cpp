// The advertisement watcher. Each run owns a watcher of the simulator, whose thread plays the
// runtime's thread pool for Received. Stop returns at once, as on Windows; the simulator's watcher
// is let go on a thread of the fake, and Stopped follows the run's last Received.

#include "winrt_fakes/fake_watcher.h"

#include <activation.h>

#include <cstdint>
#include <mutex>

#include "winrt_fakes/fake_buffer.h"
#include "winrt_fakes/fake_collections.h"
#include "winrt_fakes/fake_events.h"

namespace joycon::transport::winrt::fake {

namespace detail {

namespace {

namespace adv = ABI::Windows::Devices::Bluetooth::Advertisement;
namespace bt = ABI::Windows::Devices::Bluetooth;
using ABI::Windows::Storage::Streams::IBuffer;

// Owns its copy of one company section, so the object stays valid after the advertisement it came
// from is gone. It is read-only: the setters answer E_NOTIMPL.
class FakeManufacturerData : public ComObject<adv::IBluetoothLEManufacturerData> {
public:
    explicit FakeManufacturerData(platform::ManufacturerSection section) : section_(std::move(section)) {}
    HRESULT STDMETHODCALLTYPE get_CompanyId(UINT16* value) override {
        if (!value) return E_POINTER;
        *value = section_.companyId;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_CompanyId(UINT16) override { return E_NOTIMPL; }
    // Builds a new buffer on each call; detach hands its reference to the caller, who must release
    // it.
    HRESULT STDMETHODCALLTYPE get_Data(IBuffer** value) override {
        if (!value) return E_POINTER;
        *value = MakeBuffer(section_.data).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Data(IBuffer*) override { return E_NOTIMPL; }

private:
    const platform::ManufacturerSection section_;
};

using ManufacturerDataList = FakeVector<adv::BluetoothLEManufacturerData*, adv::IBluetoothLEManufacturerData>;

// Exposes only the manufacturer sections of an advertisement; flags, name, service UUIDs and the
// filtered lookups answer E_NOTIMPL, so code under test has to find a company by walking
// get_ManufacturerData.
class FakeAdvertisement : public ComObject<adv::IBluetoothLEAdvertisement> {
public:
    explicit FakeAdvertisement(std::vector<platform::ManufacturerSection> sections) : sections_(std::move(sections)) {}
    HRESULT STDMETHODCALLTYPE get_Flags(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Flags(IInspectable*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocalName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_LocalName(HSTRING) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ServiceUuids(IInspectable**) override { return E_NOTIMPL; }
    // Makes a new vector with new items on each call, so a caller that alters its vector does not
    // affect the next one. No sections gives an empty vector, not null.
    HRESULT STDMETHODCALLTYPE get_ManufacturerData(
        ABI::Windows::Foundation::Collections::IVector<adv::BluetoothLEManufacturerData*>** value) override {
        if (!value) return E_POINTER;
        std::vector<ComRef<adv::IBluetoothLEManufacturerData>> items;
        for (const auto& section : sections_) {
            items.push_back(AsInterface<adv::IBluetoothLEManufacturerData>(MakeCom<FakeManufacturerData>(section)));
        }
        *value = MakeCom<ManufacturerDataList>(std::move(items)).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DataSections(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetManufacturerDataByCompanyId(
        UINT16, ABI::Windows::Foundation::Collections::IVectorView<adv::BluetoothLEManufacturerData*>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetSectionsByType(BYTE, IInspectable**) override { return E_NOTIMPL; }

private:
    const std::vector<platform::ManufacturerSection> sections_;
};

// A snapshot of one advertisement, shared by the handlers of that raise. Address and sections come
// from the simulator, while the signal strength is a constant -50.
class FakeReceivedArgs : public ComObject<adv::IBluetoothLEAdvertisementReceivedEventArgs> {
public:
    // The type is passed apart from the advertisement because it comes from the test's
    // advertisementType knob, not from the simulator.
    FakeReceivedArgs(platform::Advertisement advertisement, adv::BluetoothLEAdvertisementType type)
        : advertisement_(std::move(advertisement)), type_(type) {}
    HRESULT STDMETHODCALLTYPE get_RawSignalStrengthInDBm(INT16* value) override {
        if (!value) return E_POINTER;
        *value = -50;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BluetoothAddress(UINT64* value) override {
        if (!value) return E_POINTER;
        *value = advertisement_.address;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AdvertisementType(adv::BluetoothLEAdvertisementType* value) override {
        if (!value) return E_POINTER;
        *value = type_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Timestamp(INT64* value) override {
        if (!value) return E_POINTER;
        *value = timestamp_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Advertisement(adv::IBluetoothLEAdvertisement** value) override {
        if (!value) return E_POINTER;
        *value = MakeCom<FakeAdvertisement>(advertisement_.manufacturerData).detach();
        return S_OK;
    }

private:
    const platform::Advertisement advertisement_;
    const adv::BluetoothLEAdvertisementType type_;
    // Taken once, when the args are made, so repeated get_Timestamp calls on the same args agree.
    const INT64 timestamp_ = Now();
};

class FakeStoppedArgs : public ComObject<adv::IBluetoothLEAdvertisementWatcherStoppedEventArgs> {
public:
    explicit FakeStoppedArgs(bt::BluetoothError error) : error_(error) {}
    HRESULT STDMETHODCALLTYPE get_Error(bt::BluetoothError* value) override {
        if (!value) return E_POINTER;
        *value = error_;
        return S_OK;
    }

private:
    const bt::BluetoothError error_;
};

using ReceivedHandler = ABI::Windows::Foundation::ITypedEventHandler<adv::BluetoothLEAdvertisementWatcher*,
                                                                     adv::BluetoothLEAdvertisementReceivedEventArgs*>;
using StoppedHandler = ABI::Windows::Foundation::ITypedEventHandler<adv::BluetoothLEAdvertisementWatcher*,
                                                                    adv::BluetoothLEAdvertisementWatcherStoppedEventArgs*>;
using Status = adv::BluetoothLEAdvertisementWatcherStatus;

}  // namespace

// Status moves from Created to Started, then Stopping, then Stopped or Aborted, and Start may
// begin again from any state but Started. Each accepted Start gets its own run number, which the
// callbacks and jobs it leaves behind carry with them, so late work of an earlier run can be told
// from the current one.
class FakeWatcher : public Reachable<adv::IBluetoothLEAdvertisementWatcher> {
public:
    explicit FakeWatcher(std::shared_ptr<State> state)
        : state_(std::move(state)),
          received_(*state_, Event::Received, Call::AddReceived),
          stopped_(*state_, Event::Stopped, Call::AddStopped) {
        ++state_->records.liveWatchers;
    }
    // The last reference may be the one the simulator's callback took to call Deliver, so this can
    // run on the simulator's thread. Letting go of the scan there would wait for the very callback
    // that is running, hence the job. scan_ is set here only if the watcher was never stopped.
    ~FakeWatcher() override {
        --state_->records.liveWatchers;
        if (scan_) state_->RunSoon([scan = std::move(scan_)]() mutable { scan.reset(); });
    }

    // From the world: ends a running watcher with `error`, here and now.
    void Abort(bt::BluetoothError error) {
        // Declared outside the locked block so that the scan is let go with mutex_ free. A Deliver
        // in progress needs mutex_, and waiting for it while holding the lock would deadlock.
        std::shared_ptr<platform::AdvertisementWatcher> scan;
        std::uint64_t run;
        {
            std::lock_guard lock(mutex_);
            // A watcher that is Stopping already has its Stopped event on the way, so aborting it
            // too would raise a second one for the same run.
            if (status_ != Status::BluetoothLEAdvertisementWatcherStatus_Started) return;
            status_ = Status::BluetoothLEAdvertisementWatcherStatus_Stopping;
            scan = std::move(scan_);
            run = run_;
        }
        scan.reset();  // waits for a Received in progress
        // Comes after the scan is gone, so no Received of this run can follow its Stopped.
        End(run, error);
    }

    HRESULT STDMETHODCALLTYPE get_MinSamplingInterval(INT64*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MaxSamplingInterval(INT64*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MinOutOfRangeTimeout(INT64*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MaxOutOfRangeTimeout(INT64*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Status(Status* value) override {
        if (!value) return E_POINTER;
        std::lock_guard lock(mutex_);
        *value = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ScanningMode(adv::BluetoothLEScanningMode* value) override {
        if (!value) return E_POINTER;
        std::lock_guard lock(mutex_);
        *value = mode_;
        return S_OK;
    }
    // The mode is only stored and recorded; Start does not pass it to the simulator, so it has no
    // effect on what is received.
    HRESULT STDMETHODCALLTYPE put_ScanningMode(adv::BluetoothLEScanningMode value) override {
        std::lock_guard lock(mutex_);
        mode_ = value;
        state_->records.scanningMode = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SignalStrengthFilter(bt::IBluetoothSignalStrengthFilter**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_SignalStrengthFilter(bt::IBluetoothSignalStrengthFilter*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AdvertisementFilter(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AdvertisementFilter(IInspectable*) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE Start() override {
        ++state_->records.watcherStarts;
        // A forced failure returns before status_ and run_ are touched, so the watcher stays as it
        // was and no Stopped follows.
        if (const HRESULT failure = state_->FailureOf(Call::WatcherStart); FAILED(failure)) return failure;
        std::lock_guard lock(mutex_);
        if (status_ == Status::BluetoothLEAdvertisementWatcherStatus_Started) return S_OK;
        // Taken even when the radio is off, since that run also ends with a Stopped. Starting
        // again while the previous run is still Stopping is allowed and simply gives the next
        // number.
        const std::uint64_t run = ++run_;
        if (!state_->radioOn) {
            // Windows accepts the call and aborts the run.
            status_ = Status::BluetoothLEAdvertisementWatcherStatus_Stopping;
            // The job holds a strong reference, so the watcher lives until its Stopped is raised
            // even if the caller releases it at once. No scan exists for this run, and a Stop in
            // the meantime finds Stopping and does nothing.
            state_->RunSoon([self = ComRef<FakeWatcher>(this), run] {
                self->End(run, bt::BluetoothError::BluetoothError_RadioNotAvailable);
            });
            return S_OK;
        }
        // Status, run and scan are set under one lock. An advertisement arriving on the
        // simulator's thread meanwhile waits for mutex_ in Deliver and then finds the run Started.
        status_ = Status::BluetoothLEAdvertisementWatcherStatus_Started;
        scan_ = state_->sim->CreateAdvertisementWatcher();
        // The callback holds the watcher weakly because the watcher owns the scan that keeps the
        // callback. A strong reference would be a cycle, and liveWatchers would not drop when the
        // backend releases a running watcher.
        scan_->Start([weak = WeakCom<FakeWatcher>(this), run](const platform::Advertisement& advertisement) {
            if (auto self = weak.Lock()) self->Deliver(run, advertisement);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        ++state_->records.watcherStops;
        if (const HRESULT failure = state_->FailureOf(Call::WatcherStop); FAILED(failure)) return failure;
        std::shared_ptr<platform::AdvertisementWatcher> scan;
        std::uint64_t run;
        {
            std::lock_guard lock(mutex_);
            // Stopping a watcher that is not running succeeds without raising Stopped;
            // watcherStops still counts the call.
            if (status_ != Status::BluetoothLEAdvertisementWatcherStatus_Started) return S_OK;
            status_ = Status::BluetoothLEAdvertisementWatcherStatus_Stopping;
            scan = std::move(scan_);
            run = run_;
        }
        // The strong reference keeps the watcher alive until Stopped has been raised, so a caller
        // may stop it and release it straight away.
        state_->RunSoon([self = ComRef<FakeWatcher>(this), scan, run]() mutable {
            scan.reset();
            self->End(run, bt::BluetoothError::BluetoothError_Success);
        });
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE add_Received(ReceivedHandler* handler, EventRegistrationToken* token) override {
        return received_.Add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_Received(EventRegistrationToken token) override { return received_.Remove(token); }
    HRESULT STDMETHODCALLTYPE add_Stopped(StoppedHandler* handler, EventRegistrationToken* token) override {
        return stopped_.Add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_Stopped(EventRegistrationToken token) override { return stopped_.Remove(token); }

private:
    // On the simulator's thread. A Received already under way when Stop is called may still
    // arrive, as on Windows.
    void Deliver(std::uint64_t run, const platform::Advertisement& advertisement) {
        {
            // The lock covers only the check. Handlers run without it because they may call Stop
            // or get_Status, which take the same non-recursive mutex. The run is compared as well
            // as the status: a late callback of run 1 is dropped when run 2 is already Started.
            std::lock_guard lock(mutex_);
            if (status_ != Status::BluetoothLEAdvertisementWatcherStatus_Started || run != run_) return;
        }
        const auto args = MakeCom<FakeReceivedArgs>(advertisement, state_->knobs.advertisementType.load());
        received_.Raise(static_cast<adv::IBluetoothLEAdvertisementWatcher*>(this),
                        static_cast<adv::IBluetoothLEAdvertisementReceivedEventArgs*>(args.get()));
    }

    // A run ended; a later run, if one started meanwhile, keeps its status.
    void End(std::uint64_t run, bt::BluetoothError error) {
        {
            std::lock_guard lock(mutex_);
            // With Start, Stop, Start, the job of run 1 may get here when run_ is 2: status_ then
            // stays Started, yet Stopped is still raised for run 1. Otherwise the status is final
            // before the handlers run, so one that reads get_Status sees Stopped or Aborted.
            if (run == run_) {
                status_ = error == bt::BluetoothError::BluetoothError_Success
                              ? Status::BluetoothLEAdvertisementWatcherStatus_Stopped
                              : Status::BluetoothLEAdvertisementWatcherStatus_Aborted;
            }
        }
        const auto args = MakeCom<FakeStoppedArgs>(error);
        stopped_.Raise(static_cast<adv::IBluetoothLEAdvertisementWatcher*>(this),
                       static_cast<adv::IBluetoothLEAdvertisementWatcherStoppedEventArgs*>(args.get()));
    }

    // Declared before received_ and stopped_, which are constructed from the State it points to.
    const std::shared_ptr<State> state_;
    // Guards status_, mode_, run_ and scan_. It must not be held while handlers run or a scan is
    // let go.
    std::mutex mutex_;
    Status status_ = Status::BluetoothLEAdvertisementWatcherStatus_Created;
    adv::BluetoothLEScanningMode mode_ = adv::BluetoothLEScanningMode::BluetoothLEScanningMode_Passive;
    // Number of the latest run; 0 until the first accepted Start, which makes it 1. It only grows.
    std::uint64_t run_ = 0;
    // Set only while status_ is Started; whoever moves the status to Stopping also takes the scan.
    std::shared_ptr<platform::AdvertisementWatcher> scan_;
    EventSource<ReceivedHandler> received_;
    EventSource<StoppedHandler> stopped_;
};

namespace {

// Each activation makes a separate watcher on the shared State and registers it there, which is
// how AbortWatchers finds it.
class FakeWatcherFactory : public ComObject<IActivationFactory> {
public:
    explicit FakeWatcherFactory(std::shared_ptr<State> state) : state_(std::move(state)) {}
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
        if (!instance) return E_POINTER;
        *instance = nullptr;
        // The out pointer is already null at this point, so a forced failure leaves the caller
        // with no stale pointer.
        if (const HRESULT failure = state_->FailureOf(Call::ActivateWatcher); FAILED(failure)) return failure;
        auto watcher = MakeCom<FakeWatcher>(state_);
        // The registry holds the watcher weakly, so being listed does not prolong its life or
        // distort liveWatchers.
        state_->watchers.Add(watcher.get());
        *instance = AsInterface<adv::IBluetoothLEAdvertisementWatcher>(std::move(watcher)).detach();
        return S_OK;
    }

private:
    const std::shared_ptr<State> state_;
};

}  // namespace

ComRef<IInspectable> MakeWatcherFactory(std::shared_ptr<State> state) {
    return AsInterface<IInspectable>(AsInterface<IActivationFactory>(MakeCom<FakeWatcherFactory>(std::move(state))));
}

}  // namespace detail

// Live returns strong references and gives up the registry's lock before the first Abort, so a
// Stopped handler may activate a new watcher; that one is not in the list and keeps running. Must
// not be called from a Received handler: Abort waits for that handler to return, and the handler
// would be waiting here.
void FakeWorld::AbortWatchers(ABI::Windows::Devices::Bluetooth::BluetoothError error) {
    const auto state = state_;
    state->RunAndWait([state, error] {
        for (const auto& watcher : state->watchers.Live()) watcher->Abort(error);
    });
}

}  // namespace joycon::transport::winrt::fake
