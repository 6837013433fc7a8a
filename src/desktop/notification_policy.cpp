/*
 * Turns profile switches, controller events and battery levels into notification texts. Each entry
 * point checks its own switch in config_ and returns either a finished DesktopNotification or
 * nullopt; showing it is left to the caller. The first two answers depend only on the arguments
 * and config_. BatteryLevel also depends on earlier levels, through one flag per side in lowTold_,
 * so it has to see a side's levels in the order they were measured.
 */
#include "desktop/notification_policy.h"

namespace joycon::webgui {
namespace {

using transport::ControllerEventType;
using transport::JoyConSide;

std::string Controller(JoyConSide side) {
    return side == JoyConSide::Left ? "Left Joy-Con 2" : "Right Joy-Con 2";
}

// For the middle of a sentence, as in "Pairing the left Joy-Con 2 failed"; Controller gives the
// form that starts one.
std::string Lower(JoyConSide side) {
    return side == JoyConSide::Left ? "left Joy-Con 2" : "right Joy-Con 2";
}

}  // namespace

std::optional<DesktopNotification> NotificationPolicy::ProfileSwitched(const std::string& name,
                                                                       ProfileSwitchCause cause) const {
    if (!config_.profile) return std::nullopt;
    const char* by = cause == ProfileSwitchCause::Window       ? "Switched for the window in front."
                     : cause == ProfileSwitchCause::Controller ? "Switched from a controller."
                                                               : "Switched by hand.";
    return DesktopNotification{"profile", "Profile " + name, by, false};
}

std::optional<DesktopNotification> NotificationPolicy::ControllerEvent(const transport::ControllerEvent& event) const {
    switch (event.type) {
        case ControllerEventType::Connected:
            if (!config_.connection) return std::nullopt;
            return DesktopNotification{"connection", Controller(event.side) + " connected", event.deviceName, false};
        case ControllerEventType::Disconnected:
            if (!config_.connection) return std::nullopt;
            // A lost link sets the notification's last field, as a failed pairing and a low
            // battery do; an ordinary disconnect leaves it false.
            if (event.linkLost) {
                return DesktopNotification{"connection", Controller(event.side) + " lost its link",
                                           "Its keys and buttons were released.", true};
            }
            return DesktopNotification{"connection", Controller(event.side) + " disconnected", "", false};
        case ControllerEventType::Paired:
            if (!config_.pairing) return std::nullopt;
            return DesktopNotification{"pairing", Controller(event.side) + " paired",
                                       "It connects to this computer by itself from now on.", false};
        case ControllerEventType::PairingFailed:
            if (!config_.pairing) return std::nullopt;
            return DesktopNotification{"pairing", "Pairing the " + Lower(event.side) + " failed", event.message, true};
        default:
            return std::nullopt;
    }
}

std::optional<DesktopNotification> NotificationPolicy::BatteryLevel(JoyConSide side, int level) {
    // A reference, so the assignments below change the stored flag of this side. SideIndex must
    // give 0 or 1, the array's only places.
    bool& told = lowTold_[transport::SideIndex(side)];
    if (told) {
        // With a threshold of 15, a level of 15 tells and sets the flag, 16 to 19 stay silent, and
        // 20 clears it. Clearing tells nothing itself; the next level of 15 or less does.
        if (level >= config_.batteryLowPercent + kBatteryRearmPoints) told = false;
        return std::nullopt;
    }
    if (level > config_.batteryLowPercent) return std::nullopt;
    // Set before the switch is checked: turning battery notifications on while the level is
    // already low then stays silent until it has recovered and dropped again.
    told = true;
    if (!config_.battery) return std::nullopt;
    return DesktopNotification{"battery", Controller(side) + " battery low",
                               "About " + std::to_string(level) + " % left.", true};
}

}  // namespace joycon::webgui
