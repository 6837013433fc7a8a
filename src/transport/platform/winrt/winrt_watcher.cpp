#include "transport/platform/winrt/winrt_core.h"
#include "transport/platform/winrt/winrt_handles.h"

namespace joycon::transport::winrt {

WinrtWatcher::WinrtWatcher(std::shared_ptr<WinrtCore> core) : core_(std::move(core)) {}

WinrtWatcher::~WinrtWatcher() { Stop(); }

// The system's watcher is the core's, shared by every seam watcher: it runs while Bluetooth can
// be used, so a Start before the radio is on is kept and takes effect when it comes on.
void WinrtWatcher::Start(platform::AdvertisementHandler handler) {
    Stop();
    token_ = core_->Advertisements()->Add(std::move(handler));
    core_->AcquireScanning();
}

void WinrtWatcher::Stop() {
    if (token_ == 0) return;
    core_->Advertisements()->Remove(token_);  // waits out a delivery in progress
    token_ = 0;
    core_->ReleaseScanning();
}

}  // namespace joycon::transport::winrt
