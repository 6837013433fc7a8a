#pragma once
// The Bluetooth backend of a run without the simulator, as a system's backend chooses it.

#include <memory>
#include <string>

#include "transport/platform/ble_platform.h"

namespace joycon::transport::platform {

struct BluetoothChoice {
    std::shared_ptr<BlePlatform> platform;
    std::string backend;  // "bluez", "winrt"
    std::string reason;   // why it cannot be used yet; empty when it can
};

}  // namespace joycon::transport::platform
