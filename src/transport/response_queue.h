#pragma once
// Command-response notifications of one pairing run, in arrival order, and the search for the
// response to a request inside them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace joycon::transport {

// Offset of the response header (command, 0x01, any, sub-command, four more bytes) in a
// notification. Controllers may put up to 20 unrelated bytes in front of it.
std::optional<std::size_t> FindResponseHeader(const std::vector<std::uint8_t>& notification, std::uint8_t command,
                                              std::uint8_t subCommand);

class ResponseQueue {
public:
    using Clock = std::chrono::steady_clock;

    void Push(std::vector<std::uint8_t> notification);  // platform threads
    void Clear();
    // True with the payload after the header once a queued notification answers the request;
    // false when none has by the deadline.
    bool WaitForResponse(std::uint8_t command, std::uint8_t subCommand, Clock::time_point deadline,
                         std::vector<std::uint8_t>& payload);

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::vector<std::uint8_t>> notifications_;
};

}  // namespace joycon::transport
