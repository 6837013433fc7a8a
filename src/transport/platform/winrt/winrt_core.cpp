/*
 * Follows the Bluetooth adapter and its radio, and starts or stops the advertisement watcher to
 * match. The keeper thread repeats one pass: assess the adapter, bring the watcher into line, then
 * print the status line if it changed. Events from Windows set flags under mutex_ and wake that
 * thread, while advertisements are copied and posted to the handler thread. Callers that change
 * the demand for scanning update the watcher on their own thread, so scanMutex_ serialises them
 * with the keeper.
 */
#include "transport/platform/winrt/winrt_core.h"

#include <combaseapi.h>

#include <algorithm>
#include <cstdio>

#include "transport/address_text.h"
#include "transport/platform/winrt/event_delegate.h"
#include "transport/platform/winrt/winrt_async.h"
#include "transport/platform/winrt/winrt_buffers.h"
#include "transport/platform/winrt/winrt_errors.h"

namespace joycon::transport::winrt {
namespace {

constexpr const char* kName = "Windows Bluetooth LE";

using ReceivedHandler = wf::ITypedEventHandler<adv::BluetoothLEAdvertisementWatcher*, adv::BluetoothLEAdvertisementReceivedEventArgs*>;
using StoppedHandler = wf::ITypedEventHandler<adv::BluetoothLEAdvertisementWatcher*, adv::BluetoothLEAdvertisementWatcherStoppedEventArgs*>;

// The texts are fragments that UpdateScanning places in the middle of a sentence, hence no capital
// or full stop.
const char* ErrorName(bt::BluetoothError error) {
    switch (error) {
        case bt::BluetoothError_Success: return "no error";
        case bt::BluetoothError_RadioNotAvailable: return "the radio is not available";
        case bt::BluetoothError_ResourceInUse: return "the radio is in use by another program";
        case bt::BluetoothError_DeviceNotConnected: return "the device is not connected";
        case bt::BluetoothError_OtherError: return "an unexpected error";
        case bt::BluetoothError_DisabledByPolicy: return "Bluetooth is disabled by policy";
        case bt::BluetoothError_NotSupported: return "the adapter does not support it";
        case bt::BluetoothError_DisabledByUser: return "Bluetooth is disabled by the user";
        case bt::BluetoothError_ConsentRequired: return "the user's consent is required";
        case bt::BluetoothError_TransportNotSupported: return "the transport is not supported";
    }
    return "an unknown error";
}

std::vector<std::uint8_t> Copy(streams::IBuffer* buffer) { return BufferBytes(buffer); }

// The address is required and a failure to read it throws. Signal strength is optional, and an
// advertisement without content or manufacturer sections is returned with what was read so far.
platform::Advertisement ReadAdvertisement(adv::IBluetoothLEAdvertisementReceivedEventArgs* args) {
    constexpr const char* kAction = "Reading an advertisement";
    platform::Advertisement ad;
    Check(args->get_BluetoothAddress(&ad.address), kAction);
    INT16 rssi = 0;
    if (SUCCEEDED(args->get_RawSignalStrengthInDBm(&rssi))) ad.rssi = rssi;
    ComRef<adv::IBluetoothLEAdvertisement> content;
    Check(args->get_Advertisement(content.put()), kAction);
    if (!content) return ad;
    ComRef<wfc::IVector<adv::BluetoothLEManufacturerData*>> sections;
    Check(content->get_ManufacturerData(sections.put()), kAction);
    if (!sections) return ad;
    UINT32 count = 0;
    Check(sections->get_Size(&count), kAction);
    for (UINT32 i = 0; i < count; ++i) {
        ComRef<adv::IBluetoothLEManufacturerData> section;
        Check(sections->GetAt(i, section.put()), kAction);
        if (!section) continue;
        platform::ManufacturerSection copy;
        Check(section->get_CompanyId(&copy.companyId), kAction);
        ComRef<streams::IBuffer> data;
        Check(section->get_Data(data.put()), kAction);
        // The bytes are copied out so that the result holds no runtime object when it moves to
        // another thread.
        copy.data = Copy(data.get());
        ad.manufacturerData.push_back(std::move(copy));
    }
    return ad;
}

}  // namespace

std::shared_ptr<WinrtCore> WinrtCore::Open(FactorySource factories, WinrtOptions options) {
    // A shared_ptr must own the core before AssessAdapter runs, because the radio handler made
    // there takes weak_from_this, which would be empty inside the constructor.
    std::shared_ptr<WinrtCore> core(new WinrtCore(std::move(factories), options));
    core->AssessAdapter();
    core->Announce();  // the first line is the start-up report's, not told here
    // Started last, so that the first assessment does not race with the keeper over adapter_ and
    // radio_. The raw pointer is deliberate: a shared one would keep the core alive for as long as
    // the thread runs, and the destructor that ends the thread would not be reached.
    core->keeper_ = std::thread([raw = core.get()] { raw->Keep(); });
    return core;
}

WinrtCore::WinrtCore(FactorySource factories, WinrtOptions options)
    : factories_(std::move(factories)), options_(options) {
    // Blocking waits for the runtime are allowed only outside a single-threaded apartment: this
    // keeps the multithreaded one alive for every thread of ours that never joined one.
    if (FAILED(CoIncrementMTAUsage(&mtaCookie_))) mtaCookie_ = nullptr;
}

WinrtCore::~WinrtCore() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The keeper may be inside Await, looking for the adapter. Closing its gate cuts that wait
    // short, so the join below does not depend on the operation finishing.
    keeperCalls_->SetClosed(true);
    calls_->SetClosed(true);
    if (keeper_.joinable()) keeper_.join();
    // Given back only after the join, because the keeper still calls the runtime while it stops
    // the watcher and lets go of the radio.
    if (mtaCookie_) CoDecrementMTAUsage(mtaCookie_);
}

streams::IBufferFactory& WinrtCore::BufferFactory() {
    std::lock_guard lock(mutex_);
    // Fetched on first use and not replaced afterwards, so the returned reference stays valid
    // outside the lock for the life of the core. A failed fetch throws and leaves it null, and the
    // next call tries again.
    if (!bufferFactory_) bufferFactory_ = Factory<streams::IBufferFactory>(classes::kBuffer, "Getting the Buffer class");
    return *bufferFactory_.get();
}

std::string WinrtCore::UnavailableReason() const {
    std::lock_guard lock(mutex_);
    return reason_;
}

std::string WinrtCore::Description() const {
    std::lock_guard lock(mutex_);
    return DescriptionLocked();
}

// The caller holds mutex_. Announce needs the text and announced_ under one lock, and the mutex is
// not recursive.
std::string WinrtCore::DescriptionLocked() const {
    if (!reason_.empty()) return std::string(kName) + ", waiting until it can be used: " + reason_;
    return std::string(kName) + ", adapter " + (address_ ? FormatAddress(*address_) : std::string("?"));
}

std::optional<std::uint64_t> WinrtCore::AdapterAddress() const {
    std::lock_guard lock(mutex_);
    // The address may be known while Bluetooth is unusable, for example with the radio turned off;
    // it is withheld until reason_ is empty.
    if (!reason_.empty()) return std::nullopt;
    return address_;
}

void WinrtCore::AcquireScanning() {
    {
        std::lock_guard lock(mutex_);
        ++scanUsers_;
    }
    // Called with mutex_ released, since UpdateScanning takes scanMutex_ first and mutex_ inside
    // it.
    UpdateScanning();
}

void WinrtCore::ReleaseScanning() {
    {
        std::lock_guard lock(mutex_);
        // A surplus release leaves the count at 0; a negative count would swallow the next
        // acquire.
        if (scanUsers_ > 0) --scanUsers_;
    }
    UpdateScanning();
}

void WinrtCore::SetScanningWanted(bool wanted) {
    {
        std::lock_guard lock(mutex_);
        if (scanWanted_ == wanted) return;
        scanWanted_ = wanted;
    }
    UpdateScanning();
}

void WinrtCore::Report(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        // Texts are compared whole and kept for the life of the core, so a message with a changing
        // part would print each time and make the list grow.
        if (std::find(reported_.begin(), reported_.end(), text) != reported_.end()) return;
        reported_.push_back(text);
    }
    std::fprintf(stderr, "Bluetooth: %s\n", text.c_str());
}

void WinrtCore::Wake() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that a wake arriving between the keeper's check of the condition
        // and its sleep is not lost.
        dirty_ = true;
    }
    wake_.notify_all();
}

// --- keeper thread ---

void WinrtCore::Keep() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            const auto due = [&] { return dirty_ || stopping_; };
            // Without an adapter no event announces a new one, so the wait times out (5000 ms by
            // default) and the pass looks again. With an adapter, only a wake or the stop ends the
            // wait.
            if (!adapter_) {
                wake_.wait_for(lock, options_.adapterRetry, due);
            } else {
                wake_.wait(lock, due);
            }
            if (stopping_) break;
            // Cleared before the work, so a change that arrives during the pass causes another
            // one.
            dirty_ = false;
        }
        // The order matters: AssessAdapter sets reason_, UpdateScanning decides by it and Announce
        // prints it.
        AssessAdapter();
        UpdateScanning();
        Announce();
    }
    {
        std::lock_guard lock(scanMutex_);
        StopWatcher();
    }
    ForgetAdapter();
}

void WinrtCore::ForgetAdapter() {
    // The token belongs to this radio object, so the handler is removed before the reference is
    // dropped.
    if (radio_) radio_->remove_StateChanged(radioToken_);
    radio_ = nullptr;
    adapter_ = nullptr;
}

void WinrtCore::AssessAdapter() {
    std::string reason;
    std::optional<std::uint64_t> address;
    try {
        // The lookup and the radio registration happen only while no adapter is held. Later passes
        // just read the state of the objects already kept.
        if (!adapter_) {
            const auto statics = Factory<bt::IBluetoothAdapterStatics>(classes::kAdapter, "Getting the Bluetooth adapter class");
            ComRef<wf::IAsyncOperation<bt::BluetoothAdapter*>> operation;
            Check(statics->GetDefaultAsync(operation.put()), "Looking for the Bluetooth adapter");
            auto adapter = AwaitObject<bt::BluetoothAdapter*, bt::IBluetoothAdapter>(operation.get(), keeperCalls_,
                                                                                    "Looking for the Bluetooth adapter");
            if (adapter) {
                ComRef<wf::IAsyncOperation<radios::Radio*>> radioOperation;
                Check(adapter->GetRadioAsync(radioOperation.put()), "Reading the Bluetooth radio");
                auto radio = AwaitObject<radios::Radio*, radios::IRadio>(radioOperation.get(), keeperCalls_,
                                                                        "Reading the Bluetooth radio");
                if (radio) {
                    const std::weak_ptr<WinrtCore> weak = weak_from_this();
                    const auto changed = MakeDelegate<radios::Radio*, IInspectable*, radios::IRadio*, IInspectable*>(
                        [weak](radios::IRadio*, IInspectable*) {
                            if (const auto core = weak.lock()) {
                                {
                                    std::lock_guard lock(core->mutex_);
                                    core->radioChanged_ = true;
                                }
                                core->Wake();
                            }
                        });
                    Check(radio->add_StateChanged(changed.get(), &radioToken_), "Following the Bluetooth radio");
                }
                // Stored only after the radio's handler is registered. Had add_StateChanged
                // thrown, radio_ would still be null and ForgetAdapter would not remove a
                // registration that was not made.
                adapter_ = std::move(adapter);
                radio_ = std::move(radio);
            }
        }
        if (!adapter_) {
            reason = "there is no Bluetooth adapter";
        } else {
            boolean lowEnergy = false;
            Check(adapter_->get_IsLowEnergySupported(&lowEnergy), "Reading the Bluetooth adapter");
            UINT64 raw = 0;
            Check(adapter_->get_BluetoothAddress(&raw), "Reading the Bluetooth adapter");
            address = raw;
            // On is the assumption when the adapter yields no radio object; otherwise get_State
            // overwrites it.
            radios::RadioState state = radios::RadioState_On;
            if (radio_) Check(radio_->get_State(&state), "Reading the Bluetooth radio");
            if (!lowEnergy) {
                reason = "the Bluetooth adapter does not support Bluetooth LE";
            } else if (state != radios::RadioState_On) {
                reason = "Bluetooth is turned off (turn it on in Windows' settings)";
            }
        }
    } catch (const platform::PlatformError& e) {
        // The adapter may have gone with the error: look for it again next time.
        ForgetAdapter();
        reason = e.Code() == REGDB_E_CLASSNOTREG ? "this system has no Windows Runtime Bluetooth classes (0x80040154)"
                                                 : e.what();
    }
    bool radioChanged = false;
    {
        std::lock_guard lock(mutex_);
        reason_ = reason;
        address_ = address;

        // Read and reset in one step. A radio switched off and on again before this pass leaves no
        // reason behind, so the flag is the only trace that a blocked watcher may be retried.
        radioChanged = std::exchange(radioChanged_, false);
    }
    // A watcher that failed is tried again once the radio or the adapter has changed.
    if (radioChanged || !reason.empty()) {
        std::lock_guard lock(scanMutex_);
        scanBlocked_ = false;
    }
}

// Brings the watcher into line with the present demand, on the keeper or on a caller's thread.
// scanMutex_ is held from the decision to the start or stop, so two threads cannot both start a
// watcher or act on an outdated decision in the wrong order.
void WinrtCore::UpdateScanning() {
    std::lock_guard scanLock(scanMutex_);
    ComRef<adv::IBluetoothLEAdvertisementWatcher> stopped;
    bt::BluetoothError error = bt::BluetoothError_Success;
    bool due = false;
    {
        std::lock_guard lock(mutex_);
        // Taken out of the field so that one Stopped event is handled once.
        stopped = std::exchange(stoppedWatcher_, nullptr);
        error = stoppedError_;
        due = scanUsers_ > 0 && scanWanted_ && reason_.empty();
    }
    // The identity check ignores a late event from a watcher that has since been replaced, which
    // would otherwise tear down the current one.
    if (stopped && watcher_ && stopped.get() == watcher_.get()) {
        // Windows stopped it: after an error, wait for a change rather than start it again at once.
        StopWatcher();
        // After a stop without error scanBlocked_ is left as it was, so if scanning is still due
        // the code below starts a new watcher in this same call.
        if (error != bt::BluetoothError_Success) {
            Report(std::string("scanning for controllers stopped: ") + ErrorName(error) +
                   "; it starts again when the Bluetooth radio comes back on");
            scanBlocked_ = true;
        }
    }
    // With one user, scanning wanted and no reason, due is true and a missing watcher is started
    // unless blocked. When the last user leaves, due turns false and a running one is stopped.
    // Otherwise nothing changes, so repeated calls do no harm.
    if (due && !watcher_ && !scanBlocked_) {
        StartWatcher();
    } else if (!due && watcher_) {
        StopWatcher();
    }
}

// The caller holds scanMutex_. A PlatformError does not leave this method: it is reported, and
// scanBlocked_ prevents further attempts until AssessAdapter clears it.
void WinrtCore::StartWatcher() {
    try {
        const auto factory = Factory<IActivationFactory>(classes::kAdvertisementWatcher, "Getting the advertisement watcher class");
        ComRef<IInspectable> instance;
        Check(factory->ActivateInstance(instance.put()), "Creating the advertisement watcher");
        auto watcher = instance.As<adv::IBluetoothLEAdvertisementWatcher>();
        if (!watcher) Fail(E_NOINTERFACE, "Creating the advertisement watcher");
        // Active scanning also asks advertisers for their scan response, where passive scanning
        // only listens.
        Check(watcher->put_ScanningMode(adv::BluetoothLEScanningMode_Active), "Setting active scanning");
        const std::weak_ptr<WinrtCore> weak = weak_from_this();
        const auto received =
            MakeDelegate<adv::BluetoothLEAdvertisementWatcher*, adv::BluetoothLEAdvertisementReceivedEventArgs*,
                         adv::IBluetoothLEAdvertisementWatcher*, adv::IBluetoothLEAdvertisementReceivedEventArgs*>(
                [weak](adv::IBluetoothLEAdvertisementWatcher*, adv::IBluetoothLEAdvertisementReceivedEventArgs* args) {
                    if (const auto core = weak.lock()) core->OnReceived(args);
                });
        const auto stopped =
            MakeDelegate<adv::BluetoothLEAdvertisementWatcher*, adv::BluetoothLEAdvertisementWatcherStoppedEventArgs*,
                         adv::IBluetoothLEAdvertisementWatcher*, adv::IBluetoothLEAdvertisementWatcherStoppedEventArgs*>(
                [weak](adv::IBluetoothLEAdvertisementWatcher* sender, adv::IBluetoothLEAdvertisementWatcherStoppedEventArgs* args) {
                    if (const auto core = weak.lock()) core->OnStopped(sender, args);
                });
        Check(watcher->add_Received(received.get(), &receivedToken_), "Following advertisements");
        if (FAILED(watcher->add_Stopped(stopped.get(), &stoppedToken_))) {
            // Undone by hand, because watcher_ is not set yet and StopWatcher in the catch block
            // would return without removing anything.
            watcher->remove_Received(receivedToken_);
            Fail(E_FAIL, "Following the advertisement watcher");
        }
        // Set before Start, so that if Start fails StopWatcher finds the watcher and removes both
        // handlers.
        watcher_ = watcher;
        Check(watcher->Start(), "Starting the advertisement watcher");
    } catch (const platform::PlatformError& e) {
        StopWatcher();
        Report(std::string("cannot scan for controllers: ") + e.what());
        scanBlocked_ = true;
    }
}

// The caller holds scanMutex_. The results are not checked: whatever Stop returns, both handlers
// are removed and the reference dropped, so a watcher that Windows has already stopped is cleared
// the same way.
void WinrtCore::StopWatcher() {
    if (!watcher_) return;
    watcher_->Stop();
    watcher_->remove_Received(receivedToken_);
    watcher_->remove_Stopped(stoppedToken_);
    watcher_ = nullptr;
}

void WinrtCore::Announce() {
    std::string told;
    {
        std::lock_guard lock(mutex_);
        const std::string line = DescriptionLocked();
        // The first call, from Open, finds announced_ empty and only records the line. Later calls
        // print when the text differs, for example when the radio is turned off and again when it
        // comes back.
        if (!announced_.empty() && line != announced_) told = line;
        announced_ = line;
    }
    if (!told.empty()) std::fprintf(stderr, "Bluetooth: %s\n", told.c_str());
}

// --- Windows' threads ---

void WinrtCore::OnReceived(adv::IBluetoothLEAdvertisementReceivedEventArgs* args) {
    if (!args) return;
    platform::Advertisement ad;
    try {
        ad = ReadAdvertisement(args);
    } catch (const platform::PlatformError&) {
        return;  // an advertisement that cannot be read is dropped; the next one will do
    }
    // The job owns the advertisement but holds the list weakly, so a queued job does not keep the
    // list alive and does nothing once it is gone.
    Post([list = std::weak_ptr<AdvertisementList>(advertisements_), ad = std::move(ad)] {
        if (const auto alive = list.lock()) alive->Invoke(0, ad);
    });
}

void WinrtCore::OnStopped(adv::IBluetoothLEAdvertisementWatcher* sender,
                          adv::IBluetoothLEAdvertisementWatcherStoppedEventArgs* args) {
    bt::BluetoothError error = bt::BluetoothError_Success;
    // Without arguments, or if the error cannot be read, the stop counts as one without error and
    // the watcher may be started again at once.
    if (args) args->get_Error(&error);
    {
        std::lock_guard lock(mutex_);
        // Only recorded here: handling it would need scanMutex_, which another thread may hold
        // during a start or stop, and this thread must not block. The watcher, its error and
        // dirty_ are set under one lock, so the keeper sees them together.
        stoppedWatcher_ = sender;
        stoppedError_ = error;
        dirty_ = true;
    }
    wake_.notify_all();
}

}  // namespace joycon::transport::winrt
