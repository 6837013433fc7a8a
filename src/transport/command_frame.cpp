/*
 * Builds command frames and reads them back. Both directions use the same header offsets, so a
 * layout change must be made in both.
 */
#include "transport/command_frame.h"

#include <algorithm>

#include "transport/protocol.h"

namespace joycon::transport {

namespace {
constexpr std::size_t kHeaderSize = protocol::kFrameHeaderSize;
}

std::vector<std::uint8_t> BuildCommandFrame(std::uint8_t command, std::uint8_t subCommand,
                                            const std::vector<std::uint8_t>& payload) {
    // Zero filling gives the header bytes not assigned below their value.
    std::vector<std::uint8_t> frame(kHeaderSize + payload.size(), 0x00);
    frame[0] = command;
    frame[1] = protocol::kHostMarker;
    frame[2] = protocol::kFrameVersion;
    frame[3] = subCommand;
    // The length field is one byte, so only payloads of up to 255 bytes parse back.
    frame[protocol::kLengthOffset] = static_cast<std::uint8_t>(payload.size() & 0xFF);
    std::copy(payload.begin(), payload.end(), frame.begin() + kHeaderSize);
    return frame;
}

std::optional<CommandFrame> ParseCommandFrame(const std::vector<std::uint8_t>& bytes) {
    // The size check must come first, as it makes the header reads valid.
    if (bytes.size() < kHeaderSize || bytes[1] != protocol::kHostMarker || bytes[2] != protocol::kFrameVersion)
        return std::nullopt;
    const std::size_t length = bytes[protocol::kLengthOffset];
    // Short frames and trailing bytes are both refused.
    if (bytes.size() != kHeaderSize + length) return std::nullopt;
    return CommandFrame{bytes[0], bytes[3], std::vector<std::uint8_t>(bytes.begin() + kHeaderSize, bytes.end())};
}

}  // namespace joycon::transport
