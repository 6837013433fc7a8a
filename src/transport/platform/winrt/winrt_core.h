#pragma once
// What every WinRT handle shares: the factories, the gate of blocking calls, the handler thread,
// the advertisement handlers, and the keeper thread, which follows the adapter and its radio and
// runs the system's advertisement watcher while someone wants advertisements and Bluetooth can be
// used. Whatever is missing at start-up (the classes, an adapter, LE, the radio) it keeps
// watching for: radio changes by their event, an adapter every few seconds.
//
// Threads: Windows raises its events on its own threads; they only copy and post. Handlers run
// on the handler thread; the handles' blocking calls come from the transport's threads; the
// keeper thread alone touches the adapter, the radio and the system's watcher.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "transport/platform/ble_platform.h"
#include "transport/platform/handler_thread.h"
#include "transport/platform/subscriber_list.h"
#include "transport/platform/winrt/call_gate.h"
#include "transport/platform/winrt/com_ref.h"
#include "transport/platform/winrt/winrt_abi.h"
#include "transport/platform/winrt/winrt_errors.h"
#include "transport/platform/winrt/winrt_factories.h"

namespace joycon::transport::winrt {

struct WinrtOptions {
    // Between looks for an adapter (or the classes) while there is none.
    std::chrono::milliseconds adapterRetry{5'000};
};

class WinrtCore : public std::enable_shared_from_this<WinrtCore> {
public:
    using AdvertisementList = platform::SubscriberList<const platform::Advertisement&>;

    // Looks at the adapter once before returning, then keeps watching.
    static std::shared_ptr<WinrtCore> Open(FactorySource factories, WinrtOptions options = {});
    ~WinrtCore();

    // Why no controller can be reached now; empty while Bluetooth can be used.
    std::string UnavailableReason() const;
    // "Windows Bluetooth LE, adapter 0A:1B:2C:3D:4E:5F", or "..., waiting until it can be used: "
    // and the reason.
    std::string Description() const;
    std::optional<std::uint64_t> AdapterAddress() const;

    // The activation factory of a class as interface I. Throws PlatformError.
    template <class I>
    ComRef<I> Factory(const wchar_t* classId, const char* action) const {
        ComRef<I> factory;
        const HRESULT hr = factories_(classId, __uuidof(I), factory.put_void());
        if (FAILED(hr)) Fail(hr, action);
        if (!factory) Fail(E_POINTER, action);
        return factory;
    }
    streams::IBufferFactory& BufferFactory();

    const std::shared_ptr<CallGate>& Calls() const { return calls_; }
    void Interrupt(bool interrupted) { calls_->SetClosed(interrupted); }

    void Post(std::function<void()> job) { handlers_.Post(std::move(job)); }

    // --- advertisements ---
    const std::shared_ptr<AdvertisementList>& Advertisements() const { return advertisements_; }
    // The system's watcher runs while someone has acquired scanning, someone would act on an
    // advertisement and Bluetooth can be used. Each change starts or stops it before returning, so
    // that no advertisement sent after a watcher's Start is missed.
    void AcquireScanning();
    void ReleaseScanning();
    // Takes only the core's own locks and calls nothing back, so a caller may hold its own.
    void SetScanningWanted(bool wanted);

    // A line on standard error, once per distinct text.
    void Report(const std::string& text);

private:
    WinrtCore(FactorySource factories, WinrtOptions options);

    // Keeper thread (and Open, before it starts).
    void Keep();
    void AssessAdapter();
    void ForgetAdapter();
    void UpdateScanning();
    void StartWatcher();
    void StopWatcher();
    void Announce();
    void Wake();
    std::string DescriptionLocked() const;

    // Windows' threads.
    void OnReceived(adv::IBluetoothLEAdvertisementReceivedEventArgs* args);
    void OnStopped(adv::IBluetoothLEAdvertisementWatcher* sender, adv::IBluetoothLEAdvertisementWatcherStoppedEventArgs* args);

    const FactorySource factories_;
    const WinrtOptions options_;
    const std::shared_ptr<CallGate> calls_ = std::make_shared<CallGate>();
    const std::shared_ptr<CallGate> keeperCalls_ = std::make_shared<CallGate>();  // closed only at the end
    const std::shared_ptr<AdvertisementList> advertisements_ = std::make_shared<AdvertisementList>();
    CO_MTA_USAGE_COOKIE mtaCookie_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::string reason_;                     // empty while usable
    std::optional<std::uint64_t> address_;   // the adapter's
    std::string announced_;                  // the status line last told; empty until Open returned
    int scanUsers_ = 0;
    bool scanWanted_ = true;
    bool dirty_ = false;
    bool radioChanged_ = false;
    ComRef<adv::IBluetoothLEAdvertisementWatcher> stoppedWatcher_;  // raised Stopped since the keeper looked
    bt::BluetoothError stoppedError_ = bt::BluetoothError_Success;
    bool stopping_ = false;
    std::vector<std::string> reported_;
    ComRef<streams::IBufferFactory> bufferFactory_;

    // Keeper thread only (and Open).
    ComRef<bt::IBluetoothAdapter> adapter_;
    ComRef<radios::IRadio> radio_;
    EventRegistrationToken radioToken_{};

    // The system's watcher, under scanMutex_ (taken before mutex_, never the other way round).
    std::mutex scanMutex_;
    ComRef<adv::IBluetoothLEAdvertisementWatcher> watcher_;
    EventRegistrationToken receivedToken_{}, stoppedToken_{};
    bool scanBlocked_ = false;  // the watcher failed; wait for the radio or the adapter to change

    platform::HandlerThread handlers_;
    std::thread keeper_;
};

}  // namespace joycon::transport::winrt
