#pragma once
// The program's presence on the desktop: what happens to profiles and controllers, told through
// the platform's notifications as the user chose.

#include <memory>
#include <mutex>
#include <string>

#include "desktop/notification_policy.h"
#include "desktop/notification_sink.h"

namespace joycon::webgui {

class DesktopPresence {
public:
    explicit DesktopPresence(std::unique_ptr<NotificationSink> sink) : sink_(std::move(sink)) {}

    // Each safe from any thread and quick: the sink sends on a thread of its own.
    void Configure(const NotificationsConfig& config);
    void ProfileSwitched(const std::string& name, ProfileSwitchCause cause);
    void ControllerEvent(const transport::ControllerEvent& event);
    void BatteryLevel(transport::JoyConSide side, int level);

    std::string NotificationsUnavailableReason() const { return sink_->UnavailableReason(); }

private:
    void Show(const std::optional<DesktopNotification>& notification);

    std::unique_ptr<NotificationSink> sink_;
    std::mutex mutex_;
    NotificationPolicy policy_;  // guarded by mutex_
};

}  // namespace joycon::webgui
