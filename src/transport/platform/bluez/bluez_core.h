#pragma once
// What every BlueZ handle shares: the bus connection and its thread, the handler thread, a cache of
// bluetoothd's objects kept current from its signals, the handler lists, and the discovery session.
// It follows the system as it changes: bluetoothd starting, leaving and coming back, adapters
// added, removed, powered and blocked, and the system bus itself, which is opened again (every few
// seconds) until it answers.
//
// Threads: the bus thread reads every message and updates the cache; handlers run on the handler
// thread; the handles' blocking calls come from the transport's threads; the keeper thread opens
// the bus again after it was lost or could not be reached.
//
// Its parts, by what they follow: bluez_core_bus.cpp (the system bus, bluetoothd's name and its
// object list), bluez_core_adapter.cpp (the adapter, its power and what the user is told),
// bluez_core_discovery.cpp (discovery), bluez_core.cpp (devices and GATT objects, and the handlers
// that hear of them).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "transport/platform/ble_platform.h"
#include "transport/platform/bluez/bluez_objects.h"
#include "transport/platform/bluez/bus_loop.h"
#include "transport/platform/handler_thread.h"
#include "transport/platform/subscriber_list.h"

namespace joycon::transport::bluez {

struct BluezOptions {
    std::string adapter;  // "hci1"; empty: the first adapter bluetoothd lists
    // Bound on a Connect call: longer than bluetoothd's own limit on an LE connection, so that its
    // answer, not ours, ends an attempt.
    std::chrono::milliseconds connectTimeout{40'000};
    // Bound on the wait for the services of a connected device.
    std::chrono::milliseconds servicesTimeout{30'000};
    // Between attempts to open the system bus while it cannot be reached.
    std::chrono::milliseconds busRetry{5'000};
};

class BluezCore {
public:
    using AdvertisementList = platform::SubscriberList<const platform::Advertisement&>;
    using LinkList = platform::SubscriberList<>;
    using ValueList = platform::SubscriberList<const std::vector<std::uint8_t>&>;

    // Connects to the system bus and reads bluetoothd's objects, once, before returning; whatever
    // is missing (the bus, bluetoothd, the adapter) is waited for from then on.
    static std::shared_ptr<BluezCore> Open(BluezOptions options);
    ~BluezCore();

    const BluezOptions& Options() const { return options_; }
    AdapterState Adapter() const;
    // Why no controller can be reached now; empty while the adapter can be used (even switched off).
    std::string UnavailableReason() const;
    // "BlueZ, adapter hci0 (0A:1B:2C:3D:4E:5F)", with " (powered off)" while it is.
    std::string Description() const;

    // --- cache, for the handles ---
    std::optional<BluezObject> Object(const std::string& path) const;
    std::string DevicePath(std::uint64_t address) const;  // empty when unknown
    // Children of `parent` of one kind, in path order (which is bluetoothd's handle order).
    std::vector<std::pair<std::string, BluezObject>> Children(const std::string& parent, bool services) const;
    // Waits until `done` holds for the object at `path` (absent: nullopt), the time is up or calls
    // are interrupted; true only in the first case.
    bool WaitFor(const std::string& path, const std::function<bool(const std::optional<BluezObject>&)>& done,
                 std::chrono::milliseconds timeout) const;

    // --- calls to bluetoothd ---
    BusFailure Call(const std::string& path, const char* interface, const char* member,
                    BusLoop::Appender append = {}, BusLoop::Reader read = {},
                    std::uint64_t timeoutUs = BusLoop::kDefaultTimeoutUs);
    void Send(const std::string& path, const char* interface, const char* member, BusLoop::Appender append = {});
    // Reads a device's properties back from bluetoothd: its signals alone are not the truth (it can
    // mark a device connected without ever announcing it).
    void RefreshDevice(const std::string& path);
    // Reads bluetoothd's whole object list into the cache, announcing nothing: its signals can come
    // after a property that depends on them.
    void RefreshObjects();
    // Records a link bluetoothd has confirmed by answering Connect.
    void MarkConnected(const std::string& path);
    // Cuts short the blocking calls and waits in progress, and those made later, while set.
    void Interrupt(bool interrupted);

    // --- handlers ---
    const std::shared_ptr<AdvertisementList>& Advertisements() const { return advertisements_; }
    std::shared_ptr<LinkList> LinkListOf(const std::string& devicePath);
    std::shared_ptr<ValueList> ValueListOf(const std::string& characteristicPath);

    // Discovery is shared by every watcher: the first starts it, the last stops it. While wanted, it
    // is started again whenever the adapter comes back (powered on, re-plugged, bluetoothd restart).
    void AcquireDiscovery();
    void ReleaseDiscovery();
    // While a Connect is outstanding: with discovery running the kernel starts an LE connection only
    // at the end of a scan cycle, about ten seconds later.
    void PauseDiscovery();
    void ResumeDiscovery();
    // While nobody would act on an advertisement, discovery rests: with a real radio every
    // advertiser nearby would wake the program. Never blocks.
    void SetDiscoveryWanted(bool wanted);

    // A line on standard error, once per distinct text.
    void Report(const std::string& text);

private:
    explicit BluezCore(BluezOptions options);

    // Keeper thread (and Open): opens the bus, installs the matches, reads the objects.
    bool Attach();
    void KeepBus();
    std::shared_ptr<BusLoop> Bus() const;

    // Bus thread.
    // Signals count only when bluetoothd itself sent them: anyone on the bus can address a signal
    // to us, and sd-bus cannot match a well-known sender name by itself.
    bool FromBluez(sd_bus_message* m) const;
    void OnInterfacesAdded(sd_bus_message* m);
    void OnInterfacesRemoved(sd_bus_message* m);
    void OnPropertiesChanged(sd_bus_message* m);
    void OnNameOwnerChanged(sd_bus_message* m);
    void OnBusLost();
    void ApplyChanges(const std::string& path, const std::string& interface, sd_bus_message* m);
    int ReadManagedObjects(sd_bus_message* m);
    static int OnManagedObjects(sd_bus_message* m, void* userdata, sd_bus_error* error);
    int ReadInterfaces(const std::string& path, sd_bus_message* m, std::vector<std::function<void()>>& jobs);
    void ChooseAdapterLocked();
    void QueueAdvertisementLocked(const std::string& path, std::vector<std::function<void()>>& jobs,
                                  bool linkedBySystem = false);
    void QueueLinkLocked(const std::string& path, std::vector<std::function<void()>>& jobs);
    void ForgetEverything(std::vector<std::function<void()>>& jobs);
    void Deliver(std::vector<std::function<void()>>& jobs);
    void RestartDiscovery(sd_bus* bus);
    void StartDiscoveryOn(const std::string& adapter);
    // Discovery should run now: someone watches, nobody connects, somebody would act on it.
    bool DiscoveryDueLocked() const { return discoveryUsers_ > 0 && discoveryPauses_ == 0 && discoveryWanted_; }
    // After any change bluetoothd announces (or the bus comes or goes): says once when what the
    // user is told has changed, and starts discovery on an adapter that has become usable.
    void Reassess(sd_bus* bus);
    std::string ReasonLocked() const;
    std::string DescriptionLocked() const;
    AdapterState AdapterLocked() const;

    BluezOptions options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, BluezObject> objects_;
    std::string adapterPath_;
    std::string busError_;       // why the system bus cannot be used; empty while it can
    bool bluezRunning_ = false;  // bluetoothd's objects have been read since it last appeared
    bool accessDenied_ = false;  // bluetoothd refused to list its objects
    bool interruptedWaits_ = false;
    std::string announced_;      // the status line last told; empty until Open has returned
    std::string usableAdapter_;  // the adapter discovery last started on
    std::string bluezOwner_;     // bus thread: unique bus name of bluetoothd
    int discoveryUsers_ = 0;
    int discoveryPauses_ = 0;
    bool discoveryWanted_ = true;
    std::map<std::string, std::shared_ptr<LinkList>> linkLists_;
    std::map<std::string, std::shared_ptr<ValueList>> valueLists_;
    std::vector<std::string> reported_;
    std::shared_ptr<AdvertisementList> advertisements_ = std::make_shared<AdvertisementList>();

    platform::HandlerThread handlers_;

    mutable std::mutex busMutex_;
    std::shared_ptr<BusLoop> bus_;  // null while the bus cannot be reached
    bool interruptCalls_ = false;   // handed to every new bus

    std::mutex keeperMutex_;
    std::condition_variable keeperWake_;
    bool busLost_ = false;
    bool stopping_ = false;
    std::thread keeper_;
};

}  // namespace joycon::transport::bluez
