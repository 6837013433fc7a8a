/*
 * Keeps the cache of bluetoothd's objects current and turns its signals into advertisement, link
 * and value callbacks. The message readers change objects_ under mutex_ and collect the callbacks
 * as jobs; once the lock is released, Deliver wakes the waiting threads and posts the jobs to the
 * handler thread. Callers on other threads get copies from the cache or sleep in WaitFor until it
 * changes. A change that a waiter may be testing therefore has to be followed by a notify on
 * changed_.
 */
#include "transport/platform/bluez/bluez_core.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "transport/address_text.h"
#include "transport/platform/bluez/bluez_names.h"
#include "transport/platform/bluez/bus_message_reader.h"

namespace joycon::transport::bluez {

std::optional<BluezObject> BluezCore::Object(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(path);
    if (it == objects_.end()) return std::nullopt;
    // A copy, because the bus thread may change or erase the entry as soon as the lock is
    // released.
    return it->second;
}

std::string BluezCore::DevicePath(std::uint64_t address) const {
    std::lock_guard lock(mutex_);
    if (adapterPath_.empty()) return {};
    for (const auto& [path, o] : objects_) {
        // The same controller can be listed under several adapters, so only the chosen adapter's
        // children count. An address that cannot be parsed matches nothing.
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

// Runs `done` with mutex_ held, so it must not call back into methods that take that lock, such as
// Object or DevicePath.
bool BluezCore::WaitFor(const std::string& path, const std::function<bool(const std::optional<BluezObject>&)>& done,
                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    const auto holds = [&] {
        // Looked up afresh on each wake-up: the object can be removed and announced again during
        // the wait, which would leave a kept iterator dangling.
        auto it = objects_.find(path);
        return done(it == objects_.end() ? std::nullopt : std::optional<BluezObject>(it->second));
    };
    changed_.wait_for(lock, timeout, [&] { return interruptedWaits_ || holds(); });
    // Tested again because the wait also ends on an interruption, which must give false even if
    // the condition holds.
    return !interruptedWaits_ && holds();
}

// The reply goes through ApplyChanges like a signal, so a link change discovered here reaches the
// link handlers too. The call is bounded at five seconds.
void BluezCore::RefreshDevice(const std::string& path) {
    Call(path, "org.freedesktop.DBus.Properties", "GetAll",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "s", kDeviceInterface); },
         [this, path](sd_bus_message* m) { ApplyChanges(path, kDeviceInterface, m); }, 5'000'000);
}

void BluezCore::RefreshObjects() {
    Call("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", {}, [this](sd_bus_message* m) {
        std::vector<std::function<void()>> ignored;  // what is new here was there before the call
        ReadObjectList(m, [&](const char* path, sd_bus_message* msg) { return ReadInterfaces(path, msg, ignored); });
        // The collected jobs are dropped instead of passed to Deliver, so the waiters have to be
        // woken here.
        changed_.notify_all();
    }, 5'000'000);
}

void BluezCore::MarkConnected(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(path);
        if (it == objects_.end() || !it->second.device) return;
        // Queues no link callback, and a later signal saying the device is connected queues none
        // either, because ApplyChanges then sees no transition.
        it->second.connected = true;
    }
    changed_.notify_all();
}

void BluezCore::Interrupt(bool interrupted) {
    {
        // The two locks are taken one after the other, never together. One flag stops calls on the
        // bus, the other ends waits on the cache.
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
    // Created on first request and shared by every handle for this path. OnInterfacesRemoved
    // leaves it in place, so subscriptions carry over if the device is announced again.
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

// A device bluetoothd connected on its own (a bonded controller reconnecting) is handed on as
// well, with whatever advertisement it last had: it may never advertise to us.
void BluezCore::QueueAdvertisementLocked(const std::string& path, std::vector<std::function<void()>>& jobs,
                                         bool linkedBySystem) {
    if (discoveryUsers_ == 0) return;
    auto it = objects_.find(path);
    if (it == objects_.end() || !it->second.device || it->second.parent != adapterPath_) return;
    // Property changes of a device that is already linked are not passed on as advertisements,
    // unless the caller marks the link as the system's own.
    if (it->second.connected && !linkedBySystem) return;
    const auto address = ParseAddress(it->second.address);
    if (!address) return;
    platform::Advertisement advertisement{*address, it->second.manufacturerData, std::nullopt};
    // The job owns a copy of the data and a reference to the list, so it can run after the cache
    // entry is gone.
    jobs.push_back([list = advertisements_, advertisement = std::move(advertisement)] { list->Invoke(0, advertisement); });
}

void BluezCore::QueueLinkLocked(const std::string& path, std::vector<std::function<void()>>& jobs) {
    auto it = linkLists_.find(path);
    if (it != linkLists_.end()) jobs.push_back([list = it->second] { list->Invoke(0); });
}

void BluezCore::Deliver(std::vector<std::function<void()>>& jobs) {
    // Done even without jobs: a property may have changed that a waiter tests but no handler hears
    // of.
    changed_.notify_all();
    for (auto& job : jobs) handlers_.Post(std::move(job));
}

// Call without mutex_, which is taken anew for each interface. Returns a negative sd-bus error on
// failure; what was applied up to then stays in the cache.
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
        // Decided after the whole dictionary has been read, since the connection state may come
        // before the address or the manufacturer data.
        if (interface == kDeviceInterface && (changes.advertisement || o.connected)) {
            QueueAdvertisementLocked(path, jobs, o.connected);
        }
        r = sd_bus_message_exit_container(m);
        if (r < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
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
            // Done before MarkInterface takes the device interface away, while the entry still
            // tells whether a link existed.
            if (interface == kDeviceInterface && it->second.connected) {
                it->second.connected = false;  // a device that vanishes while connected has lost its link
                QueueLinkLocked(path, jobs);
            }
            MarkInterface(it->second, interface, false);
        }
        if (it != objects_.end()) {
            const BluezObject& o = it->second;
            // An object can lose one interface and keep others, so the entry goes only when none
            // of the four kinds is left.
            if (!o.adapter && !o.device && !o.service && !o.characteristic) objects_.erase(it);
        }
    }
    {
        std::lock_guard lock(mutex_);
        ChooseAdapterLocked();
    }
    // sd_bus_message_read_strv allocates the array and each string in it, and the caller has to
    // free both.
    for (char** s = interfaces; s && *s; ++s) std::free(*s);
    std::free(interfaces);
    Deliver(jobs);
    Reassess(sd_bus_message_get_bus(m));
}

void BluezCore::OnPropertiesChanged(sd_bus_message* m) {
    if (!FromBluez(m)) return;
    const char* name = nullptr;
    if (sd_bus_message_read_basic(m, 's', &name) < 0) return;
    // The signal's first argument names the interface and its property dictionary comes next,
    // which is where ApplyChanges expects the message to be.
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
        // Remembered before the properties overwrite it. From false to true queues a link callback
        // and an advertisement, from true to false just the link callback; a repeated true counts
        // as no transition.
        const bool wasConnected = it->second.connected;
        ReadPropertyDict(m, [&](const std::string& key, sd_bus_message* msg) {
            return ApplyProperty(it->second, interface, key, msg, changes);
        });
        if (changes.value) {
            auto list = valueLists_.find(path);
            if (list != valueLists_.end()) {
                // Each notification gets its own job with its own bytes, so values in quick
                // succession are not merged. Without a list for this path the bytes are dropped.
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

}  // namespace joycon::transport::bluez
