/*
 * Lets code written against the platform's GATT interfaces drive a simulated controller. The
 * device answers name, address and link state straight from its controller, so two devices over
 * one controller report the same state. A service hands out the list it was built with, and its
 * characteristics carry the role and session number they were given. Devices and characteristics
 * share ownership of the controller, which therefore lives at least as long as they do.
 */
#pragma once
// The simulated device, services and characteristics: thin platform objects over a SimController.
// Characteristics belong to the link session they were discovered in and go stale when it ends.

#include <memory>

#include "transport/controller_characteristics.h"
#include "transport/platform/ble_platform.h"
#include "transport/platform/sim/sim_controller.h"

namespace joycon::transport::sim {

class SimCharacteristic : public platform::BleCharacteristic {
public:
    SimCharacteristic(std::shared_ptr<SimController> controller, CharacteristicRole role, platform::Uuid uuid,
                      std::uint64_t session);
    platform::Uuid GetUuid() const override { return uuid_; }
    void WriteWithoutResponse(const std::vector<std::uint8_t>& bytes) override;
    platform::GattStatus WriteClientConfiguration(platform::ClientConfiguration value) override;
    platform::Token SubscribeValueChanged(platform::ValueChangedHandler handler) override;
    void UnsubscribeValueChanged(platform::Token token) override;

private:
    std::shared_ptr<SimController> controller_;
    CharacteristicRole role_;
    platform::Uuid uuid_;
    std::uint64_t session_;
};

class SimService : public platform::BleService {
public:
    explicit SimService(std::vector<std::shared_ptr<platform::BleCharacteristic>> characteristics)
        : characteristics_(std::move(characteristics)) {}
    platform::CharacteristicsResult GetCharacteristics() override {
        // Answers from the stored list without asking the controller, so the result is the same
        // whether or not the link still stands.
        return {platform::GattStatus::Success, characteristics_};
    }

private:
    std::vector<std::shared_ptr<platform::BleCharacteristic>> characteristics_;
};

// Create it through a shared_ptr, as SimPlatform::OpenDevice does: shared_from_this throws
// std::bad_weak_ptr on an object that no shared_ptr owns.
class SimDevice : public platform::BleDevice, public std::enable_shared_from_this<SimDevice> {
public:
    explicit SimDevice(std::shared_ptr<SimController> controller);
    ~SimDevice() override;
    std::string Name() const override { return controller_->Config().name; }
    std::uint64_t Address() const override { return controller_->Config().address; }
    bool IsConnected() const override { return controller_->IsLinked(); }
    platform::Token SubscribeLinkChanged(platform::LinkChangedHandler handler) override;
    void UnsubscribeLinkChanged(platform::Token token) override;
    platform::ServicesResult GetGattServices() override;
    void RequestThroughputConnectionParameters() override { controller_->NoteThroughputRequest(); }

private:
    std::shared_ptr<SimController> controller_;
};

}  // namespace joycon::transport::sim
