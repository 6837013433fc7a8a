/*
 * Turns what bluetoothd reports about an object into fields of a BluezObject. MarkInterface
 * records which interfaces the object has, and ApplyProperty stores one property and notes in
 * Changes what others may have to hear of. ApplyProperty has to consume the variant on its success
 * paths, since the dictionary reader goes on from wherever the message stands.
 */
#include "transport/platform/bluez/bluez_objects.h"

#include "transport/platform/bluez/bluez_names.h"
#include "transport/platform/bluez/bus_message_reader.h"

namespace joycon::transport::bluez {

void MarkInterface(BluezObject& o, const std::string& interface, bool present) {
    // Clearing a kind leaves the properties read for it in place, and an interface not named here
    // changes nothing.
    if (interface == kAdapterInterface) o.adapter = present;
    if (interface == kDeviceInterface) o.device = present;
    if (interface == kServiceInterface) o.service = present;
    if (interface == kCharacteristicInterface) o.characteristic = present;
}

int ApplyProperty(BluezObject& o, const std::string& interface, const std::string& key, sd_bus_message* m,
                  Changes& changes) {
    if (interface == kAdapterInterface) {
        if (key == "Address") return ReadVariantString(m, o.address);
        if (key == "PowerState") return ReadVariantString(m, o.powerState);
        if (key == "Powered") {
            changes.powered = true;
            return ReadVariantBool(m, o.powered);
        }
    } else if (interface == kDeviceInterface) {
        if (key == "Address") return ReadVariantString(m, o.address);
        if (key == "Name") return ReadVariantString(m, o.name);
        if (key == "Adapter") return ReadVariantString(m, o.parent);
        // Only a true value touches connected: false can also mean a link whose services are not
        // resolved yet.
        if (key == "ServicesResolved") {
            const int r = ReadVariantBool(m, o.servicesResolved);
            // Resolved services need a link, announced or not.
            if (o.servicesResolved) o.connected = true;
            return r;
        }
        if (key == "Connected") {
            changes.connected = true;
            return ReadVariantBool(m, o.connected);
        }
        if (key == "ManufacturerData") {
            changes.advertisement = true;
            return ReadVariantManufacturerData(m, o.manufacturerData);
        }
        // The strength itself is not kept.
        if (key == "RSSI") {
            // A repeated advertisement whose data did not change: the cached data is delivered again.
            changes.advertisement = true;
            return sd_bus_message_skip(m, nullptr);
        }
    } else if (interface == kServiceInterface) {
        if (key == "UUID") return ReadVariantString(m, o.uuid);
        if (key == "Device") return ReadVariantString(m, o.parent);
    } else if (interface == kCharacteristicInterface) {
        // The bytes go to changes and not into the object. The optional tells an empty value from
        // no value at all, and a second Value in the same Changes replaces the first.
        if (key == "Value") {
            std::vector<std::uint8_t> bytes;
            const int r = ReadVariantBytes(m, bytes);
            changes.value = std::move(bytes);
            return r;
        }
        if (key == "UUID") return ReadVariantString(m, o.uuid);
        if (key == "Service") return ReadVariantString(m, o.parent);
        if (key == "Flags") return ReadVariantStrings(m, o.flags);
    }
    return sd_bus_message_skip(m, nullptr);
}

}  // namespace joycon::transport::bluez
