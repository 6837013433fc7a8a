#pragma once
// The frame every command to the controller travels in: an 8-byte header, then the payload.

#include <cstdint>
#include <optional>
#include <vector>

namespace joycon::transport {

struct CommandFrame {
    std::uint8_t command = 0;
    std::uint8_t subCommand = 0;
    std::vector<std::uint8_t> payload;
};

std::vector<std::uint8_t> BuildCommandFrame(std::uint8_t command, std::uint8_t subCommand,
                                            const std::vector<std::uint8_t>& payload);

// The controller's side: reads a frame back. Empty when the header is not a command header or
// the length byte disagrees with the bytes present.
std::optional<CommandFrame> ParseCommandFrame(const std::vector<std::uint8_t>& bytes);

}  // namespace joycon::transport
