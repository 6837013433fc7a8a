#pragma once
// Bluetooth LE through BlueZ, the Linux Bluetooth stack, over its D-Bus interface on the system bus.

#include <memory>
#include <string>

#include "transport/platform/ble_platform.h"

namespace joycon::transport::bluez {

class BluezCore;

class BluezPlatform : public platform::BlePlatform {
public:
    explicit BluezPlatform(std::shared_ptr<BluezCore> core);
    ~BluezPlatform() override;
    std::unique_ptr<platform::AdvertisementWatcher> CreateAdvertisementWatcher() override;
    std::shared_ptr<platform::BleDevice> OpenDevice(std::uint64_t address) override;
    std::optional<std::uint64_t> LocalAdapterAddress() override;
    // "BlueZ, adapter hci0 (0A:1B:2C:3D:4E:5F)", with " (powered off)" while it is.
    std::string Description() const override;

private:
    std::shared_ptr<BluezCore> core_;
};

// The Bluetooth backend of a run without the simulator.
struct BluetoothChoice {
    std::shared_ptr<platform::BlePlatform> platform;  // BlueZ, or the no-adapter backend
    std::string backend;                              // "bluez" or "none"
    std::string reason;                               // why not BlueZ; empty when it is
};

// BlueZ when bluetoothd answers on the system bus with a usable adapter (`adapterName` such as
// "hci1", or the first one when empty); otherwise the no-adapter backend and the reason.
BluetoothChoice ChooseBluetooth(const std::string& adapterName);

}  // namespace joycon::transport::bluez
