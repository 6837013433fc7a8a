#pragma once
// Decoding of one Joy-Con 2 input report into plain fields.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "config/controller_sources.h"
#include "transport/controller_events.h"

namespace joycon::webgui {

// Shortest report that carries every decoded field; longer reports are accepted, the tail ignored.
inline constexpr std::size_t kInputReportMinSize = 60;

// The default record (every field zero, no optical reading) is also what a side is reset to.
struct DecodedReport {
    bool valid = false;
    std::uint32_t leftButtons = 0;   // 24-bit word; 0 in a right controller's record
    std::uint32_t rightButtons = 0;  // 24-bit word; 0 in a left controller's record
    std::int16_t stickLX = 0;
    std::int16_t stickLY = 0;
    std::int16_t stickRX = 0;
    std::int16_t stickRY = 0;
    std::int16_t opticalX = 0;
    std::int16_t opticalY = 0;
    std::uint16_t opticalDistance = 0xFFFF;  // 0xFFFF: no reading
    std::int16_t gyroX = 0;
    std::int16_t gyroY = 0;
    std::int16_t gyroZ = 0;
    std::int16_t accelX = 0;
    std::int16_t accelY = 0;
    std::int16_t accelZ = 0;
    std::uint16_t batteryVoltageMv = 0;  // 0 unless 2200..5200 mV
    std::int16_t batteryCurrentRaw = 0;  // hundredths of a mA; 0 unless the voltage was accepted
    std::int16_t magnetometerX = 0;
    std::int16_t magnetometerY = 0;
    std::int16_t magnetometerZ = 0;
    std::int32_t temperatureRaw = 0;
    std::int32_t temperatureSecondaryRaw = 0;
    float temperatureCelsius = 0.0f;  // 0 unless temperatureValid
    bool temperatureValid = false;    // only ever set for a right controller
    std::uint8_t chargerBits67 = 0;
    bool chargerCableConnected = false;

    bool operator==(const DecodedReport&) const = default;
};

// Never fails and allocates nothing; a report shorter than kInputReportMinSize gives the default record.
DecodedReport DecodeInputReport(std::span<const std::uint8_t> bytes, transport::JoyConSide side);

// Stick from the three packed bytes at offset (10 left, 13 right); y is inverted (up is negative).
// The caller guarantees offset + 3 <= bytes.size().
std::pair<std::int16_t, std::int16_t> DecodeStick(std::span<const std::uint8_t> bytes, std::size_t offset);

}  // namespace joycon::webgui
