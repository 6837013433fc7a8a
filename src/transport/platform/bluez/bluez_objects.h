#pragma once
// bluetoothd's objects as the backend keeps them, and how a property bluetoothd sends changes one.

#include <systemd/sd-bus.h>

#include <optional>
#include <string>
#include <vector>

#include "transport/platform/ble_platform.h"

namespace joycon::transport::bluez {

// One object of bluetoothd's tree, with the properties the backend reads.
struct BluezObject {
    bool adapter = false, device = false, service = false, characteristic = false;
    std::string address;  // adapter, device
    std::string name;     // device
    std::string parent;   // device: its adapter; service: its device; characteristic: its service
    std::string uuid;     // service, characteristic
    std::string powerState;
    bool powered = false, connected = false, servicesResolved = false;
    std::vector<platform::ManufacturerSection> manufacturerData;
    std::vector<std::string> flags;
};

struct AdapterState {
    std::string path;  // empty: no adapter
    std::string name;  // "hci0"
    std::string address;
    bool powered = false;
    bool blocked = false;  // rfkill
};

// "hci0" of "/org/bluez/hci0".
inline std::string AdapterName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// What a property dictionary changed that someone may have to hear of.
struct Changes {
    bool connected = false;
    bool advertisement = false;
    bool powered = false;
    std::optional<std::vector<std::uint8_t>> value;
};

// Sets or clears the kind of object an interface of bluetoothd's makes.
void MarkInterface(BluezObject& o, const std::string& interface, bool present);
// Reads one property of interface, at m's variant, into o; the ones the backend does not use are skipped.
int ApplyProperty(BluezObject& o, const std::string& interface, const std::string& key, sd_bus_message* m,
                  Changes& changes);

}  // namespace joycon::transport::bluez
