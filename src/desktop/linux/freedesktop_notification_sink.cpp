// Linux: notifications through the freedesktop notification server (org.freedesktop.Notifications)
// on the session bus, sent on a thread of its own so that no caller waits for the server.

#include <systemd/sd-bus.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/notification_sink.h"

namespace joycon::webgui {
namespace {

// A server that takes a call but never answers must not hold the next notification for long.
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;

class FreedesktopNotificationSink final : public NotificationSink {
public:
    FreedesktopNotificationSink() : thread_([this] { Run(); }) {}

    ~FreedesktopNotificationSink() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void Show(const DesktopNotification& notification) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(notification);
        }
        wake_.notify_one();
    }

    std::string UnavailableReason() const override {
        std::lock_guard lock(mutex_);
        return reason_;
    }

private:
    void Run() {
        for (;;) {
            DesktopNotification next;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) break;  // what is still queued no longer matters
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            Send(next);
        }
        sd_bus_flush_close_unref(bus_);
    }

    void Send(const DesktopNotification& notification) {
        if (!bus_) {
            if (sd_bus_open_user(&bus_) < 0) {
                bus_ = nullptr;
                SetReason("There is no session bus, so no notification can be shown");
                return;
            }
            sd_bus_set_method_call_timeout(bus_, kCallTimeoutUsec);
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::uint32_t& shown = shownIds_[notification.kind];
        const std::uint8_t urgency = notification.urgent ? 2 : 1;
        const int r = sd_bus_call_method(
            bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
            "Notify", &error, &reply, "susssasa{sv}i", "Joy-Con 2 Mapper", shown, "joycon2-mapper",
            notification.summary.c_str(), notification.body.c_str(), 0, 2, "urgency", "y", urgency, "desktop-entry", "s",
            "joycon2-mapper", -1);
        std::uint32_t id = 0;
        if (r >= 0 && sd_bus_message_read(reply, "u", &id) >= 0) {
            shown = id;
            SetReason("");
        } else {
            SetReason(std::string("No notification server answers on the session bus (") +
                      (error.message ? error.message : "no answer") + ")");
            // A bus that went away is opened again for the next notification.
            if (!sd_bus_is_open(bus_)) bus_ = sd_bus_flush_close_unref(bus_);
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    }

    void SetReason(std::string reason) {
        std::lock_guard lock(mutex_);
        reason_ = std::move(reason);
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<DesktopNotification> queue_;  // guarded by mutex_
    bool stopping_ = false;                  // guarded by mutex_
    std::string reason_;                     // guarded by mutex_

    // The sending thread's own.
    sd_bus* bus_ = nullptr;
    std::map<std::string, std::uint32_t> shownIds_;  // per kind: the server's id of the one shown last
    std::thread thread_;
};

}  // namespace

std::unique_ptr<NotificationSink> MakeNotificationSink() { return std::make_unique<FreedesktopNotificationSink>(); }

}  // namespace joycon::webgui
