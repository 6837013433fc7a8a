#pragma once
// Bluetooth LE through BlueZ, the Linux Bluetooth stack, over its D-Bus interface on the system bus.

#include <memory>
#include <string>

#include "transport/platform/ble_platform.h"
#include "transport/platform/bluetooth_choice.h"

namespace joycon::transport::bluez {

class BluezCore;

class BluezPlatform : public platform::BlePlatform {
public:
    explicit BluezPlatform(std::shared_ptr<BluezCore> core);
    ~BluezPlatform() override;
    std::unique_ptr<platform::AdvertisementWatcher> CreateAdvertisementWatcher() override;
    std::shared_ptr<platform::BleDevice> OpenDevice(std::uint64_t address) override;
    std::optional<std::uint64_t> LocalAdapterAddress() override;
    // "BlueZ, adapter hci0 (0A:1B:2C:3D:4E:5F)", with " (powered off)" while it is, or
    // "BlueZ, waiting until it can be used: " and the reason.
    std::string Description() const override;
    std::string UnavailableReason() const override;
    void InterruptCalls(bool interrupted) override;
    void SetAdvertisementsWanted(bool wanted) override;

private:
    std::shared_ptr<BluezCore> core_;
};

using platform::BluetoothChoice;

// BlueZ on adapter `adapterName` ("hci1"; the first one when empty). Whatever it lacks at start-up
// (the system bus, bluetoothd, the adapter, power) it waits for, and `reason` says what that is.
BluetoothChoice ChooseBluetooth(const std::string& adapterName);

}  // namespace joycon::transport::bluez
