#include "transport/platform/bluez/bluez_core.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "transport/address_text.h"
#include "transport/platform/bluez/bluez_errors.h"
#include "transport/platform/bluez/bluez_names.h"
#include "transport/platform/bluez/bus_message_reader.h"

namespace joycon::transport::bluez {

namespace {

struct Changes {
    bool connected = false;
    bool advertisement = false;
    bool powered = false;
    std::optional<std::vector<std::uint8_t>> value;
};

void MarkInterface(BluezObject& o, const std::string& interface, bool present) {
    if (interface == kAdapterInterface) o.adapter = present;
    if (interface == kDeviceInterface) o.device = present;
    if (interface == kServiceInterface) o.service = present;
    if (interface == kCharacteristicInterface) o.characteristic = present;
}

int ApplyProperty(BluezObject& o, const std::string& interface, const std::string& key, sd_bus_message* m,
                  Changes& changes) {
    if (interface == kAdapterInterface) {
        if (key == "Address") return ReadVariantString(m, o.address);
        if (key == "PowerState") return ReadVariantString(m, o.powerState);
        if (key == "Powered") {
            changes.powered = true;
            return ReadVariantBool(m, o.powered);
        }
    } else if (interface == kDeviceInterface) {
        if (key == "Address") return ReadVariantString(m, o.address);
        if (key == "Name") return ReadVariantString(m, o.name);
        if (key == "Adapter") return ReadVariantString(m, o.parent);
        if (key == "ServicesResolved") {
            const int r = ReadVariantBool(m, o.servicesResolved);
            // Resolved services need a link, announced or not.
            if (o.servicesResolved) o.connected = true;
            return r;
        }
        if (key == "Connected") {
            changes.connected = true;
            return ReadVariantBool(m, o.connected);
        }
        if (key == "ManufacturerData") {
            changes.advertisement = true;
            return ReadVariantManufacturerData(m, o.manufacturerData);
        }
        if (key == "RSSI") {
            // A repeated advertisement whose data did not change: the cached data is delivered again.
            changes.advertisement = true;
            return sd_bus_message_skip(m, nullptr);
        }
    } else if (interface == kServiceInterface) {
        if (key == "UUID") return ReadVariantString(m, o.uuid);
        if (key == "Device") return ReadVariantString(m, o.parent);
    } else if (interface == kCharacteristicInterface) {
        if (key == "Value") {
            std::vector<std::uint8_t> bytes;
            const int r = ReadVariantBytes(m, bytes);
            changes.value = std::move(bytes);
            return r;
        }
        if (key == "UUID") return ReadVariantString(m, o.uuid);
        if (key == "Service") return ReadVariantString(m, o.parent);
        if (key == "Flags") return ReadVariantStrings(m, o.flags);
    }
    return sd_bus_message_skip(m, nullptr);
}

std::string AdapterName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool IsDenial(const BusFailure& failure) {
    return failure.name == "org.freedesktop.DBus.Error.AccessDenied" || failure.name == "org.bluez.Error.NotAuthorized" ||
           failure.name == "org.bluez.Error.NotPermitted";
}

}  // namespace

std::shared_ptr<BluezCore> BluezCore::Open(BluezOptions options) {
    std::shared_ptr<BluezCore> core(new BluezCore(std::move(options)));
    const bool attached = core->Attach();
    {
        std::lock_guard lock(core->mutex_);
        core->announced_ = core->DescriptionLocked();
    }
    BluezCore* self = core.get();
    core->keeper_ = std::thread([self, attached] {
        if (!attached) {
            std::lock_guard lock(self->keeperMutex_);
            self->busLost_ = true;
        }
        self->KeepBus();
    });
    return core;
}

BluezCore::BluezCore(BluezOptions options) : options_(std::move(options)) {}

BluezCore::~BluezCore() {
    {
        std::lock_guard lock(keeperMutex_);
        stopping_ = true;
    }
    keeperWake_.notify_all();
    if (keeper_.joinable()) keeper_.join();
    std::shared_ptr<BusLoop> bus;
    {
        std::lock_guard lock(busMutex_);
        bus = std::move(bus_);
    }
}

bool BluezCore::Attach() {
    sd_bus* raw = nullptr;
    int r = sd_bus_open_system(&raw);
    if (r < 0) {
        std::lock_guard lock(mutex_);
        busError_ = std::string("the system D-Bus cannot be reached (") + std::strerror(-r) + ")";
        return false;
    }
    auto bus = std::make_shared<BusLoop>(raw, [this] { OnBusLost(); });
    // Matches first, then the snapshot: nothing announced in between can be missed.
    const std::string fromBluez = std::string("type='signal',sender='") + kBluezService + "',";
    const int added[] = {
        bus->AddMatch(fromBluez + "path='/',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesAdded'",
                      [this](sd_bus_message* m) { OnInterfacesAdded(m); }),
        bus->AddMatch(fromBluez + "path='/',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesRemoved'",
                      [this](sd_bus_message* m) { OnInterfacesRemoved(m); }),
        bus->AddMatch(fromBluez + "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                                  "path_namespace='/org/bluez'",
                      [this](sd_bus_message* m) { OnPropertiesChanged(m); }),
        bus->AddMatch("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                      "member='NameOwnerChanged',arg0='" + std::string(kBluezService) + "'",
                      [this](sd_bus_message* m) { OnNameOwnerChanged(m); }),
    };
    for (const int result : added) {
        if (result < 0) {
            std::lock_guard lock(mutex_);
            busError_ = std::string("the system D-Bus refused a signal match (") + std::strerror(-result) + ")";
            return false;
        }
    }
    {
        std::lock_guard lock(busMutex_);
        bus->Interrupt(interruptCalls_);
        bus_ = bus;
    }
    {
        std::lock_guard lock(mutex_);
        busError_.clear();
    }
    const BusFailure failure = bus->Call(kBluezService, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", {},
                                         [this](sd_bus_message* m) { ReadManagedObjects(m); }, 5'000'000);
    if (failure.Failed()) {
        std::lock_guard lock(mutex_);
        accessDenied_ = IsDenial(failure);
    }
    bus->Post([this](sd_bus* b) { Reassess(b); });
    return true;
}

// Opens the bus again whenever it is lost, and every busRetry while it cannot be reached.
void BluezCore::KeepBus() {
    std::unique_lock lock(keeperMutex_);
    bool attached = !busLost_;
    busLost_ = false;
    while (!stopping_) {
        if (attached) {
            keeperWake_.wait(lock, [this] { return stopping_ || busLost_; });
            if (stopping_) break;
            busLost_ = false;
            attached = false;
            lock.unlock();
            std::shared_ptr<BusLoop> old;
            {
                std::lock_guard bus(busMutex_);
                old = std::move(bus_);
            }
            old.reset();  // joins its thread, which has ended
            Reassess(nullptr);
            lock.lock();
        } else {
            keeperWake_.wait_for(lock, options_.busRetry, [this] { return stopping_; });
            if (stopping_) break;
            lock.unlock();
            attached = Attach();
            if (!attached) Reassess(nullptr);
            lock.lock();
        }
    }
}

std::shared_ptr<BusLoop> BluezCore::Bus() const {
    std::lock_guard lock(busMutex_);
    return bus_;
}

AdapterState BluezCore::AdapterLocked() const {
    AdapterState state;
    auto it = objects_.find(adapterPath_);
    if (adapterPath_.empty() || it == objects_.end() || !it->second.adapter) return state;
    state.path = adapterPath_;
    state.name = AdapterName(adapterPath_);
    state.address = it->second.address;
    state.powered = it->second.powered;
    state.blocked = it->second.powerState == "off-blocked";
    return state;
}

AdapterState BluezCore::Adapter() const {
    std::lock_guard lock(mutex_);
    return AdapterLocked();
}

std::string BluezCore::ReasonLocked() const {
    if (!busError_.empty()) return busError_;
    if (accessDenied_) return "access to BlueZ was denied (add your user to the \"bluetooth\" group and log in again)";
    if (!bluezRunning_) return "bluetoothd is not running (org.bluez does not answer on the system bus)";
    const AdapterState adapter = AdapterLocked();
    if (adapter.path.empty()) {
        if (options_.adapter.empty()) return "BlueZ is running but there is no Bluetooth adapter";
        std::string known;
        for (const auto& [path, o] : objects_) {
            if (o.adapter) known += (known.empty() ? "" : ", ") + AdapterName(path);
        }
        return "there is no Bluetooth adapter " + options_.adapter + (known.empty() ? "" : " (adapters: " + known + ")");
    }
    if (adapter.blocked) {
        return "the Bluetooth adapter " + adapter.name + " is blocked by rfkill (\"rfkill unblock bluetooth\" frees it)";
    }
    return {};
}

std::string BluezCore::DescriptionLocked() const {
    const std::string reason = ReasonLocked();
    if (!reason.empty()) return "BlueZ, waiting until it can be used: " + reason;
    const AdapterState adapter = AdapterLocked();
    if (adapter.path.empty()) return "BlueZ, no adapter";
    return "BlueZ, adapter " + adapter.name + " (" + adapter.address + ")" + (adapter.powered ? "" : " (powered off)");
}

std::string BluezCore::UnavailableReason() const {
    std::lock_guard lock(mutex_);
    return ReasonLocked();
}

std::string BluezCore::Description() const {
    std::lock_guard lock(mutex_);
    return DescriptionLocked();
}

void BluezCore::Reassess(sd_bus* bus) {
    std::string told;
    bool startDiscovery = false;
    {
        std::lock_guard lock(mutex_);
        const std::string reason = ReasonLocked();
        const std::string line = DescriptionLocked();
        if (!announced_.empty() && line != announced_) told = line;
        if (!announced_.empty()) announced_ = line;
        const AdapterState adapter = AdapterLocked();
        const std::string usable = reason.empty() && adapter.powered ? adapter.path : std::string();
        startDiscovery = bus && !usable.empty() && usable != usableAdapter_;
        usableAdapter_ = usable;
    }
    changed_.notify_all();
    if (!told.empty()) std::fprintf(stderr, "Bluetooth: %s\n", told.c_str());
    if (startDiscovery) RestartDiscovery(bus);
}

std::optional<BluezObject> BluezCore::Object(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(path);
    if (it == objects_.end()) return std::nullopt;
    return it->second;
}

std::string BluezCore::DevicePath(std::uint64_t address) const {
    std::lock_guard lock(mutex_);
    if (adapterPath_.empty()) return {};
    for (const auto& [path, o] : objects_) {
        if (o.device && o.parent == adapterPath_ && ParseAddress(o.address) == address) return path;
    }
    return {};
}

std::vector<std::pair<std::string, BluezObject>> BluezCore::Children(const std::string& parent, bool services) const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, BluezObject>> children;
    for (const auto& [path, o] : objects_) {
        if (o.parent == parent && (services ? o.service : o.characteristic)) children.emplace_back(path, o);
    }
    return children;
}

bool BluezCore::WaitFor(const std::string& path, const std::function<bool(const std::optional<BluezObject>&)>& done,
                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    const auto holds = [&] {
        auto it = objects_.find(path);
        return done(it == objects_.end() ? std::nullopt : std::optional<BluezObject>(it->second));
    };
    changed_.wait_for(lock, timeout, [&] { return interruptedWaits_ || holds(); });
    return !interruptedWaits_ && holds();
}

BusFailure BluezCore::Call(const std::string& path, const char* interface, const char* member, BusLoop::Appender append,
                           BusLoop::Reader read, std::uint64_t timeoutUs) {
    const auto bus = Bus();
    if (!bus) return {"org.freedesktop.DBus.Error.Disconnected", "The system D-Bus cannot be reached."};
    return bus->Call(kBluezService, path, interface, member, std::move(append), std::move(read), timeoutUs);
}

void BluezCore::Send(const std::string& path, const char* interface, const char* member, BusLoop::Appender append) {
    if (const auto bus = Bus()) bus->Send(kBluezService, path, interface, member, std::move(append));
}

void BluezCore::RefreshDevice(const std::string& path) {
    Call(path, "org.freedesktop.DBus.Properties", "GetAll",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "s", kDeviceInterface); },
         [this, path](sd_bus_message* m) { ApplyChanges(path, kDeviceInterface, m); }, 5'000'000);
}

void BluezCore::RefreshObjects() {
    Call("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", {}, [this](sd_bus_message* m) {
        std::vector<std::function<void()>> ignored;  // what is new here was there before the call
        int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}");
        while (r >= 0 && (r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}")) > 0) {
            const char* path = nullptr;
            r = sd_bus_message_read_basic(m, 'o', &path);
            if (r >= 0) r = ReadInterfaces(path, m, ignored);
            if (r >= 0) r = sd_bus_message_exit_container(m);
        }
        changed_.notify_all();
    }, 5'000'000);
}

void BluezCore::MarkConnected(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(path);
        if (it == objects_.end() || !it->second.device) return;
        it->second.connected = true;
    }
    changed_.notify_all();
}

void BluezCore::Interrupt(bool interrupted) {
    {
        std::lock_guard lock(busMutex_);
        interruptCalls_ = interrupted;
        if (bus_) bus_->Interrupt(interrupted);
    }
    {
        std::lock_guard lock(mutex_);
        interruptedWaits_ = interrupted;
    }
    changed_.notify_all();
}

std::shared_ptr<BluezCore::LinkList> BluezCore::LinkListOf(const std::string& devicePath) {
    std::lock_guard lock(mutex_);
    auto& list = linkLists_[devicePath];
    if (!list) list = std::make_shared<LinkList>();
    return list;
}

std::shared_ptr<BluezCore::ValueList> BluezCore::ValueListOf(const std::string& characteristicPath) {
    std::lock_guard lock(mutex_);
    auto& list = valueLists_[characteristicPath];
    if (!list) list = std::make_shared<ValueList>();
    return list;
}

void BluezCore::Report(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        if (std::find(reported_.begin(), reported_.end(), text) != reported_.end()) return;
        reported_.push_back(text);
    }
    std::fprintf(stderr, "Bluetooth: %s\n", text.c_str());
}

// ---- discovery ----

namespace {

int AppendDiscoveryFilter(sd_bus_message* m) {
    // LE only, and every advertising report again: a connect request made after a controller was
    // first seen is acted on at its next advertisement.
    return sd_bus_message_append(m, "a{sv}", 2, "Transport", "s", "le", "DuplicateData", "b", 1);
}

}  // namespace

void BluezCore::AcquireDiscovery() {
    std::string adapter;
    std::vector<std::function<void()>> jobs;
    {
        std::lock_guard lock(mutex_);
        if (discoveryUsers_++ > 0) return;
        for (const auto& [path, o] : objects_) {
            if (o.device && o.connected) QueueAdvertisementLocked(path, jobs, true);
        }
    }
    Deliver(jobs);
    {
        std::lock_guard lock(mutex_);
        if (!DiscoveryDueLocked()) return;
        auto it = objects_.find(adapterPath_);
        // Without an adapter that is on, the watcher stays armed: discovery starts when it comes.
        if (adapterPath_.empty() || it == objects_.end() || !it->second.powered) return;
        adapter = adapterPath_;
    }
    StartDiscoveryOn(adapter);
}

void BluezCore::StartDiscoveryOn(const std::string& adapter) {
    BusFailure failure = Call(adapter, kAdapterInterface, "SetDiscoveryFilter", AppendDiscoveryFilter);
    if (!failure.Failed()) failure = Call(adapter, kAdapterInterface, "StartDiscovery");
    if (failure.Failed() && failure.name != "org.bluez.Error.InProgress" && failure.name != "org.bluez.Error.NotReady") {
        Report(ErrorOf(failure, "Starting discovery on " + AdapterName(adapter)).what());
    }
}

void BluezCore::ReleaseDiscovery() {
    std::string adapter;
    {
        std::lock_guard lock(mutex_);
        if (discoveryUsers_ == 0) return;
        const bool wasDue = DiscoveryDueLocked();
        --discoveryUsers_;
        if (!wasDue || DiscoveryDueLocked() || adapterPath_.empty()) return;
        adapter = adapterPath_;
    }
    Send(adapter, kAdapterInterface, "StopDiscovery");
}

void BluezCore::SetDiscoveryWanted(bool wanted) {
    std::string adapter;
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        const bool wasDue = DiscoveryDueLocked();
        discoveryWanted_ = wanted;
        const bool due = DiscoveryDueLocked();
        auto it = objects_.find(adapterPath_);
        if (wasDue == due || adapterPath_.empty() || it == objects_.end() || !it->second.powered) return;
        adapter = adapterPath_;
        start = due;
    }
    if (start) Send(adapter, kAdapterInterface, "SetDiscoveryFilter", AppendDiscoveryFilter);
    Send(adapter, kAdapterInterface, start ? "StartDiscovery" : "StopDiscovery");
}

void BluezCore::PauseDiscovery() {
    std::string adapter;
    {
        std::lock_guard lock(mutex_);
        const bool wasDue = DiscoveryDueLocked();
        ++discoveryPauses_;
        if (!wasDue || adapterPath_.empty()) return;
        adapter = adapterPath_;
    }
    // Waited for: the connection must not be requested while the scan still runs.
    Call(adapter, kAdapterInterface, "StopDiscovery");
}

void BluezCore::ResumeDiscovery() {
    std::string adapter;
    {
        std::lock_guard lock(mutex_);
        if (discoveryPauses_ == 0) return;
        --discoveryPauses_;
        if (!DiscoveryDueLocked()) return;
        auto it = objects_.find(adapterPath_);
        if (adapterPath_.empty() || it == objects_.end() || !it->second.powered) return;
        adapter = adapterPath_;
    }
    // Not waited for: a stop in progress must not be held up by it.
    Send(adapter, kAdapterInterface, "SetDiscoveryFilter", AppendDiscoveryFilter);
    Send(adapter, kAdapterInterface, "StartDiscovery");
}

void BluezCore::RestartDiscovery(sd_bus* bus) {
    std::string adapter;
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(adapterPath_);
        if (!DiscoveryDueLocked() || adapterPath_.empty() || it == objects_.end() || !it->second.powered) {
            return;
        }
        adapter = adapterPath_;
    }
    // Messages on one connection are handled in order, so the filter applies to this discovery.
    for (const bool filter : {true, false}) {
        sd_bus_message* m = nullptr;
        int r = sd_bus_message_new_method_call(bus, &m, kBluezService, adapter.c_str(), kAdapterInterface,
                                               filter ? "SetDiscoveryFilter" : "StartDiscovery");
        if (r >= 0 && filter) r = AppendDiscoveryFilter(m);
        if (r >= 0) sd_bus_send(bus, m, nullptr);
        sd_bus_message_unref(m);
    }
}

// ---- bus thread: keeping the cache current ----

void BluezCore::ChooseAdapterLocked() {
    auto current = objects_.find(adapterPath_);
    if (!adapterPath_.empty() && current != objects_.end() && current->second.adapter) return;
    for (const auto& [path, o] : objects_) {
        if (!o.adapter) continue;
        if (options_.adapter.empty() || AdapterName(path) == options_.adapter) {
            adapterPath_ = path;  // map order: hci0 before hci1
            return;
        }
    }
}

// A device bluetoothd connected on its own (a bonded controller reconnecting) is handed on as
// well, with whatever advertisement it last had: it may never advertise to us.
void BluezCore::QueueAdvertisementLocked(const std::string& path, std::vector<std::function<void()>>& jobs,
                                         bool linkedBySystem) {
    if (discoveryUsers_ == 0) return;
    auto it = objects_.find(path);
    if (it == objects_.end() || !it->second.device || it->second.parent != adapterPath_) return;
    if (it->second.connected && !linkedBySystem) return;
    const auto address = ParseAddress(it->second.address);
    if (!address) return;
    platform::Advertisement advertisement{*address, it->second.manufacturerData, std::nullopt};
    jobs.push_back([list = advertisements_, advertisement = std::move(advertisement)] { list->Invoke(0, advertisement); });
}

void BluezCore::QueueLinkLocked(const std::string& path, std::vector<std::function<void()>>& jobs) {
    auto it = linkLists_.find(path);
    if (it != linkLists_.end()) jobs.push_back([list = it->second] { list->Invoke(0); });
}

void BluezCore::Deliver(std::vector<std::function<void()>>& jobs) {
    changed_.notify_all();
    for (auto& job : jobs) handlers_.Post(std::move(job));
}

int BluezCore::ReadInterfaces(const std::string& path, sd_bus_message* m, std::vector<std::function<void()>>& jobs) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sa{sv}}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}")) > 0) {
        const char* name = nullptr;
        r = sd_bus_message_read_basic(m, 's', &name);
        if (r < 0) return r;
        const std::string interface = name;
        std::lock_guard lock(mutex_);
        BluezObject& o = objects_[path];
        MarkInterface(o, interface, true);
        Changes changes;
        r = ReadPropertyDict(m, [&](const std::string& key, sd_bus_message* msg) {
            return ApplyProperty(o, interface, key, msg, changes);
        });
        if (r < 0) return r;
        if (interface == kDeviceInterface && (changes.advertisement || o.connected)) {
            QueueAdvertisementLocked(path, jobs, o.connected);
        }
        r = sd_bus_message_exit_container(m);
        if (r < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

bool BluezCore::FromBluez(sd_bus_message* m) const {
    const char* sender = sd_bus_message_get_sender(m);
    return sender && !bluezOwner_.empty() && bluezOwner_ == sender;
}

void BluezCore::OnInterfacesAdded(sd_bus_message* m) {
    if (!FromBluez(m)) return;
    const char* path = nullptr;
    if (sd_bus_message_read_basic(m, 'o', &path) < 0) return;
    std::vector<std::function<void()>> jobs;
    ReadInterfaces(path, m, jobs);
    {
        std::lock_guard lock(mutex_);
        ChooseAdapterLocked();
    }
    Deliver(jobs);
    Reassess(sd_bus_message_get_bus(m));
}

void BluezCore::OnInterfacesRemoved(sd_bus_message* m) {
    if (!FromBluez(m)) return;
    const char* path = nullptr;
    char** interfaces = nullptr;
    if (sd_bus_message_read_basic(m, 'o', &path) < 0 || sd_bus_message_read_strv(m, &interfaces) < 0) return;
    std::vector<std::function<void()>> jobs;
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(path);
        for (char** s = interfaces; s && *s && it != objects_.end(); ++s) {
            const std::string interface = *s;
            if (interface == kDeviceInterface && it->second.connected) {
                it->second.connected = false;  // a device that vanishes while connected has lost its link
                QueueLinkLocked(path, jobs);
            }
            MarkInterface(it->second, interface, false);
        }
        if (it != objects_.end()) {
            const BluezObject& o = it->second;
            if (!o.adapter && !o.device && !o.service && !o.characteristic) objects_.erase(it);
        }
    }
    {
        std::lock_guard lock(mutex_);
        ChooseAdapterLocked();
    }
    for (char** s = interfaces; s && *s; ++s) std::free(*s);
    std::free(interfaces);
    Deliver(jobs);
    Reassess(sd_bus_message_get_bus(m));
}

void BluezCore::OnPropertiesChanged(sd_bus_message* m) {
    if (!FromBluez(m)) return;
    const char* name = nullptr;
    if (sd_bus_message_read_basic(m, 's', &name) < 0) return;
    ApplyChanges(sd_bus_message_get_path(m), name, m);
}

// `m` is at a property dictionary of `interface` on the object at `path`, from bluetoothd.
void BluezCore::ApplyChanges(const std::string& path, const std::string& interface, sd_bus_message* m) {
    Changes changes;
    std::vector<std::function<void()>> jobs;
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(path);
        if (it == objects_.end()) return;  // not announced (yet): ignored, as by every BlueZ client
        const bool wasConnected = it->second.connected;
        ReadPropertyDict(m, [&](const std::string& key, sd_bus_message* msg) {
            return ApplyProperty(it->second, interface, key, msg, changes);
        });
        if (changes.value) {
            auto list = valueLists_.find(path);
            if (list != valueLists_.end()) {
                jobs.push_back([list = list->second, bytes = std::move(*changes.value)] { list->Invoke(0, bytes); });
            }
        }
        const bool linked = it->second.connected && !wasConnected;
        if (interface == kDeviceInterface && it->second.connected != wasConnected) QueueLinkLocked(path, jobs);
        if (interface == kDeviceInterface && (changes.advertisement || linked)) QueueAdvertisementLocked(path, jobs, linked);
    }
    Deliver(jobs);
    if (interface == kAdapterInterface) Reassess(sd_bus_message_get_bus(m));
}

void BluezCore::ForgetEverything(std::vector<std::function<void()>>& jobs) {
    std::lock_guard lock(mutex_);
    for (const auto& [path, o] : objects_) {
        if (o.device && o.connected) QueueLinkLocked(path, jobs);
    }
    objects_.clear();
}

void BluezCore::OnNameOwnerChanged(sd_bus_message* m) {
    const char* sender = sd_bus_message_get_sender(m);
    if (!sender || std::strcmp(sender, "org.freedesktop.DBus") != 0) return;
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0) return;
    // Whatever the old owner had is gone, even when a new one took over at once.
    std::vector<std::function<void()>> jobs;
    ForgetEverything(jobs);
    {
        std::lock_guard lock(mutex_);
        bluezRunning_ = false;
    }
    Deliver(jobs);
    bluezOwner_ = newOwner ? newOwner : "";
    if (!bluezOwner_.empty()) {
        // bluetoothd is back: read its objects again; discovery resumes once they are in.
        sd_bus_call_method_async(sd_bus_message_get_bus(m), nullptr, kBluezService, "/",
                                 "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", &BluezCore::OnManagedObjects,
                                 this, "");
    }
    Reassess(sd_bus_message_get_bus(m));
}

void BluezCore::OnBusLost() {
    std::vector<std::function<void()>> jobs;
    ForgetEverything(jobs);
    {
        std::lock_guard lock(mutex_);
        busError_ = "the connection to the system D-Bus was lost";
        bluezRunning_ = false;
    }
    Deliver(jobs);
    Reassess(nullptr);
    {
        std::lock_guard lock(keeperMutex_);
        busLost_ = true;
    }
    keeperWake_.notify_all();
}

int BluezCore::OnManagedObjects(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* core = static_cast<BluezCore*>(userdata);
    if (!sd_bus_message_is_method_error(m, nullptr)) {
        core->ReadManagedObjects(m);
    } else {
        const sd_bus_error* e = sd_bus_message_get_error(m);
        {
            std::lock_guard lock(core->mutex_);
            core->accessDenied_ = e && e->name && IsDenial(BusFailure{e->name, ""});
        }
        core->Reassess(sd_bus_message_get_bus(m));
    }
    return 0;
}

int BluezCore::ReadManagedObjects(sd_bus_message* m) {
    const char* sender = sd_bus_message_get_sender(m);
    bluezOwner_ = sender ? sender : "";
    std::vector<std::function<void()>> jobs;
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}");
    while (r >= 0 && (r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        r = sd_bus_message_read_basic(m, 'o', &path);
        if (r >= 0) r = ReadInterfaces(path, m, jobs);
        if (r >= 0) r = sd_bus_message_exit_container(m);
    }
    {
        std::lock_guard lock(mutex_);
        ChooseAdapterLocked();
        bluezRunning_ = true;
        accessDenied_ = false;
    }
    Deliver(jobs);
    Reassess(sd_bus_message_get_bus(m));
    return r;
}

}  // namespace joycon::transport::bluez
