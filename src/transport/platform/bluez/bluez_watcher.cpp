/*
 * Pairs an advertisement handler with a hold on discovery; a zero token_ means neither.
 */
#include "transport/platform/bluez/bluez_handles.h"

namespace joycon::transport::bluez {

BluezWatcher::~BluezWatcher() { Stop(); }

void BluezWatcher::Start(platform::AdvertisementHandler handler) {
    // Dropping an earlier registration first keeps it to one hold per watcher.
    Stop();
    token_ = core_->Advertisements()->Add(std::move(handler));
    core_->AcquireDiscovery();
}

void BluezWatcher::Stop() {
    if (token_ == 0) return;
    core_->Advertisements()->Remove(token_);  // waits for a delivery in progress
    token_ = 0;
    core_->ReleaseDiscovery();
}

}  // namespace joycon::transport::bluez
