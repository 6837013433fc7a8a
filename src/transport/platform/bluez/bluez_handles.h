#pragma once
// The seam's handles over BlueZ objects: watcher, device, service and characteristic. Each holds
// the shared core; releasing the last reference tears down what it started, without waiting.

#include <memory>
#include <string>
#include <vector>

#include "transport/platform/ble_platform.h"
#include "transport/platform/bluez/bluez_core.h"

namespace joycon::transport::bluez {

class BluezWatcher : public platform::AdvertisementWatcher {
public:
    explicit BluezWatcher(std::shared_ptr<BluezCore> core) : core_(std::move(core)) {}
    ~BluezWatcher() override;
    void Start(platform::AdvertisementHandler handler) override;
    void Stop() override;

private:
    std::shared_ptr<BluezCore> core_;
    platform::Token token_ = 0;
};

class BluezCharacteristic : public platform::BleCharacteristic {
public:
    BluezCharacteristic(std::shared_ptr<BluezCore> core, std::string path, platform::Uuid uuid,
                        std::vector<std::string> flags);
    ~BluezCharacteristic() override;
    platform::Uuid GetUuid() const override { return uuid_; }
    void WriteWithoutResponse(const std::vector<std::uint8_t>& bytes) override;
    // BlueZ refuses writes of the client configuration descriptor: its notify session stands for it.
    platform::GattStatus WriteClientConfiguration(platform::ClientConfiguration value) override;
    platform::Token SubscribeValueChanged(platform::ValueChangedHandler handler) override;
    void UnsubscribeValueChanged(platform::Token token) override;

private:
    std::shared_ptr<BluezCore> core_;
    std::string path_;
    platform::Uuid uuid_;
    std::vector<std::string> flags_;
    std::shared_ptr<BluezCore::ValueList> values_;
    bool notifying_ = false;  // this handle holds a notify session
};

class BluezService : public platform::BleService {
public:
    explicit BluezService(std::vector<std::shared_ptr<platform::BleCharacteristic>> characteristics)
        : characteristics_(std::move(characteristics)) {}
    platform::CharacteristicsResult GetCharacteristics() override { return {platform::GattStatus::Success, characteristics_}; }

private:
    std::vector<std::shared_ptr<platform::BleCharacteristic>> characteristics_;
};

class BluezDevice : public platform::BleDevice, public std::enable_shared_from_this<BluezDevice> {
public:
    BluezDevice(std::shared_ptr<BluezCore> core, std::string path, std::uint64_t address);
    ~BluezDevice() override;
    std::string Name() const override;
    std::uint64_t Address() const override { return address_; }
    bool IsConnected() const override;
    platform::Token SubscribeLinkChanged(platform::LinkChangedHandler handler) override;
    void UnsubscribeLinkChanged(platform::Token token) override;
    // Connects when needed and waits, within the connect bound, until BlueZ has resolved the
    // device's services; a link that cannot be made answers Unreachable so that callers retry.
    platform::ServicesResult GetGattServices() override;
    void RequestThroughputConnectionParameters() override;

private:
    platform::GattStatus Connect();

    std::shared_ptr<BluezCore> core_;
    std::string path_;
    std::uint64_t address_;
    std::shared_ptr<BluezCore::LinkList> links_;
    bool connectedByUs_ = false;
};

}  // namespace joycon::transport::bluez
