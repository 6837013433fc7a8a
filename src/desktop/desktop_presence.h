#pragma once
// The program's presence on the desktop: what happens to profiles and controllers, told through
// the platform's notifications as the user chose, and shown by the tray icon when there is one.

#include <memory>
#include <mutex>
#include <string>

#include "config/app_config.h"
#include "desktop/notification_policy.h"
#include "desktop/notification_sink.h"
#include "desktop/tray.h"

namespace joycon::webgui {

class DesktopPresence {
public:
    explicit DesktopPresence(std::unique_ptr<NotificationSink> sink) : sink_(std::move(sink)) {}

    // The tray to keep up to date from now on; null ends the one there was.
    void SetTray(std::unique_ptr<Tray> tray);

    // Each safe from any thread and quick: sink and tray send on threads of their own.
    void Configure(const AppConfig& config);
    void ProfileSwitched(const std::string& name, ProfileSwitchCause cause);
    void ControllerEvent(const transport::ControllerEvent& event);
    void BatteryLevel(transport::JoyConSide side, int level);

    std::string NotificationsUnavailableReason() const { return sink_->UnavailableReason(); }
    // Why no tray shows the icon; empty while one does. "Off" reasons come from the caller.
    std::string TrayUnavailableReason() const;

private:
    void Show(const std::optional<DesktopNotification>& notification);
    void ShowTray();

    std::unique_ptr<NotificationSink> sink_;
    std::unique_ptr<Tray> tray_;
    mutable std::mutex mutex_;
    NotificationPolicy policy_;  // guarded by mutex_
    TrayView view_;              // guarded by mutex_
};

}  // namespace joycon::webgui
