#pragma once
// Bluetooth LE through the Windows Runtime (Windows.Devices.Bluetooth), written against its ABI.

#include <memory>
#include <string>

#include "transport/platform/ble_platform.h"
#include "transport/platform/bluetooth_choice.h"
#include "transport/platform/winrt/winrt_factories.h"

namespace joycon::transport::winrt {

class WinrtCore;

class WinrtPlatform : public platform::BlePlatform {
public:
    explicit WinrtPlatform(FactorySource factories);
    ~WinrtPlatform() override;
    std::unique_ptr<platform::AdvertisementWatcher> CreateAdvertisementWatcher() override;
    std::shared_ptr<platform::BleDevice> OpenDevice(std::uint64_t address) override;
    std::optional<std::uint64_t> LocalAdapterAddress() override;
    // "Windows Bluetooth LE, adapter 0A:1B:2C:3D:4E:5F", with " (radio off)" while it is, or
    // "Windows Bluetooth LE, waiting until it can be used: " and the reason.
    std::string Description() const override;
    std::string UnavailableReason() const override;
    void InterruptCalls(bool interrupted) override;
    void SetAdvertisementsWanted(bool wanted) override;
    // Returns once every handler the runtime's events had queued has run: events reach the seam's
    // handlers one thread later than on a platform that calls them directly.
    void WaitForHandlers();

private:
    std::shared_ptr<WinrtCore> core_;
};

using platform::BluetoothChoice;

// The Windows Runtime backend over `factories`. What it lacks at start-up (the classes, an
// adapter, LE support, the radio) it keeps watching for, and `reason` says what that is.
BluetoothChoice ChooseBluetooth(FactorySource factories = SystemFactories());

}  // namespace joycon::transport::winrt
