#pragma once
// The default adapter and its radio.

#include <memory>

#include "winrt_fakes/fake_state.h"

namespace joycon::transport::winrt::fake::detail {

// IBluetoothAdapterStatics.
ComRef<IInspectable> MakeAdapterStatics(std::shared_ptr<State> state);

}  // namespace joycon::transport::winrt::fake::detail
