#pragma once
// What a failed BlueZ call means to the transport: a GATT status, or a PlatformError with a code
// (a negative errno) and an English message.

#include <string>

#include "transport/platform/ble_platform.h"
#include "transport/platform/bluez/bus_loop.h"

namespace joycon::transport::bluez {

// Not connected, timed out, object or service gone: Unreachable; not permitted or not authorised:
// AccessDenied; anything else: ProtocolError.
platform::GattStatus StatusOf(const BusFailure& failure);

platform::PlatformError ErrorOf(const BusFailure& failure, const std::string& action);

}  // namespace joycon::transport::bluez
