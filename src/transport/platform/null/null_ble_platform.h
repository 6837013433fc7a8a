#pragma once
// The Bluetooth slot of a system without a usable adapter: nothing advertises, no device opens and
// there is no local address. Portable; stands in wherever no real backend can be used.

#include "transport/platform/ble_platform.h"

namespace joycon::transport::platform {

class NullBlePlatform : public BlePlatform {
public:
    // `reason`: why no real backend is used, for the start-up report.
    explicit NullBlePlatform(std::string reason = "no Bluetooth adapter") : reason_(std::move(reason)) {}
    std::unique_ptr<AdvertisementWatcher> CreateAdvertisementWatcher() override;
    std::shared_ptr<BleDevice> OpenDevice(std::uint64_t address) override;
    std::optional<std::uint64_t> LocalAdapterAddress() override;
    std::string Description() const override;  // the reason
    std::string UnavailableReason() const override { return reason_; }

private:
    std::string reason_;
};

}  // namespace joycon::transport::platform
