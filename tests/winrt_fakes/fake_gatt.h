#pragma once
// GATT services and characteristics over the simulator's.

#include <memory>

#include "joycon_bluetooth.h"
#include "transport/platform/ble_platform.h"
#include "winrt_fakes/fake_state.h"

namespace joycon::transport::winrt::fake::detail {

// The device's services, or the status the world forces; asks the simulator (which links).
ComRef<ABI::Windows::Devices::Bluetooth::GenericAttributeProfile::IGattDeviceServicesResult> MakeServicesResult(
    const std::shared_ptr<State>& state, const std::shared_ptr<platform::BleDevice>& device);

}  // namespace joycon::transport::winrt::fake::detail
