#pragma once
// The simulator as a Bluetooth LE platform: virtual Joy-Con 2 controllers that advertise while
// unlinked, open by address, and speak the controller's side of the protocol.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/platform/ble_platform.h"
#include "transport/platform/sim/sim_controller.h"
#include "transport/platform/sim/sim_scenario.h"
#include "transport/platform/subscriber_list.h"

namespace joycon::transport::sim {

using platform::SubscriberList;

class SimPlatform : public platform::BlePlatform {
public:
    explicit SimPlatform(SimScenario scenario);
    ~SimPlatform() override;  // stops advertising and every controller's thread

    std::unique_ptr<platform::AdvertisementWatcher> CreateAdvertisementWatcher() override;
    std::shared_ptr<platform::BleDevice> OpenDevice(std::uint64_t address) override;
    std::optional<std::uint64_t> LocalAdapterAddress() override;
    std::string Description() const override;
    // Unlinked controllers advertise only while this is set (as it is from the start).
    void SetAdvertisementsWanted(bool wanted) override;

    // --- simulation control ---
    const SimScenario& Scenario() const { return scenario_; }
    std::shared_ptr<SimController> Controller(std::size_t index) const;  // in scenario order
    std::shared_ptr<SimController> FindController(std::uint64_t address) const;  // null when unknown
    // One advertising round now, on the caller's thread: every controller that is not linked.
    void AdvertiseNow();
    // Delivers any advertisement to the watchers now, on the caller's thread.
    void Advertise(const platform::Advertisement& advertisement);
    // The advertisement a controller sends.
    static platform::Advertisement AdvertisementOf(const SimControllerConfig& controller);

private:
    using WatcherList = SubscriberList<const platform::Advertisement&>;
    void AdvertiseLoop();

    const SimScenario scenario_;
    std::vector<std::shared_ptr<SimController>> controllers_;
    std::shared_ptr<WatcherList> watchers_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool advertisementsWanted_ = true;
    std::thread advertiser_;
};

std::shared_ptr<SimPlatform> MakeSimPlatform(SimScenario scenario = DefaultSimScenario());

}  // namespace joycon::transport::sim
