/*
 * Implements the platform interface by forwarding to one shared BluezCore. Watchers and devices
 * made here get their own reference to that core, so they can outlive the platform object.
 */
#include "transport/platform/bluez/bluez_platform.h"

#include "transport/address_text.h"
#include "transport/platform/bluez/bluez_core.h"
#include "transport/platform/bluez/bluez_handles.h"

namespace joycon::transport::bluez {

BluezPlatform::BluezPlatform(std::shared_ptr<BluezCore> core) : core_(std::move(core)) {}

BluezPlatform::~BluezPlatform() = default;

std::unique_ptr<platform::AdvertisementWatcher> BluezPlatform::CreateAdvertisementWatcher() {
    return std::make_unique<BluezWatcher>(core_);
}

std::shared_ptr<platform::BleDevice> BluezPlatform::OpenDevice(std::uint64_t address) {
    std::string path = core_->DevicePath(address);
    // An address for which the core has no path gives a null device, which the caller must check.
    if (path.empty()) return nullptr;
    return std::make_shared<BluezDevice>(core_, std::move(path), address);
}

std::optional<std::uint64_t> BluezPlatform::LocalAdapterAddress() {
    // One local copy is used for both the test and the address, so they describe the same adapter.
    const AdapterState adapter = core_->Adapter();
    if (adapter.path.empty()) return std::nullopt;
    return ParseAddress(adapter.address);
}

std::string BluezPlatform::Description() const { return core_->Description(); }

std::string BluezPlatform::UnavailableReason() const { return core_->UnavailableReason(); }

void BluezPlatform::InterruptCalls(bool interrupted) { core_->Interrupt(interrupted); }

void BluezPlatform::SetAdvertisementsWanted(bool wanted) { core_->SetDiscoveryWanted(wanted); }

BluetoothChoice ChooseBluetooth(const std::string& adapterName) {
    auto core = BluezCore::Open(BluezOptions{adapterName});
    // Read before core is moved into the platform on the next line, after which it is null.
    std::string reason = core->UnavailableReason();
    return {std::make_shared<BluezPlatform>(std::move(core)), "bluez", std::move(reason)};
}

}  // namespace joycon::transport::bluez
