#pragma once
// The seam's UUIDs (16 bytes in text order) and Windows' GUIDs (three numbers and 8 bytes).

#include <guiddef.h>

#include "transport/platform/uuid.h"

namespace joycon::transport::winrt {

GUID GuidOf(const platform::Uuid& uuid);
platform::Uuid UuidOf(const GUID& guid);

}  // namespace joycon::transport::winrt
