// The core's adapter: which one is used, whether it can be, and what the user is told about it.
#include "transport/platform/bluez/bluez_core.h"

#include <cstdio>

namespace joycon::transport::bluez {

// The caller holds mutex_. The result stays default, with an empty path, when no adapter is
// chosen, its object is gone, or the object there is no adapter; callers test path.empty() for
// that.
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

// The caller holds mutex_. The causes are tested from the outside in, since each later one means
// little while an earlier one holds. An empty result means no obstacle; an adapter that is merely
// powered off also gives an empty result, and only DescriptionLocked mentions it.
std::string BluezCore::ReasonLocked() const {
    if (!busError_.empty()) return busError_;
    if (accessDenied_) return "access to BlueZ was denied (add your user to the \"bluetooth\" group and log in again)";
    if (!bluezRunning_) return "bluetoothd is not running (org.bluez does not answer on the system bus)";
    const AdapterState adapter = AdapterLocked();
    if (adapter.path.empty()) {
        if (options_.adapter.empty()) return "BlueZ is running but there is no Bluetooth adapter";
        // With the option set to hci5 and hci0 and hci1 present, the text ends in "hci5 (adapters:
        // hci0, hci1)".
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

// Decides under mutex_ and acts after releasing it, because RestartDiscovery locks mutex_ itself.
// A null bus means nothing can be started.
void BluezCore::Reassess(sd_bus* bus) {
    std::string told;
    bool startDiscovery = false;
    {
        std::lock_guard lock(mutex_);
        const std::string reason = ReasonLocked();
        const std::string line = DescriptionLocked();
        // announced_ stays empty until Open fills it, so changes during the first Attach are not
        // printed.
        if (!announced_.empty() && line != announced_) told = line;
        if (!announced_.empty()) announced_ = line;
        const AdapterState adapter = AdapterLocked();
        const std::string usable = reason.empty() && adapter.powered ? adapter.path : std::string();
        // Only a change of usable adapter starts discovery. Powering off stores an empty path, so
        // powering the same adapter on again counts as a change.
        startDiscovery = bus && !usable.empty() && usable != usableAdapter_;
        usableAdapter_ = usable;
    }
    changed_.notify_all();
    if (!told.empty()) std::fprintf(stderr, "Bluetooth: %s\n", told.c_str());
    if (startDiscovery) RestartDiscovery(bus);
}

void BluezCore::ChooseAdapterLocked() {
    auto current = objects_.find(adapterPath_);
    // A chosen adapter is kept while its object exists, even if one earlier in the map turns up.
    if (!adapterPath_.empty() && current != objects_.end() && current->second.adapter) return;
    for (const auto& [path, o] : objects_) {
        if (!o.adapter) continue;
        if (options_.adapter.empty() || AdapterName(path) == options_.adapter) {
            adapterPath_ = path;  // map order: hci0 before hci1
            return;
        }
    }
}

}  // namespace joycon::transport::bluez
