/*
 * Keeps one view of the profiles and controller sides, and sends the whole view to the tray after
 * each change. Profile, controller and battery events then go to the notification policy, and
 * whatever it returns goes to the sink. One mutex covers view, policy and tray, and Show is called
 * on tray and sink with it held, so neither may call back into this class from there.
 */
#include "desktop/desktop_presence.h"

#include <utility>

namespace joycon::webgui {

void DesktopPresence::SetTray(std::unique_ptr<Tray> tray) {
    std::unique_ptr<Tray> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(tray_, std::move(tray));
        // The new tray gets the current view at once instead of waiting for the next change.
        ShowTray();
    }
    // Ended outside the lock: its thread may be in an action that reaches back here.
    old.reset();
}

std::string DesktopPresence::TrayUnavailableReason() const {
    std::lock_guard lock(mutex_);
    return tray_ ? tray_->UnavailableReason() : "The tray icon is off";
}

void DesktopPresence::Configure(const AppConfig& config) {
    std::lock_guard lock(mutex_);
    policy_.Configure(config.notifications);
    view_.profiles.clear();
    for (const Profile& profile : config.profiles.list) view_.profiles.push_back(profile.name);
    view_.active = config.profiles.active;
    ShowTray();
}

void DesktopPresence::ProfileSwitched(const std::string& name, ProfileSwitchCause cause) {
    std::lock_guard lock(mutex_);
    view_.active = name;
    ShowTray();
    Show(policy_.ProfileSwitched(name, cause));
}

void DesktopPresence::ControllerEvent(const transport::ControllerEvent& event) {
    std::lock_guard lock(mutex_);
    TraySide& side = view_.sides[transport::SideIndex(event.side)];
    // The battery level is forgotten on connecting and disconnecting, until BatteryLevel reports
    // one again.
    if (event.type == transport::ControllerEventType::Connected) side = {true, std::nullopt};
    if (event.type == transport::ControllerEventType::Disconnected) side = {false, std::nullopt};
    ShowTray();
    Show(policy_.ControllerEvent(event));
}

void DesktopPresence::BatteryLevel(transport::JoyConSide side, int level) {
    std::lock_guard lock(mutex_);
    view_.sides[transport::SideIndex(side)].battery = level;
    ShowTray();
    Show(policy_.BatteryLevel(side, level));
}

void DesktopPresence::Show(const std::optional<DesktopNotification>& notification) {
    if (notification) sink_->Show(*notification);
}

void DesktopPresence::ShowTray() {
    if (tray_) tray_->Show(view_);
}

}  // namespace joycon::webgui
