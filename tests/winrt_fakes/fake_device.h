#pragma once
// BluetoothLEDevice over a simulated device, and the preferred connection parameters.

#include <memory>

#include "winrt_fakes/fake_state.h"

namespace joycon::transport::winrt::fake::detail {

// IBluetoothLEDeviceStatics.
ComRef<IInspectable> MakeDeviceStatics(std::shared_ptr<State> state);
// IBluetoothLEPreferredConnectionParametersStatics.
ComRef<IInspectable> MakeConnectionParametersStatics(std::shared_ptr<State> state);

}  // namespace joycon::transport::winrt::fake::detail
