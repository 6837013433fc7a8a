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
        if (key == "ServicesResolved") return ReadVariantBool(m, o.servicesResolved);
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

}  // namespace

std::shared_ptr<BluezCore> BluezCore::Open(BluezOptions options) {
    std::shared_ptr<BluezCore> core(new BluezCore(std::move(options)));
    sd_bus* bus = nullptr;
    const int r = sd_bus_open_system(&bus);
    if (r < 0) {
        throw platform::PlatformError(r, std::string("the system D-Bus cannot be reached (") + std::strerror(-r) + ")");
    }
    BluezCore* self = core.get();
    core->bus_ = std::make_unique<BusLoop>(bus, [self] { self->OnBusLost(); });

    // Matches first, then the snapshot: nothing announced in between can be missed.
    const std::string fromBluez = std::string("type='signal',sender='") + kBluezService + "',";
    const int added[] = {
        core->bus_->AddMatch(fromBluez + "path='/',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesAdded'",
                             [self](sd_bus_message* m) { self->OnInterfacesAdded(m); }),
        core->bus_->AddMatch(fromBluez + "path='/',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesRemoved'",
                             [self](sd_bus_message* m) { self->OnInterfacesRemoved(m); }),
        core->bus_->AddMatch(fromBluez + "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                                         "path_namespace='/org/bluez'",
                             [self](sd_bus_message* m) { self->OnPropertiesChanged(m); }),
        core->bus_->AddMatch("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                             "member='NameOwnerChanged',arg0='" + std::string(kBluezService) + "'",
                             [self](sd_bus_message* m) { self->OnNameOwnerChanged(m); }),
    };
    for (const int result : added) {
        if (result < 0) {
            throw platform::PlatformError(result, std::string("the system D-Bus refused a signal match (") +
                                                      std::strerror(-result) + ")");
        }
    }
    const BusFailure failure = core->Call("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", {},
                                          [self](sd_bus_message* m) { self->ReadManagedObjects(m); }, 5'000'000);
    std::lock_guard lock(core->mutex_);
    core->loadFailure_ = failure;
    return core;
}

BluezCore::BluezCore(BluezOptions options) : options_(std::move(options)) {}

BluezCore::~BluezCore() { bus_.reset(); }

BusFailure BluezCore::LoadFailure() const {
    std::lock_guard lock(mutex_);
    return loadFailure_;
}

AdapterState BluezCore::Adapter() const {
    std::lock_guard lock(mutex_);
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

std::vector<std::string> BluezCore::AdapterNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [path, o] : objects_) {
        if (o.adapter) names.push_back(AdapterName(path));
    }
    return names;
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
    return changed_.wait_for(lock, timeout, [&] {
        auto it = objects_.find(path);
        return done(it == objects_.end() ? std::nullopt : std::optional<BluezObject>(it->second));
    });
}

BusFailure BluezCore::Call(const std::string& path, const char* interface, const char* member, BusLoop::Appender append,
                           BusLoop::Reader read, std::uint64_t timeoutUs) {
    return bus_->Call(kBluezService, path, interface, member, std::move(append), std::move(read), timeoutUs);
}

void BluezCore::Send(const std::string& path, const char* interface, const char* member, BusLoop::Appender append) {
    bus_->Send(kBluezService, path, interface, member, std::move(append));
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
    {
        std::lock_guard lock(mutex_);
        if (discoveryUsers_++ > 0) return;
        auto it = objects_.find(adapterPath_);
        // Without an adapter that is on, the watcher stays armed: discovery starts when it comes.
        if (adapterPath_.empty() || it == objects_.end() || !it->second.powered) return;
        adapter = adapterPath_;
    }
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
        if (discoveryUsers_ == 0 || --discoveryUsers_ > 0 || adapterPath_.empty()) return;
        adapter = adapterPath_;
    }
    Send(adapter, kAdapterInterface, "StopDiscovery");
}

void BluezCore::RestartDiscovery(sd_bus* bus) {
    std::string adapter;
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(adapterPath_);
        if (discoveryUsers_ == 0 || adapterPath_.empty() || it == objects_.end() || !it->second.powered) return;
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

void BluezCore::QueueAdvertisementLocked(const std::string& path, std::vector<std::function<void()>>& jobs) {
    if (discoveryUsers_ == 0) return;
    auto it = objects_.find(path);
    if (it == objects_.end() || !it->second.device || it->second.parent != adapterPath_ || it->second.connected) return;
    const auto address = ParseAddress(it->second.address);
    if (!address) return;
    platform::Advertisement advertisement{*address, it->second.manufacturerData};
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
        if (interface == kDeviceInterface && changes.advertisement) QueueAdvertisementLocked(path, jobs);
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
    bool wasAdapter = false;
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(path);
        wasAdapter = it != objects_.end() && it->second.adapter;
    }
    std::vector<std::function<void()>> jobs;
    ReadInterfaces(path, m, jobs);
    bool adapterAppeared = false;
    {
        std::lock_guard lock(mutex_);
        ChooseAdapterLocked();
        adapterAppeared = !wasAdapter && adapterPath_ == path && objects_[path].adapter;
    }
    Deliver(jobs);
    if (adapterAppeared) RestartDiscovery(sd_bus_message_get_bus(m));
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
    for (char** s = interfaces; s && *s; ++s) std::free(*s);
    std::free(interfaces);
    Deliver(jobs);
}

void BluezCore::OnPropertiesChanged(sd_bus_message* m) {
    if (!FromBluez(m)) return;
    const std::string path = sd_bus_message_get_path(m);
    const char* name = nullptr;
    if (sd_bus_message_read_basic(m, 's', &name) < 0) return;
    const std::string interface = name;
    Changes changes;
    std::vector<std::function<void()>> jobs;
    bool adapterUp = false;
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(path);
        if (it == objects_.end()) return;  // not announced (yet): ignored, as by every BlueZ client
        ReadPropertyDict(m, [&](const std::string& key, sd_bus_message* msg) {
            return ApplyProperty(it->second, interface, key, msg, changes);
        });
        if (changes.value) {
            auto list = valueLists_.find(path);
            if (list != valueLists_.end()) {
                jobs.push_back([list = list->second, bytes = std::move(*changes.value)] { list->Invoke(0, bytes); });
            }
        }
        if (interface == kDeviceInterface && changes.connected) QueueLinkLocked(path, jobs);
        if (interface == kDeviceInterface && changes.advertisement) QueueAdvertisementLocked(path, jobs);
        adapterUp = interface == kAdapterInterface && changes.powered && path == adapterPath_ && it->second.powered;
    }
    Deliver(jobs);
    if (adapterUp) RestartDiscovery(sd_bus_message_get_bus(m));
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
    bluezOwner_ = newOwner ? newOwner : "";
    if (!bluezOwner_.empty()) {
        // bluetoothd is back: read its objects again; discovery resumes once they are in.
        sd_bus_call_method_async(sd_bus_message_get_bus(m), nullptr, kBluezService, "/",
                                 "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", &BluezCore::OnManagedObjects,
                                 this, "");
        return;
    }
    std::vector<std::function<void()>> jobs;
    ForgetEverything(jobs);
    Deliver(jobs);
}

void BluezCore::OnBusLost() {
    std::vector<std::function<void()>> jobs;
    ForgetEverything(jobs);
    Deliver(jobs);
    Report("the connection to the system D-Bus was lost; restart the program to find controllers again");
}

int BluezCore::OnManagedObjects(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* core = static_cast<BluezCore*>(userdata);
    if (!sd_bus_message_is_method_error(m, nullptr)) core->ReadManagedObjects(m);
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
    }
    Deliver(jobs);
    if (loaded_) RestartDiscovery(sd_bus_message_get_bus(m));
    loaded_ = true;
    return r;
}

}  // namespace joycon::transport::bluez
