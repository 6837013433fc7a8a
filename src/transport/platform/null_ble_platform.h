#pragma once
// The Bluetooth slot of a system without a usable adapter: nothing advertises, no device opens and
// there is no local address. Portable; used where no real backend exists yet.

#include "transport/platform/ble_platform.h"

namespace joycon::transport::platform {

class NullBlePlatform : public BlePlatform {
public:
    std::unique_ptr<AdvertisementWatcher> CreateAdvertisementWatcher() override;
    std::shared_ptr<BleDevice> OpenDevice(std::uint64_t address) override;
    std::optional<std::uint64_t> LocalAdapterAddress() override;
    std::string Description() const override;
};

}  // namespace joycon::transport::platform
