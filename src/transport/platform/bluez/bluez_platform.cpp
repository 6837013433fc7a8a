#include "transport/platform/bluez/bluez_platform.h"

#include "transport/address_text.h"
#include "transport/platform/bluez/bluez_core.h"
#include "transport/platform/bluez/bluez_handles.h"
#include "transport/platform/null/null_ble_platform.h"

namespace joycon::transport::bluez {

BluezPlatform::BluezPlatform(std::shared_ptr<BluezCore> core) : core_(std::move(core)) {}

BluezPlatform::~BluezPlatform() = default;

std::unique_ptr<platform::AdvertisementWatcher> BluezPlatform::CreateAdvertisementWatcher() {
    return std::make_unique<BluezWatcher>(core_);
}

std::shared_ptr<platform::BleDevice> BluezPlatform::OpenDevice(std::uint64_t address) {
    std::string path = core_->DevicePath(address);
    if (path.empty()) return nullptr;
    return std::make_shared<BluezDevice>(core_, std::move(path), address);
}

std::optional<std::uint64_t> BluezPlatform::LocalAdapterAddress() {
    const AdapterState adapter = core_->Adapter();
    if (adapter.path.empty()) return std::nullopt;
    return ParseAddress(adapter.address);
}

std::string BluezPlatform::Description() const {
    const AdapterState adapter = core_->Adapter();
    if (adapter.path.empty()) return "BlueZ, no adapter";
    return "BlueZ, adapter " + adapter.name + " (" + adapter.address + ")" + (adapter.powered ? "" : " (powered off)");
}

namespace {

std::string WhyBluezIsUnusable(const BluezCore& core, const std::string& adapterName) {
    const BusFailure failure = core.LoadFailure();
    if (failure.name == "org.freedesktop.DBus.Error.AccessDenied" || failure.name == "org.bluez.Error.NotAuthorized" ||
        failure.name == "org.bluez.Error.NotPermitted") {
        return "access to BlueZ was denied (add your user to the \"bluetooth\" group and log in again)";
    }
    if (failure.Failed()) return "bluetoothd is not running (org.bluez does not answer on the system bus)";
    const AdapterState adapter = core.Adapter();
    if (adapter.path.empty()) {
        if (adapterName.empty()) return "BlueZ is running but there is no Bluetooth adapter";
        std::string known;
        for (const std::string& name : core.AdapterNames()) known += (known.empty() ? "" : ", ") + name;
        return "there is no Bluetooth adapter " + adapterName + (known.empty() ? "" : " (adapters: " + known + ")");
    }
    if (adapter.blocked) {
        return "the Bluetooth adapter " + adapter.name + " is blocked by rfkill (\"rfkill unblock bluetooth\" frees it)";
    }
    return {};
}

}  // namespace

BluetoothChoice ChooseBluetooth(const std::string& adapterName) {
    std::string reason;
    try {
        auto core = BluezCore::Open(BluezOptions{adapterName});
        reason = WhyBluezIsUnusable(*core, adapterName);
        if (reason.empty()) return {std::make_shared<BluezPlatform>(std::move(core)), "bluez", ""};
    } catch (const platform::PlatformError& error) {
        reason = error.what();
    }
    return {std::make_shared<platform::NullBlePlatform>(reason), "none", reason};
}

}  // namespace joycon::transport::bluez
