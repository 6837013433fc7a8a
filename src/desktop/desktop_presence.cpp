#include "desktop/desktop_presence.h"

namespace joycon::webgui {

void DesktopPresence::Configure(const NotificationsConfig& config) {
    std::lock_guard lock(mutex_);
    policy_.Configure(config);
}

void DesktopPresence::ProfileSwitched(const std::string& name, ProfileSwitchCause cause) {
    std::lock_guard lock(mutex_);
    Show(policy_.ProfileSwitched(name, cause));
}

void DesktopPresence::ControllerEvent(const transport::ControllerEvent& event) {
    std::lock_guard lock(mutex_);
    Show(policy_.ControllerEvent(event));
}

void DesktopPresence::BatteryLevel(transport::JoyConSide side, int level) {
    std::lock_guard lock(mutex_);
    Show(policy_.BatteryLevel(side, level));
}

void DesktopPresence::Show(const std::optional<DesktopNotification>& notification) {
    if (notification) sink_->Show(*notification);
}

}  // namespace joycon::webgui
