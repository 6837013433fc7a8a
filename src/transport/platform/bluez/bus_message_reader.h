#pragma once
// Readers for the D-Bus values BlueZ sends: property dictionaries (a{sv}) and the variants in them.
// Each returns a negative errno on a malformed message, like the sd-bus calls underneath.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "transport/platform/ble_platform.h"

namespace joycon::transport::bluez {

// Calls visit(key, message) with the message at the variant; visit must consume the variant.
int ReadPropertyDict(sd_bus_message* m, const std::function<int(const std::string&, sd_bus_message*)>& visit);

// bluetoothd's object list (a{oa{sa{sv}}}, the answer of GetManagedObjects): calls visit(path,
// message) with the message at each object's interface dictionary; visit must consume it.
int ReadObjectList(sd_bus_message* m, const std::function<int(const char* path, sd_bus_message*)>& visit);

// Each reads one variant; a variant of another type is skipped and leaves `out` unchanged.
int ReadVariantString(sd_bus_message* m, std::string& out);  // "s" or "o"
int ReadVariantBool(sd_bus_message* m, bool& out);
int ReadVariantBytes(sd_bus_message* m, std::vector<std::uint8_t>& out);
int ReadVariantStrings(sd_bus_message* m, std::vector<std::string>& out);
// Device1.ManufacturerData: a{qv} with each variant an "ay".
int ReadVariantManufacturerData(sd_bus_message* m, std::vector<platform::ManufacturerSection>& out);

}  // namespace joycon::transport::bluez
