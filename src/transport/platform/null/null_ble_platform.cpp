/*
 * Stands for an absent adapter with fixed answers: the watcher discards the handler it is given,
 * so no advertisement callback runs, and callers have to cope with a null device and an empty
 * address.
 */
#include "transport/platform/null/null_ble_platform.h"

namespace joycon::transport::platform {
namespace {

class SilentWatcher : public AdvertisementWatcher {
public:
    void Start(AdvertisementHandler) override {}
    void Stop() override {}
};

}  // namespace

std::unique_ptr<AdvertisementWatcher> NullBlePlatform::CreateAdvertisementWatcher() {
    return std::make_unique<SilentWatcher>();
}

std::shared_ptr<BleDevice> NullBlePlatform::OpenDevice(std::uint64_t) { return nullptr; }

std::optional<std::uint64_t> NullBlePlatform::LocalAdapterAddress() { return std::nullopt; }

std::string NullBlePlatform::Description() const { return reason_; }

}  // namespace joycon::transport::platform
