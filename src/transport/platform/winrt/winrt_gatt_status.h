#pragma once
// Windows' GATT outcome as the seam's: by name, and an outcome the seam does not know counts as a
// protocol error.

#include "transport/platform/ble_platform.h"
#include "transport/platform/winrt/winrt_abi.h"

namespace joycon::transport::winrt {

inline platform::GattStatus StatusOf(gatt::GattCommunicationStatus status) {
    switch (status) {
        case gatt::GattCommunicationStatus_Success: return platform::GattStatus::Success;
        case gatt::GattCommunicationStatus_Unreachable: return platform::GattStatus::Unreachable;
        case gatt::GattCommunicationStatus_AccessDenied: return platform::GattStatus::AccessDenied;
        case gatt::GattCommunicationStatus_ProtocolError: break;
    }
    return platform::GattStatus::ProtocolError;
}

}  // namespace joycon::transport::winrt
