// The core's discovery, shared by every watcher, paused around a connect, resting while unwanted.
#include "transport/platform/bluez/bluez_core.h"

#include "transport/platform/bluez/bluez_errors.h"
#include "transport/platform/bluez/bluez_names.h"

namespace joycon::transport::bluez {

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

}  // namespace joycon::transport::bluez
