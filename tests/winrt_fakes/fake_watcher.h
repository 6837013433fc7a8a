#pragma once
// The advertisement watcher: the simulator's advertisements raised as Received.

#include <memory>

#include "winrt_fakes/fake_state.h"

namespace joycon::transport::winrt::fake::detail {

// IActivationFactory of BluetoothLEAdvertisementWatcher.
ComRef<IInspectable> MakeWatcherFactory(std::shared_ptr<State> state);

}  // namespace joycon::transport::winrt::fake::detail
