#pragma once
// One notification for the desktop, as plain text.

#include <string>

namespace joycon::webgui {

struct DesktopNotification {
    std::string kind;  // "profile", "connection", "battery" or "pairing": each replaces the last of its kind
    std::string summary;
    std::string body;
    bool urgent = false;

    bool operator==(const DesktopNotification&) const = default;
};

}  // namespace joycon::webgui
