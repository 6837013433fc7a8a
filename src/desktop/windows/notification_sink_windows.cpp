// Windows: no notifications yet; the reason is shown where the desktop's are.

#include "desktop/notification_sink.h"

namespace joycon::webgui {
namespace {

class AbsentNotificationSink final : public NotificationSink {
public:
    void Show(const DesktopNotification&) override {}
    std::string UnavailableReason() const override { return "This build shows no notifications on Windows"; }
};

}  // namespace

std::unique_ptr<NotificationSink> MakeNotificationSink() { return std::make_unique<AbsentNotificationSink>(); }

}  // namespace joycon::webgui
