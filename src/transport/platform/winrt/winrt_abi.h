#pragma once
// The Windows Runtime ABI the backend is written against (headers made by widl from
// joycon_bluetooth.idl and wine's base IDL), with short names for its namespaces.

#include <windows.h>
#include <roapi.h>
#include <winstring.h>

#include "joycon_bluetooth.h"

namespace joycon::transport::winrt {

namespace wf = ABI::Windows::Foundation;
namespace wfc = ABI::Windows::Foundation::Collections;
namespace bt = ABI::Windows::Devices::Bluetooth;
namespace adv = ABI::Windows::Devices::Bluetooth::Advertisement;
namespace gatt = ABI::Windows::Devices::Bluetooth::GenericAttributeProfile;
namespace radios = ABI::Windows::Devices::Radios;
namespace streams = ABI::Windows::Storage::Streams;

}  // namespace joycon::transport::winrt
