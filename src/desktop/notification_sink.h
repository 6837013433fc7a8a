#pragma once
// Platform seam: showing notifications on the desktop. Each platform defines
// MakeNotificationSink in its own folder (linux/: the freedesktop notification server on the
// session bus; windows/: none yet, which says so).

#include <memory>
#include <string>

#include "desktop/desktop_notification.h"

namespace joycon::webgui {

class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    // Never blocks; safe from any thread. A notification replaces the one of its kind still shown.
    virtual void Show(const DesktopNotification& notification) = 0;
    // Empty while notifications reach the desktop (or none was tried yet); else why not.
    virtual std::string UnavailableReason() const = 0;
};

std::unique_ptr<NotificationSink> MakeNotificationSink();

}  // namespace joycon::webgui
