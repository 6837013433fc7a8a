/*
 * A test fills a ReportFields, BuildReport lays it out as the raw bytes of one controller report,
 * and InputEvent wraps those bytes in an event like the ones the transport layer defines.
 * SideEvent makes events that carry a message in place of bytes, and Hex turns bytes into text.
 * The functions share no state, so calls can come in any order.
 */
#pragma once
// Input reports built field by field, for replaying into a runtime or a simulated controller.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "transport/controller_events.h"

namespace joycon::webgui::testing {

struct ReportFields {
    transport::JoyConSide side = transport::JoyConSide::Right;
    std::uint32_t buttons = 0;  // the side's 24-bit button word
    // Only the low 12 bits of each axis reach the report, so 0 to 4095 is the usable range and
    // 2048 its middle.
    std::uint16_t stickRawX = 2048, stickRawY = 2048;
    std::int16_t opticalX = 0, opticalY = 0;
    std::uint16_t opticalDistance = 0xFFFF;
    std::int16_t accelX = 0, accelY = 0, accelZ = 0;
    std::int16_t gyroX = 0, gyroY = 0, gyroZ = 0;
    std::uint16_t motionStamp = 0;
    // A length below 60 cuts off the fields at the end; above 60 the extra bytes stay zero.
    std::size_t length = 64;
};

// Low byte first: 0x1234 is stored as 34 12. The caller must make sure that offset + 1 lies inside
// the vector.
inline void Put16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::vector<std::uint8_t> BuildReport(const ReportFields& f) {
    // Never fewer than 60 bytes while filling, because gyroZ is written at 58 and 59. A shorter
    // report is cut only by the resize at the end.
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(f.length, 60), 0);
    const bool left = f.side == transport::JoyConSide::Left;
    const std::size_t buttons = left ? 4 : 3;
    // The button word goes high byte first, unlike the 16-bit fields: 0x010203 becomes 01 02 03.
    bytes[buttons] = static_cast<std::uint8_t>(f.buttons >> 16);
    bytes[buttons + 1] = static_cast<std::uint8_t>(f.buttons >> 8);
    bytes[buttons + 2] = static_cast<std::uint8_t>(f.buttons);
    const std::size_t stick = left ? 10 : 13;
    bytes[stick] = static_cast<std::uint8_t>(f.stickRawX & 0xFF);
    // Two 12-bit axes share three bytes; this one holds the top four bits of X below the low four
    // bits of Y. With both at 2048 (0x800) the bytes are 00 08 80.
    bytes[stick + 1] = static_cast<std::uint8_t>(((f.stickRawX >> 8) & 0x0F) | ((f.stickRawY & 0x0F) << 4));
    bytes[stick + 2] = static_cast<std::uint8_t>(f.stickRawY >> 4);
    Put16(bytes, 16, static_cast<std::uint16_t>(f.opticalX));
    Put16(bytes, 18, static_cast<std::uint16_t>(f.opticalY));
    Put16(bytes, 22, f.opticalDistance);
    Put16(bytes, 48, static_cast<std::uint16_t>(f.accelX));
    Put16(bytes, 50, static_cast<std::uint16_t>(f.accelY));
    Put16(bytes, 52, static_cast<std::uint16_t>(f.accelZ));
    Put16(bytes, 42, f.motionStamp);
    Put16(bytes, 54, static_cast<std::uint16_t>(f.gyroX));
    Put16(bytes, 56, static_cast<std::uint16_t>(f.gyroY));
    Put16(bytes, 58, static_cast<std::uint16_t>(f.gyroZ));
    bytes.resize(f.length);
    return bytes;
}

inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char pair[3];
    for (const auto byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

inline transport::ControllerEvent InputEvent(const std::vector<std::uint8_t>& bytes,
                                             transport::JoyConSide side = transport::JoyConSide::Right) {
    transport::ControllerEvent event;
    event.type = transport::ControllerEventType::InputReport;
    event.side = side;
    event.bytes = bytes;
    return event;
}

inline transport::ControllerEvent SideEvent(transport::ControllerEventType type, transport::JoyConSide side,
                                            std::string message = {}) {
    transport::ControllerEvent event;
    event.type = type;
    event.side = side;
    event.message = std::move(message);
    return event;
}

}  // namespace joycon::webgui::testing
