/*
 * Platform threads push notifications while a requester waits, and each arrival makes the waiter
 * search the queue again from the oldest entry. A match stays queued until Clear.
 */
#include "transport/response_queue.h"

namespace joycon::transport {

namespace {
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kLastHeaderOffset = 20;
}  // namespace

std::optional<std::size_t> FindResponseHeader(const std::vector<std::uint8_t>& notification, std::uint8_t command,
                                              std::uint8_t subCommand) {
    // The second condition keeps a whole header inside the notification: 10 bytes allow offsets 0
    // to 2, 28 or more allow 0 to 20, and fewer than 8 allow none.
    for (std::size_t i = 0; i <= kLastHeaderOffset && i + kHeaderSize <= notification.size(); ++i) {
        if (notification[i] == command && notification[i + 1] == 0x01 && notification[i + 3] == subCommand) return i;
    }
    return std::nullopt;
}

void ResponseQueue::Push(std::vector<std::uint8_t> notification) {
    {
        std::lock_guard lock(mutex_);
        notifications_.push_back(std::move(notification));
    }
    arrived_.notify_all();
}

void ResponseQueue::Clear() {
    std::lock_guard lock(mutex_);
    notifications_.clear();
}

bool ResponseQueue::WaitForResponse(std::uint8_t command, std::uint8_t subCommand, Clock::time_point deadline,
                                    std::vector<std::uint8_t>& payload) {
    std::unique_lock lock(mutex_);
    for (;;) {
        for (const auto& notification : notifications_) {
            if (auto offset = FindResponseHeader(notification, command, subCommand)) {
                payload.assign(notification.begin() + static_cast<std::ptrdiff_t>(*offset + kHeaderSize),
                               notification.end());
                return true;
            }
        }
        // Checked after the search, so a response already queued is found even when the deadline
        // has passed.
        if (Clock::now() >= deadline) return false;
        arrived_.wait_until(lock, deadline);
    }
}

}  // namespace joycon::transport
