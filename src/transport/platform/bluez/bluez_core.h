#pragma once
// What every BlueZ handle shares: the bus connection and its thread, the handler thread, a cache of
// bluetoothd's objects kept current from its signals, the handler lists, and the discovery session.
//
// Threads: the bus thread reads every message and updates the cache; handlers run on the handler
// thread; the handles' blocking calls come from the transport's threads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transport/platform/ble_platform.h"
#include "transport/platform/bluez/bus_loop.h"
#include "transport/platform/bluez/handler_thread.h"
#include "transport/platform/subscriber_list.h"

namespace joycon::transport::bluez {

struct BluezOptions {
    std::string adapter;  // "hci1"; empty: the first adapter bluetoothd lists
    // Bound on Connect plus the wait for the device's services.
    std::chrono::milliseconds connectTimeout{10'000};
};

// One object of bluetoothd's tree, with the properties the backend reads.
struct BluezObject {
    bool adapter = false, device = false, service = false, characteristic = false;
    std::string address;  // adapter, device
    std::string name;     // device
    std::string parent;   // device: its adapter; service: its device; characteristic: its service
    std::string uuid;     // service, characteristic
    std::string powerState;
    bool powered = false, connected = false, servicesResolved = false;
    std::vector<platform::ManufacturerSection> manufacturerData;
    std::vector<std::string> flags;
};

struct AdapterState {
    std::string path;  // empty: no adapter
    std::string name;  // "hci0"
    std::string address;
    bool powered = false;
    bool blocked = false;  // rfkill
};

class BluezCore {
public:
    using AdvertisementList = platform::SubscriberList<const platform::Advertisement&>;
    using LinkList = platform::SubscriberList<>;
    using ValueList = platform::SubscriberList<const std::vector<std::uint8_t>&>;

    // Connects to the system bus and reads bluetoothd's objects. Throws PlatformError when the bus
    // cannot be reached; a bluetoothd that does not answer is reported by LoadFailure().
    static std::shared_ptr<BluezCore> Open(BluezOptions options);
    ~BluezCore();

    const BluezOptions& Options() const { return options_; }
    BusFailure LoadFailure() const;  // of the first GetManagedObjects
    AdapterState Adapter() const;
    std::vector<std::string> AdapterNames() const;

    // --- cache, for the handles ---
    std::optional<BluezObject> Object(const std::string& path) const;
    std::string DevicePath(std::uint64_t address) const;  // empty when unknown
    // Children of `parent` of one kind, in path order (which is bluetoothd's handle order).
    std::vector<std::pair<std::string, BluezObject>> Children(const std::string& parent, bool services) const;
    // Waits until `done` holds for the object at `path` (absent: nullopt) or the time is up.
    bool WaitFor(const std::string& path, const std::function<bool(const std::optional<BluezObject>&)>& done,
                 std::chrono::milliseconds timeout) const;

    // --- calls to bluetoothd ---
    BusFailure Call(const std::string& path, const char* interface, const char* member,
                    BusLoop::Appender append = {}, BusLoop::Reader read = {},
                    std::uint64_t timeoutUs = BusLoop::kDefaultTimeoutUs);
    void Send(const std::string& path, const char* interface, const char* member, BusLoop::Appender append = {});

    // --- handlers ---
    const std::shared_ptr<AdvertisementList>& Advertisements() const { return advertisements_; }
    std::shared_ptr<LinkList> LinkListOf(const std::string& devicePath);
    std::shared_ptr<ValueList> ValueListOf(const std::string& characteristicPath);

    // Discovery is shared by every watcher: the first starts it, the last stops it. While wanted, it
    // is started again whenever the adapter comes back (powered on, re-plugged, bluetoothd restart).
    void AcquireDiscovery();
    void ReleaseDiscovery();

    // A line on standard error, once per distinct text.
    void Report(const std::string& text);

private:
    explicit BluezCore(BluezOptions options);

    // Bus thread.
    // Signals count only when bluetoothd itself sent them: anyone on the bus can address a signal
    // to us, and sd-bus cannot match a well-known sender name by itself.
    bool FromBluez(sd_bus_message* m) const;
    void OnInterfacesAdded(sd_bus_message* m);
    void OnInterfacesRemoved(sd_bus_message* m);
    void OnPropertiesChanged(sd_bus_message* m);
    void OnNameOwnerChanged(sd_bus_message* m);
    void OnBusLost();
    int ReadManagedObjects(sd_bus_message* m);
    static int OnManagedObjects(sd_bus_message* m, void* userdata, sd_bus_error* error);
    int ReadInterfaces(const std::string& path, sd_bus_message* m, std::vector<std::function<void()>>& jobs);
    void ChooseAdapterLocked();
    void QueueAdvertisementLocked(const std::string& path, std::vector<std::function<void()>>& jobs);
    void QueueLinkLocked(const std::string& path, std::vector<std::function<void()>>& jobs);
    void ForgetEverything(std::vector<std::function<void()>>& jobs);
    void Deliver(std::vector<std::function<void()>>& jobs);
    void RestartDiscovery(sd_bus* bus);

    BluezOptions options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, BluezObject> objects_;
    std::string adapterPath_;
    BusFailure loadFailure_;
    bool loaded_ = false;     // bus thread: the first GetManagedObjects has been read
    std::string bluezOwner_;  // bus thread: unique bus name of bluetoothd
    int discoveryUsers_ = 0;
    std::map<std::string, std::shared_ptr<LinkList>> linkLists_;
    std::map<std::string, std::shared_ptr<ValueList>> valueLists_;
    std::vector<std::string> reported_;
    std::shared_ptr<AdvertisementList> advertisements_ = std::make_shared<AdvertisementList>();

    HandlerThread handlers_;
    std::unique_ptr<BusLoop> bus_;  // last: its thread ends first, so no handler is queued after it
};

}  // namespace joycon::transport::bluez
