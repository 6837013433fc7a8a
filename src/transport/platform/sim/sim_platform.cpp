/*
 * Builds one SimController per scenario entry and announces the unlinked ones to whoever watches.
 * Advertisements travel from the advertiser thread, or from a caller of AdvertiseNow or Advertise,
 * through the shared subscriber list to the handlers that watchers registered. Opening an address
 * wraps the matching controller in a new device. The mutex guards only the stop and wanted flags,
 * because the controller list does not change after construction.
 */
#include "transport/platform/sim/sim_platform.h"

#include "transport/controller_advertisement.h"
#include "transport/platform/sim/sim_gatt.h"

namespace joycon::transport::sim {

namespace {

class SimWatcher : public platform::AdvertisementWatcher {
public:
    explicit SimWatcher(std::shared_ptr<SubscriberList<const platform::Advertisement&>> list) : list_(std::move(list)) {}
    ~SimWatcher() override { Stop(); }
    void Start(platform::AdvertisementHandler handler) override {
        // A second Start replaces the handler instead of adding another one beside it.
        Stop();
        token_ = list_->Add(std::move(handler));
    }
    void Stop() override {
        // Add hands out tokens from 1 upwards, so 0 can stand for "not started" and a repeated
        // Stop does nothing. Remove waits for handlers running on other threads, so do not call
        // Stop while holding a lock that a handler needs.
        if (token_ == 0) return;
        list_->Remove(token_);
        token_ = 0;
    }

private:
    std::shared_ptr<SubscriberList<const platform::Advertisement&>> list_;
    platform::Token token_ = 0;
};

}  // namespace

SimPlatform::SimPlatform(SimScenario scenario)
    : scenario_(std::move(scenario)), watchers_(std::make_shared<WatcherList>()) {
    for (const auto& config : scenario_.controllers) controllers_.push_back(std::make_shared<SimController>(config));
    // Started last, since the loop reads controllers_ without a lock. With an interval of 0 there
    // is no thread, and only explicit calls advertise.
    if (scenario_.advertiseInterval.count() > 0) advertiser_ = std::thread([this] { AdvertiseLoop(); });
}

SimPlatform::~SimPlatform() {
    {
        // Set under the lock: otherwise the loop could test the flag, miss the notification and
        // then go to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Waits out a round in progress, handlers included, so the loop no longer touches the
    // controllers when they are shut down.
    if (advertiser_.joinable()) advertiser_.join();
    // Devices handed out may outlive the platform; their controllers go quiet now.
    for (auto& controller : controllers_) controller->Shutdown();
}

std::unique_ptr<platform::AdvertisementWatcher> SimPlatform::CreateAdvertisementWatcher() {
    return std::make_unique<SimWatcher>(watchers_);
}

std::shared_ptr<platform::BleDevice> SimPlatform::OpenDevice(std::uint64_t address) {
    auto controller = FindController(address);
    if (!controller) return nullptr;
    // Each call makes a new device, but devices for the same address share one controller and so
    // one link state.
    return std::make_shared<SimDevice>(std::move(controller));
}

std::optional<std::uint64_t> SimPlatform::LocalAdapterAddress() { return scenario_.adapter; }

std::string SimPlatform::Description() const {
    return "simulated controllers (" + std::to_string(controllers_.size()) + ")";
}

std::shared_ptr<SimController> SimPlatform::Controller(std::size_t index) const {
    return index < controllers_.size() ? controllers_[index] : nullptr;
}

std::shared_ptr<SimController> SimPlatform::FindController(std::uint64_t address) const {
    for (const auto& controller : controllers_) {
        // The first match wins. Scenarios built in C++ are not checked for repeated addresses
        // here, so a later duplicate can be reached only by index.
        if (controller->Config().address == address) return controller;
    }
    return nullptr;
}

platform::Advertisement SimPlatform::AdvertisementOf(const SimControllerConfig& controller) {
    return platform::Advertisement{controller.address,
                                   {{kNintendoCompanyId, ControllerManufacturerData(controller.productId)}},
                                   std::nullopt};
}

void SimPlatform::AdvertiseNow() {
    for (const auto& controller : controllers_) {
        if (!controller->IsLinked()) Advertise(AdvertisementOf(controller->Config()));
    }
}

void SimPlatform::Advertise(const platform::Advertisement& advertisement) { watchers_->Invoke(0, advertisement); }

void SimPlatform::SetAdvertisementsWanted(bool wanted) {
    {
        std::lock_guard lock(mutex_);
        advertisementsWanted_ = wanted;
    }
    wake_.notify_all();
}

void SimPlatform::AdvertiseLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!advertisementsWanted_) {
            // An idle program sleeps: nobody would act on an advertisement until this is set again.
            wake_.wait(lock, [this] { return stopping_ || advertisementsWanted_; });
            continue;
        }
        // Handlers run inside AdvertiseNow and may call SetAdvertisementsWanted, which takes this
        // same mutex.
        lock.unlock();
        AdvertiseNow();
        lock.lock();
        // Only stopping ends this wait early. Clearing the wanted flag takes effect when the
        // interval is over, and the interval counts from the end of a round, not from its start.
        wake_.wait_for(lock, scenario_.advertiseInterval, [this] { return stopping_; });
    }
}

std::shared_ptr<SimPlatform> MakeSimPlatform(SimScenario scenario) {
    return std::make_shared<SimPlatform>(std::move(scenario));
}

}  // namespace joycon::transport::sim
