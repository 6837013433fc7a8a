/*
 * Turns a failed D-Bus call into the two forms used elsewhere: a GattStatus to decide by and a
 * PlatformError to report. Both look the error name up in one table, so a listed error gets a
 * matching status and errno. They differ for names not listed, where each has its own fallback.
 * Nothing here keeps state.
 */
#include "transport/platform/bluez/bluez_errors.h"

#include <cerrno>
#include <string_view>

namespace joycon::transport::bluez {

namespace {

using platform::GattStatus;

struct KnownError {
    std::string_view name;
    GattStatus status;
    int errnoValue;
};

// Names are compared whole and the first match wins.
constexpr KnownError kKnownErrors[] = {
    {"org.bluez.Error.NotConnected", GattStatus::Unreachable, ENOTCONN},
    {"org.bluez.Error.DoesNotExist", GattStatus::Unreachable, ENODEV},
    {"org.freedesktop.DBus.Error.NoReply", GattStatus::Unreachable, ETIMEDOUT},
    {"org.freedesktop.DBus.Error.Timeout", GattStatus::Unreachable, ETIMEDOUT},
    {"org.freedesktop.DBus.Error.ServiceUnknown", GattStatus::Unreachable, EHOSTDOWN},
    {"org.freedesktop.DBus.Error.NameHasNoOwner", GattStatus::Unreachable, EHOSTDOWN},
    {"org.freedesktop.DBus.Error.UnknownObject", GattStatus::Unreachable, ENODEV},
    {"org.freedesktop.DBus.Error.UnknownMethod", GattStatus::Unreachable, ENODEV},
    {"org.freedesktop.DBus.Error.Disconnected", GattStatus::Unreachable, ENOTCONN},
    {"org.bluez.Error.NotPermitted", GattStatus::AccessDenied, EPERM},
    {"org.bluez.Error.NotAuthorized", GattStatus::AccessDenied, EACCES},
    {"org.freedesktop.DBus.Error.AccessDenied", GattStatus::AccessDenied, EACCES},
};

// The result points into the constant table, so it stays valid; null means the name is not listed.
const KnownError* Find(const BusFailure& failure) {
    for (const KnownError& known : kKnownErrors) {
        if (known.name == failure.name) return &known;
    }
    return nullptr;
}

}  // namespace

GattStatus StatusOf(const BusFailure& failure) {
    if (!failure.Failed()) return GattStatus::Success;
    if (const KnownError* known = Find(failure)) return known->status;
    // bluetoothd answers a GATT call on a dropped link with a generic failure of this text.
    if (failure.name == "org.bluez.Error.Failed" && failure.message == "Not connected") return GattStatus::Unreachable;
    // The call was answered, but with an error that shows neither a lost link nor a denial.
    return GattStatus::ProtocolError;
}

// Does not test Failed(), so it is meant for a failure already established. For action "Connect",
// name org.bluez.Error.Failed and message "Busy", the text is "Connect failed: Busy
// (org.bluez.Error.Failed)." and the code is -EIO.
platform::PlatformError ErrorOf(const BusFailure& failure, const std::string& action) {
    const KnownError* known = Find(failure);
    const int code = known ? known->errnoValue : EIO;
    std::string text = action + " failed";
    if (!failure.message.empty()) text += ": " + failure.message;
    text += " (" + failure.name + ").";
    return platform::PlatformError(-code, text);
}

}  // namespace joycon::transport::bluez
