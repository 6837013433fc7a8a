#pragma once
// What the desktop is told, and when: the user's choices, the words, and the battery's hysteresis.

#include <array>
#include <optional>
#include <string>

#include "config/notifications_config.h"
#include "config/settings.h"
#include "desktop/desktop_notification.h"
#include "transport/controller_events.h"

namespace joycon::webgui {

class NotificationPolicy {
public:
    // Points a level must climb back above the threshold before another low battery is told: the
    // voltage wobbles around any threshold.
    static constexpr int kBatteryRearmPoints = 5;

    void Configure(const NotificationsConfig& config) { config_ = config; }

    std::optional<DesktopNotification> ProfileSwitched(const std::string& name, ProfileSwitchCause cause) const;
    // Connected, Disconnected, Paired and PairingFailed; nothing for other events.
    std::optional<DesktopNotification> ControllerEvent(const transport::ControllerEvent& event) const;
    // Once per crossing of the threshold downwards, whether or not battery notifications are on.
    std::optional<DesktopNotification> BatteryLevel(transport::JoyConSide side, int level);

private:
    NotificationsConfig config_;
    std::array<bool, 2> lowTold_{};  // per side: below the threshold and told so (or would have been)
};

}  // namespace joycon::webgui
